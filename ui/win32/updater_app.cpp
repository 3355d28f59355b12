// CUpdaterApp: the process around the updater dialog. It shows the dialog
// modally for the life of the process; when the dialog closes, the process ends.
#include <windows.h>
// windows.h first: the other Windows headers build on it.
#include <commctrl.h>

#include "engine/run_update.h"
#include "serial/clock.h"
#include "serial/serial_device.h"
#include "ui/win32/choices.h"
#include "ui/win32/updater_dlg.h"

namespace halvex {
namespace {

// The program's own file name without its extension.
std::string ApplicationTitle(HINSTANCE instance) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(instance, path, sizeof path);
  return TitleFromModulePath(path);
}

}  // namespace

class CUpdaterApp {
 public:
  // Runs the updater dialog to its end. Returns FALSE: no message loop is
  // left running, so the process ends.
  BOOL InitInstance(HINSTANCE instance) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // A single unit's run: the system clock, the platform's devices, the log in the current
    // directory.
    CUpdaterDlg::RunFunction run = [](Host& host, const char* port_name, uint32_t line_speed) {
      return RunUpdate(host, port_name, line_speed, {SystemClock(), PlatformDevices()});
    };
    CUpdaterDlg dialog(instance, run, ApplicationTitle(instance), CarriedImageSet());
    dialog.DoModal(nullptr);
    return FALSE;
  }
};

namespace {

CUpdaterApp the_app;

}  // namespace
}  // namespace halvex

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything loads a library: from the system directory only, never
  // from the program's folder (a Downloads folder may hold a planted DLL).
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  halvex::the_app.InitInstance(instance);
  return 0;
}
