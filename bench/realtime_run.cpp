#include "bench/realtime_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <vector>

#include "bench/scenarios.h"
#include "sim/pty_server.h"

namespace halvex::bench {
namespace {

// After the updater has exited, the server may still be taking its last
// bytes ('X' or "Z97"); it tells the run's end within a second or two.
constexpr uint32_t kRunEndWaitMs = 3000;
constexpr char kUpdated[] = "updated";

class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Pipe {
  ScopedFd read_end, write_end;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
    return true;
  }
};

void WriteText(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// One line from `fd`, without its newline; "" at the end of the stream.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    line.push_back(c);
  }
}

// The server's process: tells the ptys' paths on one line, blank-separated
// (or "!" and why not), serves until `done_fd` reaches its end (the updater
// has exited), then tells whether every unit holds every image.
[[noreturn]] void ServeUnits(const sim::UnitConfig& unit, uint32_t count, int report_fd,
                             int done_fd) {
  std::vector<std::unique_ptr<sim::PtyServer>> servers;
  std::string ports;
  for (uint32_t i = 0; i < count; ++i) {
    servers.push_back(std::make_unique<sim::PtyServer>(unit));
    std::string error;
    if (!servers.back()->Start(sim::PtyOptions{}, &error)) {
      WriteText(report_fd, "!" + error + "\n");
      _exit(1);
    }
    ports += (ports.empty() ? "" : " ") + servers.back()->port_name();
  }
  WriteText(report_fd, ports + "\n");
  char byte;
  ssize_t n;
  do {
    n = read(done_fd, &byte, 1);
  } while (n > 0 || (n < 0 && errno == EINTR));
  bool updated = true;
  for (const auto& server : servers) {
    server->WaitForRunEnd(kRunEndWaitMs);
    server->Stop();
    updated = updated && UnitUpdated(server->Report());
  }
  WriteText(report_fd, std::string(updated ? kUpdated : "not updated") + "\n");
  _exit(0);
}

// Starts the updater in `work_dir` with its output in files there; -1 when
// it cannot be started.
pid_t StartUpdater(const std::string& updater, const std::string& ports, uint32_t line_speed,
                   const std::string& work_dir, Session session) {
  // The ports serve simulated units: the build's test images may go there.
  std::vector<std::string> args = {"halvex-update", "--speed", std::to_string(line_speed), "--json",
                                   "--allow-test-images"};
  if (session == Session::kIdentify) args.push_back("--identify");
  std::istringstream each(ports);
  for (std::string port; each >> port;) {
    args.push_back("--port");
    args.push_back(port);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int out =
      open((work_dir + "/updater.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err =
      open((work_dir + "/updater.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (chdir(work_dir.c_str()) != 0 || out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(err, STDERR_FILENO) < 0) {
    _exit(127);
  }
  execv(updater.c_str(), argv.data());
  _exit(127);
}

// Waits for `pid` to exit, at most `timeout_seconds` (then kills it; on a
// kernel without pidfd_open, however long it takes). The exit status and the
// child's resource usage go to `status` and `usage`.
void WaitForExit(pid_t pid, double timeout_seconds, int* status, rusage* usage) {
  ScopedFd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (exited.get() >= 0) {
    pollfd ready{exited.get(), POLLIN, 0};
    int result;
    do {
      result = poll(&ready, 1, static_cast<int>(timeout_seconds * 1000));
    } while (result < 0 && errno == EINTR);
    if (result == 0) kill(pid, SIGKILL);
  }
  while (wait4(pid, status, 0, usage) < 0 && errno == EINTR) {
  }
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The prediction in the "plan" event of an --identify run's output.
std::optional<double> PredictedSeconds(const std::string& output_file) {
  std::ifstream output(output_file);
  for (std::string line; std::getline(output, line);) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == "plan" &&
        event["timeline_s"].is_number()) {
      return event["timeline_s"].get<double>();
    }
  }
  return std::nullopt;
}

}  // namespace

RealTimeRun RunRealTime(const sim::UnitConfig& unit, const std::string& updater,
                        uint32_t line_speed, const std::string& work_dir, double timeout_seconds,
                        Session session, uint32_t units) {
  RealTimeRun result;
  Pipe report, done;
  if (!report.Open() || !done.Open()) {
    result.failure = std::string("no pipe: ") + std::strerror(errno);
    return result;
  }
  pid_t server = fork();
  if (server < 0) {
    result.failure = std::string("cannot start the unit's server: ") + std::strerror(errno);
    return result;
  }
  if (server == 0) {
    // The server must see the end of `done` once the parent closes its end.
    report.read_end.Reset();
    done.write_end.Reset();
    ServeUnits(unit, units, report.write_end.get(), done.read_end.get());
  }
  report.write_end.Reset();
  done.read_end.Reset();

  std::string ports = ReadLine(report.read_end.get());
  if (ports.empty() || ports[0] == '!') {
    result.failure = "the unit's server did not start: " + (ports.empty() ? "" : ports.substr(1));
  } else {
    auto started = std::chrono::steady_clock::now();
    pid_t pid = StartUpdater(updater, ports, line_speed, work_dir, session);
    if (pid < 0) {
      result.failure = std::string("cannot start the updater: ") + std::strerror(errno);
    } else {
      int status = 0;
      rusage usage{};
      WaitForExit(pid, timeout_seconds, &status, &usage);
      result.wall_seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      result.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
      result.peak_rss_kb = static_cast<uint64_t>(usage.ru_maxrss);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.failure = "the updater did not succeed (see " + work_dir + "/updater.out)";
      }
    }
  }
  done.write_end.Reset();
  std::string verdict = ReadLine(report.read_end.get());
  while (waitpid(server, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (session == Session::kIdentify) {
    result.predicted_seconds = PredictedSeconds(work_dir + "/updater.out");
    if (result.failure.empty() && !result.predicted_seconds) {
      result.failure = "--identify gave no prediction (see " + work_dir + "/updater.out)";
    }
  } else if (result.failure.empty() && verdict != kUpdated) {
    result.failure = "a unit does not hold every image after the run";
  }
  result.ok = result.failure.empty();
  return result;
}

}  // namespace halvex::bench
