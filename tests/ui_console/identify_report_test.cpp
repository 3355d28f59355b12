// What halvex-update --identify shows, from an identification of the
// simulated unit in virtual time: the report as a user reads it, the unit's
// own bytes made safe, and the JSON of the end of a session.
#include "ui/console/identify_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/recording_host.h"
#include "rigs/virtual_rig.h"
#include "tests/ui_console/scratch_dir.h"
#include "ui/common/choices.h"

namespace halvex::console {
namespace {

namespace fs = std::filesystem;

// Checks what an identification of the simulated unit turns into as report text and as JSON,
// running each identification in virtual time through a VirtualRig and a RecordingHost. Each test
// surveys a preset unit, builds the auto and force forecasts from that survey, and compares
// SurveyText and SurveyJson with what a user would read. The fixture moves the working directory
// into a fresh scratch directory for each test and restores it afterwards. As a result, anything
// the run writes relative to the working directory stays out of the caller's directory.
class IdentifyReportTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::current_path(dir_.path()); }
  void TearDown() override { fs::current_path(previous_); }

  // The rig is gone before anything is predicted: the forecast makes its own.
  static UnitSurvey Survey(const sim::UnitConfig& unit) {
    VirtualRig rig(unit);
    RecordingHost host;
    // The identification runs at 115200 baud. The survey is returned by value, so the rig and host
    // can be destroyed when this returns.
    return RunIdentify(host, rig.port_name(), 115200, rig.surroundings());
  }

  testing::ScratchDir dir_{"halvex-identify"};
  // Initialised with the fixture, before SetUp changes directory, so this holds the directory that
  // TearDown returns to.
  fs::path previous_ = fs::current_path();
};

TEST_F(IdentifyReportTest, TextShowsTheUnitThePlanAndThePredictedDurations) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  // With only tx old, tx is the one chip reported due. Auto writes tx and section 0: 286737 +
  // 425482 = 712219 bytes and 71 + 104 = 175 blocks.
  unit.tx = sim::Content::kOld;
  UnitSurvey survey = Survey(unit);
  // Block counts are bytes rounded up to 4096-byte blocks. For example, 286737 bytes is 70 whole
  // blocks plus 17 bytes, so 71. Force writes every image: 2902287 + 3 × 286737 + 425482 = 4187980
  // bytes.
  EXPECT_EQ(SurveyText(survey, Forecast(survey, kMethodAuto, kLineSpeeds),
                       Forecast(survey, kMethodForce, kLineSpeeds)),
            "\n"
            "HalvexA, device id 0x16, firmware revision 042019, serial number 1111\n"
            "  mode         normal operation\n"
            "  write mode   via the scratch area, blocks of 4096 bytes\n"
            "  FPGA image   sound (it answered Ok), at 0x100000\n"
            "  rx chip      version 1002100: current\n"
            "  tx chip      version 1000000: due\n"
            "  ntx chip     version 1001300: current\n"
            "\n"
            "What an update would write:\n"
            "  image          bytes  blocks   auto  force\n"
            "  FPGA         2902287     709      -    yes\n"
            "  rx            286737      71      -    yes\n"
            "  tx            286737      71    yes    yes\n"
            "  ntx           286737      71      -    yes\n"
            "  section 0     425482     104    yes    yes\n"
            "  auto writes 712219 bytes in 175 blocks, force 4187980 bytes in 1026 blocks\n"
            "  Auto writes tx: version 1000000 is older than 1000900; section 0: always\n"
            "\n"
            "Predicted duration of an update, the unit erasing a sector in 500 ms\n"
            "(from 200 ms for a fast flash to 2000 ms for a slow one):\n"
            "               auto                   force\n"
            "  230400 baud  1:31 (1:29 to 1:41)    7:33 (7:22 to 8:27)\n"
            "  115200 baud  2:02 (2:00 to 2:12)    10:35 (10:24 to 11:29)\n"
            "   57600 baud  3:04 (3:02 to 3:14)    16:39 (16:29 to 17:33)\n"
            "   14400 baud  9:15 (9:13 to 9:26)    53:05 (52:54 to 53:59)\n"
            "  without line time (the protocol's own pauses and waits): 1:00 auto, 4:31 force\n");
}

// The unit's answers reach the report as received, but never the terminal as
// control bytes; an update that would end at the FPGA location check has no
// predicted duration.
TEST_F(IdentifyReportTest, OddAnswersAreShownSafelyAndAnUpdateThatFailsIsNotPredicted) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  // An empty probe answer makes the FPGA check fail. The location answer begins a terminal escape
  // sequence, which the report must not pass through raw.
  unit.fpga_probe_answer = "";
  unit.fpga_location = "\x1b[";
  UnitSurvey survey = Survey(unit);
  UpdateForecast forecast = Forecast(survey, kMethodAuto, kLineSpeeds);
  std::string text = SurveyText(survey, forecast, Forecast(survey, kMethodForce, kLineSpeeds));
  EXPECT_NE(text.find("  FPGA image   fails its check (it answered no answer), its place unknown "
                      "(it answered \"\\x1b[\" when asked for it)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  With auto the FPGA image is due but its area unknown: that update ends "
                      "with \"FPGA location chk failed\".\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("An update would not complete against this unit (see above).\n"))
      << text;
  // The escape byte may appear only as the printed text \x1b, never as the byte itself.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);

  std::string json = SurveyJson(survey, forecast);
  EXPECT_NE(json.find(R"("fpga":{"probe":"","sound":false,"location":"\u001b[","address":null})"),
            std::string::npos)
      << json;
  // Auto here counts the same 4187980 bytes as force, because the failed FPGA check makes the FPGA
  // image due.
  EXPECT_NE(json.find(R"("auto":{"bytes":4187980,"blocks":1026,"ends_at_fpga_location":true})"),
            std::string::npos)
      << json;
  // An update that would not complete gets null prediction and timeline rather than durations.
  EXPECT_NE(json.find(R"("completes":false,"predicted":null,"timeline_s":null})"),
            std::string::npos)
      << json;
}

TEST_F(IdentifyReportTest, AnotherModelIsNamedWithoutAPlan) {
  UnitSurvey survey = Survey(sim::Preset("other-model"));
  // The same forecast is passed for both columns, because for another model the text shows no plan
  // at all.
  UpdateForecast forecast = Forecast(survey, kMethodAuto, kLineSpeeds);
  EXPECT_EQ(SurveyText(survey, forecast, forecast),
            "\nHalvexB, device id 0x15, firmware revision 042019, serial number 1111: another "
            "model; this updater is for the HalvexA.\n");
  // The JSON gives the device id in decimal, so 0x15 appears as 21.
  EXPECT_EQ(SurveyJson(survey, forecast),
            R"({"event":"identity","model":"HalvexB","device_id":21,"revision":"042019",)"
            R"("serial":1111,"accepted":false})"
            "\n");
}

}  // namespace
}  // namespace halvex::console
