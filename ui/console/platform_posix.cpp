#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ui/console/platform.h"

namespace halvex::console {
namespace {

std::atomic<int> interrupts = 0;
static_assert(std::atomic<int>::is_always_lock_free, "counted from a signal handler");
std::atomic<bool> end_requested = false;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void CountInterrupt(int) {
  interrupts.fetch_add(1);
}

void NoteEndRequest(int) {
  end_requested.store(true);
}

void Catch(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void LoadLibrariesFromSystemOnly() {}

void IgnoreClosedOutput() {
  signal(SIGPIPE, SIG_IGN);
}

size_t WriteStandardStream(OutputStream stream, const char* data, size_t n) {
  const int fd = stream == OutputStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  for (;;) {
    ssize_t written = write(fd, data, n);
    if (written > 0) return static_cast<size_t>(written);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Another program made the shared terminal or pipe non-blocking: wait
      // for room as a blocking write would.
      pollfd room{fd, POLLOUT, 0};
      poll(&room, 1, -1);
      continue;
    }
    return 0;  // EPIPE (the reader has gone), EIO (the terminal hung up), EBADF, a full disk
  }
}

bool PrepareTerminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

int TerminalColumns() {
  winsize size{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int TerminalRows() {
  winsize size{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

void CatchInterrupts() {
  Catch(SIGINT, CountInterrupt);
  // A service manager stopping the program, or the terminal closing: the run
  // stops at its next command or block rather than mid-block.
  Catch(SIGTERM, NoteEndRequest);
  Catch(SIGHUP, NoteEndRequest);
}

int Interrupts() {
  return interrupts.load();
}

bool EndRequested() {
  return end_requested.load();
}

// The process ends on its own once the run has: nothing waits here.
void RunFinished() {}

}  // namespace halvex::console
