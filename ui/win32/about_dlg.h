// CAboutDlg: the About box (template 100): the icon, the version line, which
// images the build carries, and OK.
#pragma once

#include <windows.h>

#include <string>

#include "images/images.h"

namespace halvex {

class CAboutDlg {
 public:
  CAboutDlg(HINSTANCE instance, ImageSet images);

  // Shows the box modally over `parent`; returns when the user has closed it.
  INT_PTR DoModal(HWND parent);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HINSTANCE instance_;
  std::string images_line_;
};

}  // namespace halvex
