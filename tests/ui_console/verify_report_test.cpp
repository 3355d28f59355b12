// What halvex-update --verify shows and how it exits, from checks of the
// simulated unit in virtual time: the report as a user reads it, the one
// "verify" event of --json, and the exit code of each kind of ending.
#include "ui/console/verify_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/recording_host.h"
#include "rigs/virtual_rig.h"
#include "tests/ui_console/scratch_dir.h"

namespace halvex::console {
namespace {

namespace fs = std::filesystem;

// Start of the tx image in the unit's flash, 0x820000, which the JSON event shows as
// "address":8519680; ChangeTx alters the byte 0x100 past it.
constexpr uint32_t kTxArea = 0x820000;

// Each test runs with a scratch folder as the current directory, so whatever the check writes to
// relative paths lands there; TearDown returns to the folder recorded when the fixture was built.
class VerifyReportTest : public ::testing::Test {
 protected:
  // previous_ is declared after dir_, so it holds the directory from before this change.
  void SetUp() override { fs::current_path(dir_.path()); }
  void TearDown() override { fs::current_path(previous_); }

  // A check of a unit set up as `unit`, after `change` (when given) to its flash.
  static UnitCheck Check(const sim::UnitConfig& unit,
                         const std::function<void(sim::NorFlash&)>& change = nullptr,
                         const std::function<void(RecordingHost&)>& prepare = nullptr) {
    // The flash is altered before the check starts, so the session reads the changed image; the
    // host is prepared before RunVerify so a stop request is already pending.
    VirtualRig rig(unit);
    if (change) change(rig.unit().flash());
    RecordingHost host;
    if (prepare) prepare(host);
    return RunVerify(host, rig.port_name(), 115200, rig.surroundings());
  }

  // The tx image with one byte 0x10 more than the release's.
  static void ChangeTx(sim::NorFlash& flash) {
    // The uint8_t cast wraps past 0xff. The first test expects the unit's sum 0x029c2a06 against
    // the release's 0x029c29f6, exactly 0x10 apart, so it needs a stored byte below 0xf0.
    uint8_t byte = static_cast<uint8_t>(flash.Read(kTxArea + 0x100) + 0x10);
    flash.Load(kTxArea + 0x100, &byte, 1);
  }

