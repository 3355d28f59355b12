// The run controller every front end runs its updates with: the run on a
// worker, then the log closed, then the front end told.
#include "ui/common/run_controller.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/recording_host.h"

namespace halvex {
namespace {

TEST(RunControllerTest, TheLogIsClosedBeforeTheFrontEndHearsTheRunEnded) {
  RecordingHost host;
  std::thread::id worker;
  std::mutex mutex;
  std::condition_variable told;
  int runs = 0;
  bool log_open_when_told = true;
  RunController controller(
      host,
      [&](Host& run_host, const char* port_name, uint32_t line_speed) {
        worker = std::this_thread::get_id();
        run_host.SetLogFile(std::tmpfile());  // as the run opens its log
        run_host.Status(std::string(port_name) + " " + std::to_string(line_speed) + "\n", 1);
        return RunOutcome::kRefused;
      },
      [&](RunOutcome outcome) {
        EXPECT_EQ(outcome, RunOutcome::kRefused);
        std::lock_guard<std::mutex> lock(mutex);
        log_open_when_told = host.LogFile() != nullptr;
        ++runs;
        told.notify_one();
      });

  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(controller.Start("/dev/ttyUSB0", 115200));
    std::unique_lock<std::mutex> lock(mutex);
    told.wait(lock, [&] { return runs == run; });
    EXPECT_FALSE(log_open_when_told);
  }
  controller.Join();
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(host.StatusTexts(),
            (std::vector<std::string>{"/dev/ttyUSB0 115200\n", "/dev/ttyUSB0 115200\n"}));
}

}  // namespace
}  // namespace halvex
