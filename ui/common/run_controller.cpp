/*
 * Runs each update on a worker thread, records its times and closes the log before telling the
 * front end; also decides whether further runs are allowed.
 */
#include "ui/common/run_controller.h"

#include <fstream>
#include <system_error>
#include <utility>

namespace halvex {

bool RepeatAllowed(const std::string& check_file) {
  return std::ifstream(check_file).is_open();
}

RunController::RunController(LoggingHost& host, RunFunction run, Finished finished)
    : host_(host), run_(std::move(run)), finished_(std::move(finished)) {}

bool RunController::Start(std::string port_name, uint32_t line_speed) {
  // Assigning to a std::thread that is still joinable would terminate the program, so the previous
  // worker is joined first.
  Join();
  host_.BeginRun();
  times_ = {std::chrono::system_clock::now(), std::chrono::system_clock::now()};
  try {
    worker_ = std::thread([this, port = std::move(port_name), line_speed] {
      // Taken again on the worker; the steady clock below measures the duration, so changes to the
      // wall clock cannot distort it.
      times_.started = std::chrono::system_clock::now();
      const auto start = std::chrono::steady_clock::now();
      RunOutcome outcome = run_(host_, port.c_str(), line_speed);
      host_.CloseLog();
      times_.ended = std::chrono::system_clock::now();
      times_.took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      finished_(outcome);
    });
  } catch (const std::system_error&) {
    return false;  // no thread: the front end says so
  }
  return true;
}

void RunController::Join() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace halvex
