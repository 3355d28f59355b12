/*
 * Runs a program under test as a child process, with standard input from /dev/null and its output
 * read through pipes. The constructor forks and execs. Pump polls both pipes and appends what it
 * reads to out_ and err_. WaitForOutput and Wait call Pump until the text appears, both pipes
 * close or the deadline passes. Wait then reaps the child, killing it if it is still running, and
 * records the exit code.
 */
#include "tests/ui_console/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

namespace halvex::testing {

using SteadyClock = std::chrono::steady_clock;

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::string& dir, ChildOutput output) {
  // argv is built before fork so the child makes only async-signal-safe calls; its pointers stay
  // valid because program and args outlive the exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return;
  if (output == ChildOutput::kSmallPipe)
    fcntl(out_pipe[0], F_SETPIPE_SZ, 1);  // rounded up to a page
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    int null = open("/dev/null", O_RDONLY);
    if (chdir(dir.c_str()) != 0 || null < 0 || dup2(null, 0) < 0 || dup2(out_pipe[1], 1) < 0 ||
        dup2(err_pipe[1], 2) < 0) {
      // A failed setup exits with 127, as a failed execv does, so Wait reports both the same way.
      _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // Without closing the write ends here, read would never return 0 and Pump would never see the
  // end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (output == ChildOutput::kClosed) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return;
  }
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool Child::Pump(int timeout_ms) {
  // poll ignores entries whose fd is negative, so a pipe already closed is skipped.
  std::array<pollfd, 2> fds{{{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}}};
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  // A timeout or a poll error still returns true; the caller's deadline ends its loop.
  if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return true;
  std::array<char, 4096> buffer{};
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
    if (n > 0) {
      (i == 0 ? out_ : err_).append(buffer.data(), static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(fds[i].fd);
      (i == 0 ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

size_t Child::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout, size_t from) {
  auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    size_t found = out_.find(text, from);
    // For example, "ready" in out_ = "ready\n" searched from 0 gives 5, which can be the next
    // call's `from`.
    if (found != std::string::npos) return found + text.size();
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return std::string::npos;
  }
}

void Child::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int Child::Wait(std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  while (SteadyClock::now() < deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Capping each wait at 100 ms keeps the deadline checked even when output stops.
    if (!Pump(static_cast<int>(std::min<long long>(left.count(), 100)))) break;
  }
  if (pid_ <= 0) return exit_code_;
  // With its output read to the end the child is ending; with no output to
  // read, it ends when it ends.
  int status = 0;
  pid_t ended = 0;
  // The loop sleeps only while both pipes are closed; with a pipe still open at the deadline, the
  // child is killed at once.
  while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && out_fd_ < 0 && err_fd_ < 0 &&
         SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool killed = ended != pid_;
  if (killed) {  // still running at the deadline
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (killed) return exit_code_ = -1;
  // For example, exit status 3 gives 3, and SIGTERM (15) gives 143.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_code_;
}

Finished RunProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::string& dir, std::chrono::milliseconds timeout) {
  Child child(program, args, dir);
  int code = child.Wait(timeout);
  return {code, child.out(), child.err()};
}

Summed SplitSummary(const std::string& out) {
  // The leading newline makes a match only at the start of a line; the summary begins just after
  // it.
  const size_t at = out.find("\nOutcome: ");
  if (at == std::string::npos) return {out, ""};
  std::string summary = out.substr(at + 1);
  const size_t after = summary.find(", after ");
  const size_t end = summary.find('\n');
  // Only the first line is cut, so "Outcome: x, after 0:01\n" becomes "Outcome: x\n".
  if (after != std::string::npos && after < end) summary.erase(after, end - after);
  return {out.substr(0, at), summary};
}

}  // namespace halvex::testing
