#include "ui/win32/about_dlg.h"

#include "ui/win32/resource.h"

namespace halvex {

INT_PTR CAboutDlg::DoModal(HWND parent) {
  return DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_ABOUTBOX), parent, DialogProc, 0);
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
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
