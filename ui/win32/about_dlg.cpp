/*
 * Shows the About box modally: the constructor builds the images line once, and DoModal hands it
 * to the dialog procedure as the init parameter, which writes it into the template's text control.
 */
#include "ui/win32/about_dlg.h"

#include "ui/common/choices.h"
#include "ui/win32/resource.h"

namespace halvex {

CAboutDlg::CAboutDlg(HINSTANCE instance, ImageSet images)
    : instance_(instance), images_line_(ImagesLine(images)) {}

INT_PTR CAboutDlg::DoModal(HWND parent) {
  return DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_ABOUTBOX), parent, DialogProc,
                         reinterpret_cast<LPARAM>(images_line_.c_str()));
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // The pointer stays valid because images_line_ belongs to this object, which outlives the
      // modal call.
      SetDlgItemTextA(hwnd, IDC_ABOUT_IMAGES, reinterpret_cast<const char*>(lparam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) != IDOK && LOWORD(wparam) != IDCANCEL) return FALSE;
      EndDialog(hwnd, LOWORD(wparam));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace halvex
