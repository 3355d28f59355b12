// RunUpdate in real time over a pty against the simulated unit: the device
// layer, the real clock and the unit's own pace together. Takes the
// protocol's time: about half a minute for the complete update.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "protocol/commands.h"
#include "serial/clock.h"
#include "serial/serial_device.h"
#include "serial/serial_port.h"
#include "sim/pty_server.h"
#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"
#include "tests/ui_console/child.h"

namespace halvex::testing {
namespace {

class OverPty : public ::testing::Test {
 protected:
  // Serves `unit` and runs one update against it; returns the unit's report
  // once it has taken the run's last bytes.
  sim::OracleReport RunAgainst(const sim::UnitConfig& unit, RunOutcome expected) {
    sim::PtyServer server(unit);
    std::string error;
    EXPECT_TRUE(server.Start({}, &error)) << error;
    EXPECT_EQ(
        RunUpdate(host_, server.port_name().c_str(), 115200, {SystemClock(), PlatformDevices()}),
        expected);
    host_.CloseLog();
    EXPECT_TRUE(server.WaitForRunEnd(5000));
    return server.Report();
  }

  std::string Log() const {
    std::ifstream log(dir_.path() / "solvaro_update.log");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  }

  CurrentScratchDir dir_;
  RecordingHost host_;
};

TEST_F(OverPty, CompleteUpdateInScratchMode) {
  sim::OracleReport report = RunAgainst(sim::Preset("current-unit"), RunOutcome::kSuccess);
  EXPECT_EQ(LogLines(Log()),
            Join({ConnectLines(), IdentifyLines(kCurrentRx, kCurrentTx, kCurrentNtx, "042019"),
                  ModeLines(false), Section0EraseLines(WriteMode::kScratch),
                  Section0WriteLines(WriteMode::kScratch)}));
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(host_.Boxes()[0].text, "Update successfully complete!");
  EXPECT_TRUE(report.area(sim::AreaId::kScratch).holds_image());
  EXPECT_TRUE(report.area(sim::AreaId::kSection0).holds_image());
  EXPECT_TRUE(report.told_finish);
  EXPECT_FALSE(report.told_abort);
  EXPECT_TRUE(report.bootable);
}

TEST_F(OverPty, AnotherModelIsRefused) {
  sim::OracleReport report = RunAgainst(sim::Preset("other-model"), RunOutcome::kRefused);
  EXPECT_EQ(LogLines(Log()).back(),
            "Error: Need HalvexB update sw. This update is for the HalvexA-- id(15). SW Rev:042019 "
            "Serial: 1111\n");
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(host_.Boxes()[0].text, "Update cannot be made.");
  ASSERT_FALSE(report.commands.empty());
  EXPECT_EQ(report.commands.back().text, "X");
  EXPECT_EQ(report.data_bytes_received, 0u);
}

// The real clock, but for the speed change's pause, with the port closed:
// there a second updater, a process of its own, tries the same port first.
class SecondUpdaterInTheGap final : public Clock {
 public:
  SecondUpdaterInTheGap(std::string port, std::string dir)
      : port_(std::move(port)), dir_(std::move(dir)) {}

  void SleepMs(uint32_t ms) override {
    if (ms == cmd::kReopenPauseMs && !second_) {
      second_ = RunProgram(HALVEX_UPDATE, {"--port", port_, "--allow-test-images"}, dir_,
                           std::chrono::seconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  uint64_t NowUs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

  const std::optional<Finished>& second() const { return second_; }

 private:
  std::string port_, dir_;
  std::optional<Finished> second_;
};

// The run closes its port to change the speed; the port stays its own.
TEST_F(OverPty, ASecondUpdaterIsRefusedWhileARunChangesSpeed) {
  sim::PtyServer server(sim::Preset("other-model"));
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  SecondUpdaterInTheGap clock(server.port_name(), dir_.path().string());
  EXPECT_EQ(RunUpdate(host_, server.port_name().c_str(), 115200, {clock, PlatformDevices()}),
            RunOutcome::kRefused);
  host_.CloseLog();
  ASSERT_TRUE(clock.second().has_value()) << "the run never paused to change speed";
  EXPECT_EQ(clock.second()->code, 3);
  EXPECT_NE(clock.second()->err.find("cannot open the port " + server.port_name() +
                                     ": in use by another program"),
            std::string::npos)
      << clock.second()->err;
  // The run went on with the unit after the pause, and only it wrote the log.
  EXPECT_EQ(LogLines(Log()).back(),
            "Error: Need HalvexB update sw. This update is for the HalvexA-- id(15). SW Rev:042019 "
            "Serial: 1111\n");
}

// What the console does: a claim held from its check of the port to the
// end of the run, across every close; meanwhile other updaters are turned
// away, and afterwards the port is free.
TEST(PortClaim, HoldsThePortAcrossClosesUntilItEnds) {
  sim::PtyServer server(sim::Preset("other-model"));
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  CurrentScratchDir dir;
  const std::string port = server.port_name();
  auto try_port = [&] {
    return RunProgram(HALVEX_UPDATE, {"--port", port, "--speed", "230400", "--allow-test-images"},
                      dir.path().string(), std::chrono::seconds(30));
  };
  {
    std::string reason;
    std::unique_ptr<DeviceClaim> claim = PlatformDevices().Claim(port, &reason);
    ASSERT_NE(claim, nullptr) << reason;
    {
      CSerialPort checked;  // the console's check
      ASSERT_EQ(checked.Open(port.c_str(), 9600, 0), kOpenOk);
    }
    Finished second = try_port();
    EXPECT_EQ(second.code, 3) << second.err;
    CSerialPort run;  // the run's port, in the same process
    ASSERT_EQ(run.Open(port.c_str(), 9600, 0), kOpenOk);
    run.Close();
    EXPECT_EQ(try_port().code, 3);
  }
  // Free: the next updater gets as far as the unit, which it refuses.
  Finished after = try_port();
  EXPECT_EQ(after.code, 11) << after.err;
}

}  // namespace
}  // namespace halvex::testing
