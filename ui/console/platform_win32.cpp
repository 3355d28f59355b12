#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "ui/console/platform.h"

namespace halvex::console {
namespace {

std::atomic<int> interrupts = 0;
std::atomic<bool> end_requested = false;
// Set once the run has ended; manual reset, so every waiting handler goes.
HANDLE run_finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI CountInterrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interrupts.fetch_add(1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: first the run stops at its next
      // command or block, tells the unit and closes the port and the log.
      end_requested.store(true);
      WaitForSingleObject(run_finished, INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void LoadLibrariesFromSystemOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void IgnoreClosedOutput() {}

size_t WriteStandardStream(OutputStream stream, const char* data, size_t n) {
  // Through the C runtime, whose text mode makes each "\n" a CR LF as the
  // streams always did.
  const int fd = _fileno(stream == OutputStream::kOut ? stdout : stderr);
  const auto count = static_cast<unsigned>(std::min<size_t>(n, INT_MAX));
  for (;;) {
    int written = _write(fd, data, count);
    if (written > 0) return static_cast<size_t>(written);
    if (written < 0 && errno == EINTR) continue;
    return 0;  // a closed pipe, a console gone, no handle at all
  }
}

bool PrepareTerminal() {
  if (!_isatty(_fileno(stdout))) return false;
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(console, &mode) &&
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool StandardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int TerminalRows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

void CatchInterrupts() {
  SetConsoleCtrlHandler(CountInterrupt, TRUE);
}

int Interrupts() {
  return interrupts.load();
}

bool EndRequested() {
  return end_requested.load();
}

void RunFinished() {
  SetEvent(run_finished);
}

}  // namespace halvex::console
