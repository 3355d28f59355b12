// CAboutDlg: the About box (template 100): the icon, the version line and OK.
#pragma once

#include <windows.h>

namespace halvex {

class CAboutDlg {
 public:
  explicit CAboutDlg(HINSTANCE instance) : instance_(instance) {}

  // Shows the box modally over `parent`; returns when the user has closed it.
  INT_PTR DoModal(HWND parent);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HINSTANCE instance_;
};

}  // namespace halvex
