#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "ui/console/platform.h"

namespace halvex::console {
namespace {

std::atomic<int> interrupts = 0;

// Runs on a thread of its own that the system starts for the key press.
BOOL WINAPI CountInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupts.fetch_add(1);
  return TRUE;
}

}  // namespace

void LoadLibrariesFromSystemOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

bool PrepareTerminal() {
  if (!_isatty(_fileno(stdout))) return false;
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(console, &mode) &&
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void CatchInterrupts() {
  SetConsoleCtrlHandler(CountInterrupt, TRUE);
}

int Interrupts() {
  return interrupts.load();
}

}  // namespace halvex::console