  testing::ScratchDir dir_{"halvex-verify"};
  fs::path previous_ = fs::current_path();
};

TEST_F(VerifyReportTest, TextNamesTheChangedImageWithBothSumsAndEndsWithTheTime) {
  // The current unit with only tx changed: one image differs and the other four match.
  UnitCheck check = Check(sim::Preset("current-unit"), ChangeTx);
  std::string text = CheckText(check);
  // Only the part before the duration is compared whole; the duration follows "The check took "
  // and is checked on its own.
  const std::string expected_start =
      "\n"
      "HalvexA, device id 0x16, firmware revision 042019, serial number 1111\n"
      "  mode         normal operation\n"
      "  FPGA place   0x100000\n"
      "  FPGA         matches this release\n"
      "  rx           matches this release\n"
      "  tx           differs: the unit's sum 0x029c2a06, this release's 0x029c29f6\n"
      "  ntx          matches this release\n"
      "  section 0    matches this release\n"
      "\n"
      "The unit does not hold this release (042019): tx differs.\n"
      "The check took ";
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  // The session's own time: the protocol's waits, in virtual time.
  EXPECT_EQ(text.substr(expected_start.size()), "9.7 s.\n");
  // A single differing image is enough for kExitFirmwareDiffers.
  EXPECT_EQ(CheckExitCode(check), kExitFirmwareDiffers);
}

TEST_F(VerifyReportTest, JsonIsOneVerifyEventWithEveryImagesResult) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.faults.commands = {{"C", 3, sim::FaultKind::kWrongAnswer, "CS=\x1b[", 0}};
  UnitCheck check = Check(unit);
  const std::string json = CheckJson(check);
  // The only newline must be the last character, so the event is exactly one line.
  ASSERT_EQ(json.find('\n'), json.size() - 1) << "one line";
  const std::string expected_start =
      "{\"event\":\"verify\",\"identified\":true,\"model\":\"HalvexA\",\"device_id\":22,"
      "\"revision\":\"042019\",\"serial\":1111,\"accepted\":true,\"mode\":\"normal\","
      "\"boot_loader_version\":null,\"fpga_location\":\"00\",\"fpga_address\":1048576,"
      "\"release\":\"042019\",\"images\":["
      "{\"image\":\"FPGA\",\"result\":\"matches\",\"address\":1048576,\"length\":2902287,"
      "\"expected\":218301039,\"remote\":218301039,\"answer\":\"CS=0d03026f\"},"
      "{\"image\":\"rx\",\"result\":\"matches\",\"address\":8126464,\"length\":286737,"
      "\"expected\":38405997,\"remote\":38405997,\"answer\":\"CS=024a076d\"},"
      "{\"image\":\"tx\",\"result\":\"no_sum\",\"address\":8519680,\"length\":286737,"
      "\"expected\":43788790,\"remote\":null,\"answer\":\"CS=\\u001b[\"},"
      "{\"image\":\"ntx\",\"result\":\"matches\",\"address\":8912896,\"length\":286737,"
      "\"expected\":41687590,\"remote\":41687590,\"answer\":\"CS=027c1a26\"},"
      "{\"image\":\"section 0\",\"result\":\"matches\",\"address\":131072,\"length\":425482,"
      "\"expected\":36021189,\"remote\":36021189,\"answer\":\"CS=0225a3c5\"}],"
      "\"holds_release\":false,\"seconds\":";
  // Only the part up to "seconds" is fixed, so the comparison stops there.
  EXPECT_EQ(json.substr(0, expected_start.size()), expected_start);
  // An image that gave no sum exits the same way as one that differs.
  EXPECT_EQ(CheckExitCode(check), kExitFirmwareDiffers);
}

// A unit that holds the release exits 0; every other ending has its code:
// the session's own exit when it did not read every image, else 17 for an
// image that differs or gave no sum, and 12 for an FPGA place alone unknown.
TEST_F(VerifyReportTest, EachEndingHasItsExitCodeAndVerdict) {
  // Each case lists the unit, an optional change to its flash, an optional step on the host before
  // the run, and the exit code and verdict expected. An empty verdict marks an ending where the
  // images were not all read.
  struct Case {
    const char* name;
    sim::UnitConfig unit;
    std::function<void(sim::NorFlash&)> change;
    std::function<void(RecordingHost&)> prepare;
    ExitCode code;
    const char* verdict;
  };
  // Copies a preset, then adjusts the copy, so several cases can share one preset with different
  // changes.
  auto with = [](const char* preset, const std::function<void(sim::UnitConfig&)>& change) {
    sim::UnitConfig unit = sim::Preset(preset);
    change(unit);
    return unit;
  };
  // Sets an FPGA location the check cannot place. On its own this gives kExitFpgaLocationFailed;
  // with tx also changed, the code becomes kExitFirmwareDiffers.
  auto fpga_unnamed = [](sim::UnitConfig& u) { u.fpga_location = "0"; };
  const Case cases[] = {
      {"the release", sim::Preset("current-unit"), nullptr, nullptr, kExitSuccess,
       "The unit holds this release (042019): all five images match."},
      {"one image changed", sim::Preset("current-unit"), ChangeTx, nullptr, kExitFirmwareDiffers,
       "The unit does not hold this release (042019): tx differs."},
      {"a fresh unit", sim::Preset("fresh-unit"), nullptr, nullptr, kExitFirmwareDiffers,
       "The unit does not hold this release (042019): FPGA differs, rx differs, tx differs, ntx "
       "differs, section 0 differs."},
      {"FPGA place unknown", with("current-unit", fpga_unnamed), nullptr, nullptr,
       kExitFpgaLocationFailed,
       "The unit does not hold this release (042019): FPGA was not read (its place is unknown)."},
      {"FPGA place unknown and an image changed", with("current-unit", fpga_unnamed), ChangeTx,
       nullptr, kExitFirmwareDiffers,
       "The unit does not hold this release (042019): FPGA was not read (its place is unknown), "
       "tx differs."},
      {"another model", sim::Preset("other-model"), nullptr, nullptr, kExitRefused, ""},
      {"no answer",
       with("current-unit",
            [](sim::UnitConfig& u) {
              // The unit stays silent on the "e" command, so the session ends as a failed
              // connection.
              u.faults.commands = {{"e", 0, sim::FaultKind::kSilence, "", 0}};
            }),
       nullptr, nullptr, kExitConnectionFailed, ""},
      {"stopped", sim::Preset("current-unit"), nullptr,
       [](RecordingHost& host) { host.RequestStop(); }, kExitStopped, ""},
  };
  // SCOPED_TRACE adds the case's name to any failure in this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitCheck check = Check(c.unit, c.change, c.prepare);
    EXPECT_EQ(CheckExitCode(check), c.code);
    EXPECT_EQ(CheckVerdict(check), c.verdict);
  }
}

// Another model is named and not read; the report still ends with the time.
TEST_F(VerifyReportTest, AnotherModelIsNamedAndNotRead) {
  // The other model is refused, so none of its images are compared.
  UnitCheck check = Check(sim::Preset("other-model"));
  std::string text = CheckText(check);
  // No per-image lines come between the identity line and the duration.
  EXPECT_TRUE(
      text.starts_with("\nHalvexB, device id 0x15, firmware revision 042019, serial number 1111: "
                       "another model; this updater is for the HalvexA.\n"
                       "The check took "))
      << text;
  const std::string json = CheckJson(check);
  // "accepted" is false and "release" follows at once, with no "mode" or FPGA fields in between.
  EXPECT_NE(json.find("\"model\":\"HalvexB\",\"device_id\":21,\"revision\":\"042019\",\"serial\":"
                      "1111,\"accepted\":false,\"release\""),
            std::string::npos)
      << json;
  // Images that were not read keep their entries in the event, with the result "not_read" and a
  // null address.
  EXPECT_NE(json.find("{\"image\":\"FPGA\",\"result\":\"not_read\",\"address\":null,"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace halvex::console
