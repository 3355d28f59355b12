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
[[noreturn]] void ServeUnits(const RealTimeSetup& setup, int report_fd, int done_fd) {
  std::vector<std::unique_ptr<sim::PtyServer>> servers;
  std::string ports;
  sim::PtyOptions options;
  options.pace_line = setup.paced;
  for (uint32_t i = 0; i < setup.units; ++i) {
    servers.push_back(std::make_unique<sim::PtyServer>(setup.unit));
    std::string error;
    if (!servers.back()->Start(options, &error)) {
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
pid_t StartUpdater(const RealTimeSetup& setup, const std::string& ports) {
  // The ports serve simulated units: the build's test images may go there.
  std::vector<std::string> args = {"halvex-update", "--speed", std::to_string(setup.line_speed),
                                   "--json", "--allow-test-images"};
  if (setup.session == Session::kIdentify) args.push_back("--identify");
  if (setup.paced) args.push_back("--pace-pty");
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
  const std::string& dir = setup.work_dir;
  int out = open((dir + "/updater.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open((dir + "/updater.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (chdir(dir.c_str()) != 0 || out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(err, STDERR_FILENO) < 0) {
    _exit(127);
  }
  execv(setup.updater.c_str(), argv.data());
  _exit(127);
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The prediction in the "plan" event of an --identify run's output.
void ReadPrediction(const std::string& output_file, RealTimeRun* run) {
  std::ifstream output(output_file);
  for (std::string line; std::getline(output, line);) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object() || event.value("event", "") != "plan") continue;
    if (event["timeline_s"].is_number()) run->predicted_seconds = event["timeline_s"].get<double>();
    if (!event["predicted"].is_array()) return;
    for (const nlohmann::json& p : event["predicted"]) {
      if (p["speed"].is_number() && p["s"].is_number()) {
        run->predicted_at_speed.emplace_back(p["speed"].get<uint32_t>(), p["s"].get<double>());
      }
    }
    return;
  }
}

// One session underway: its server, its updater and what is measured of it.
struct Underway {
  Pipe report, done;
  pid_t server = -1;
  pid_t updater = -1;
  std::chrono::steady_clock::time_point started;
  RealTimeRun result;
};

// Starts the session's server, then its updater; a failure goes to its result.
// The server must not hold the pipes of the sessions `others`, so that each
// server sees its own end.
void Start(const RealTimeSetup& setup, Underway& run,
           const std::vector<std::unique_ptr<Underway>>& others) {
  if (!run.report.Open() || !run.done.Open()) {
    run.result.failure = std::string("no pipe: ") + std::strerror(errno);
    return;
  }
  run.server = fork();
  if (run.server < 0) {
    run.result.failure = std::string("cannot start the unit's server: ") + std::strerror(errno);
    return;
  }
  if (run.server == 0) {
    for (const auto& other : others) {
      if (other.get() == &run) continue;
      other->report.read_end.Reset();
      other->done.write_end.Reset();
    }
    // The server must see the end of `done` once the parent closes its end.
    run.report.read_end.Reset();
    run.done.write_end.Reset();
    ServeUnits(setup, run.report.write_end.get(), run.done.read_end.get());
  }
  run.report.write_end.Reset();
  run.done.read_end.Reset();

  std::string ports = ReadLine(run.report.read_end.get());
  if (ports.empty() || ports[0] == '!') {
    run.result.failure =
        "the unit's server did not start: " + (ports.empty() ? "" : ports.substr(1));
    return;
  }
  run.started = std::chrono::steady_clock::now();
  run.updater = StartUpdater(setup, ports);
  if (run.updater < 0) {
    run.result.failure = std::string("cannot start the updater: ") + std::strerror(errno);
  }
}

// Records the updater's exit: its wall time, resources and status.
void Exited(const RealTimeSetup& setup, Underway& run) {
  int status = 0;
  rusage usage{};
  while (wait4(run.updater, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.updater = -1;
  run.result.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  run.result.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.result.peak_rss_kb = static_cast<uint64_t>(usage.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.result.failure = "the updater did not succeed (see " + setup.work_dir + "/updater.out)";
  }
}

// Waits for every updater to exit, each noted the moment it does, at most
// `timeout_seconds` (then kills those left; on a kernel without pidfd_open,
// however long they take).
void WaitForExits(const std::vector<RealTimeSetup>& setups,
                  const std::vector<std::unique_ptr<Underway>>& runs, double timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  std::vector<std::unique_ptr<ScopedFd>> exited(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i]->updater < 0) continue;
    exited[i] =
        std::make_unique<ScopedFd>(static_cast<int>(syscall(SYS_pidfd_open, runs[i]->updater, 0)));
    if (exited[i]->get() < 0) Exited(setups[i], *runs[i]);
  }
  for (;;) {
    std::vector<pollfd> ready;
    std::vector<size_t> which;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (runs[i]->updater < 0) continue;
      ready.push_back({exited[i]->get(), POLLIN, 0});
      which.push_back(i);
    }
    if (ready.empty()) return;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      for (size_t i : which) {
        kill(runs[i]->updater, SIGKILL);
        Exited(setups[i], *runs[i]);
      }
      return;
    }
    if (poll(ready.data(), ready.size(), static_cast<int>(left.count())) <= 0) continue;
    for (size_t k = 0; k < ready.size(); ++k) {
      if (ready[k].revents != 0) Exited(setups[which[k]], *runs[which[k]]);
    }
  }
}

// Tells the server that the updater has exited and takes its verdict.
void Finish(const RealTimeSetup& setup, Underway& run) {
  RealTimeRun& result = run.result;
  if (run.server < 0) return;
  run.done.write_end.Reset();
  std::string verdict = ReadLine(run.report.read_end.get());
  while (waitpid(run.server, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (setup.session == Session::kIdentify) {
    ReadPrediction(setup.work_dir + "/updater.out", &result);
    if (result.failure.empty() && !result.predicted_seconds) {
      result.failure = "--identify gave no prediction (see " + setup.work_dir + "/updater.out)";
    }
  } else if (result.failure.empty() && verdict != kUpdated) {
    result.failure = "a unit does not hold every image after the run";
  }
}

}  // namespace

std::vector<RealTimeRun> RunRealTimeTogether(const std::vector<RealTimeSetup>& setups,
                                             double timeout_seconds) {
  std::vector<std::unique_ptr<Underway>> runs;
  for (size_t i = 0; i < setups.size(); ++i) runs.push_back(std::make_unique<Underway>());
  for (size_t i = 0; i < setups.size(); ++i) Start(setups[i], *runs[i], runs);
  WaitForExits(setups, runs, timeout_seconds);
  std::vector<RealTimeRun> results;
  for (size_t i = 0; i < setups.size(); ++i) {
    Finish(setups[i], *runs[i]);
    runs[i]->result.ok = runs[i]->result.failure.empty();
    results.push_back(runs[i]->result);
  }
  return results;
}

RealTimeRun RunRealTime(const RealTimeSetup& setup, double timeout_seconds) {
  return RunRealTimeTogether({setup}, timeout_seconds).front();
}

}  // namespace halvex::bench
