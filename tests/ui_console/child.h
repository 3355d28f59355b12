// A program under test as a child process (Linux): its standard output and
// error read through pipes while it runs (or pipes nobody reads), signals
// sent to it, its exit code. Standard input is /dev/null.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::testing {

// What the child's standard output and error are.
enum class ChildOutput {
  kRead,    // pipes, read by WaitForOutput and Wait
  kClosed,  // pipes whose readers have gone at once: every write fails (EPIPE)
  // Output a pipe of the least size the system allows (a page), full after
  // a few kilobytes until WaitForOutput or Wait reads it.
  kSmallPipe,
};

class Child {
 public:
  // Starts `program` with `args` in the directory `dir`.
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
        ChildOutput output = ChildOutput::kRead);
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until standard output holds `text` after `from` (an offset
  // into out()), or `timeout` has passed. The offset just past `text`, or
  // std::string::npos when it did not come.
  size_t WaitForOutput(std::string_view text, std::chrono::milliseconds timeout, size_t from = 0);
  void Signal(int signal);
  // Reads all output until the child exits and returns its exit code; -1
  // when it had to be killed at `timeout`, 128 + n when signal n ended it.
  // With ChildOutput::kClosed, waits for the child's exit alone.
  int Wait(std::chrono::milliseconds timeout);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what is there, waiting up to `timeout_ms` for something; false
  // once both pipes are closed.
  bool Pump(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  int exit_code_ = -1;
};

struct Finished {
  int code;
  std::string out, err;
};

// Runs a program to its end (killed after `timeout`).
Finished RunProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::string& dir,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The output of a unit alone up to its summary, and the summary without the
// time its run took (", after 0:01").
struct Summed {
  std::string lines;
  std::string summary;
};
Summed SplitSummary(const std::string& out);

}  // namespace halvex::testing
