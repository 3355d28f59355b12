// halvex-update against the simulated unit in real time, over a pty: a
// refused unit, a unit that goes silent after the speed change, test images
// kept from a port without the user's word, an identification, checks of a
// unit that holds the release and of one that does not, a run stopped
// by Ctrl-C twice that the next run recovers from, runs stopped by SIGTERM and
// SIGHUP, identifications stopped by one Ctrl-C, SIGTERM and SIGHUP, three
// units updated at once from one halvex-sim, and a field trace replayed by
// halvex-sim --replay. Each takes the protocol's own
// time: seconds, and about a minute for the Ctrl-C run and the three units.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/config.h"
#include "sim/pty_server.h"
#include "tests/ui_console/child.h"
#include "tests/ui_console/json_lines.h"
#include "tests/ui_console/scratch_dir.h"

namespace halvex::console {
namespace {

using ::halvex::testing::Child;
using ::halvex::testing::JsonLines;
using ::halvex::testing::SplitSummary;
using ::halvex::testing::Summed;
using json = nlohmann::json;
using std::chrono::seconds;

constexpr char kProgram[] = HALVEX_UPDATE;

// The log of a run that refused another model (a HalvexB).
constexpr char kRefusedLog[] =
    "Status: Connect to Solvaro Video Processor...\n"
    "Status: Set communication speed...\n"
    "Status: Connected\n"
    "Status: Checking firmware version...\n"
    "Error: Need HalvexB update sw. This update is for the HalvexA-- id(15). SW Rev:042019 "
    "Serial: 1111\n";

class RealTimeTest : public ::testing::Test {
 protected:
  std::string ReadFile(const std::string& name) const {
    return testing::ReadFile(dir_.path() / name);
  }

  // What the status events of a run hold, in order: what its log must hold.
  static std::string StatusTexts(const std::vector<json>& events) {
    std::string texts;
    for (const json& event : events) {
      if (event["event"] == "status") texts += event["text"].get<std::string>();
    }
    return texts;
  }

  // The report once the unit holds a bootable firmware, or the last one seen
  // after a few seconds: the server takes the run's last bytes after the
  // updater has gone.
  static sim::OracleReport ReportWhenBootable(const sim::PtyServer& server) {
    sim::OracleReport report = server.Report();
    for (int i = 0; i < 50 && !(report.bootable && report.told_finish); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      report = server.Report();
    }
    return report;
  }

  static std::vector<std::string> Notices(const std::vector<json>& events) {
    std::vector<std::string> notices;
    for (const json& event : events) {
      if (event["event"] == "notice") notices.push_back(event["text"]);
    }
    return notices;
  }

  // A run stopped at its next step, as a failure ends: the error box, the
  // outcome "stopped", every status line in the log with the stop last, and
  // on the wire no block cut short, 'X' the last byte, then the port closed.
  void ExpectStoppedCleanly(const std::vector<json>& events) const {
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2]["event"], "box");
    EXPECT_EQ(events[events.size() - 2]["style"], "error");
    EXPECT_EQ(events.back(), json({{"event", "end"}, {"outcome", "stopped"}, {"exit_code", 130}}));
    std::string log = ReadFile("solvaro_update.log");
    EXPECT_EQ(log, StatusTexts(events));
    EXPECT_TRUE(log.ends_with("Status: Update stopped by the user.\n")) << log;

    std::string trace = ReadFile("trace.txt");
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.back().ends_with(" outcome stopped")) << lines.back();
    EXPECT_TRUE(lines[lines.size() - 2].ends_with(" close")) << lines[lines.size() - 2];
    EXPECT_NE(lines[lines.size() - 3].find("> 58 "), std::string::npos) << lines[lines.size() - 3];
    EXPECT_EQ(trace.find("short write"), std::string::npos);
  }

  testing::ScratchDir dir_{"halvex-realtime"};
};

TEST_F(RealTimeTest, AnotherModelIsRefusedWithItsExitCodeAndBoxAndLeftUnchanged) {
  Child child(kProgram, {"--simulate", "other-model", "--json"}, dir_.path().string());
  ASSERT_EQ(child.Wait(seconds(60)), 11) << child.err();
  std::vector<json> events = JsonLines(child.out());
  ASSERT_GE(events.size(), 4u);
  const json& box = events[events.size() - 3];
  EXPECT_EQ(box, json({{"event", "box"}, {"style", "error"}, {"text", "Update cannot be made."}}));
  const json& verdict = events[events.size() - 2];
  EXPECT_EQ(verdict["event"], "verdict");
  EXPECT_EQ(verdict["bootable"], true);
  EXPECT_EQ(verdict["report"]["told_abort"], true);
  EXPECT_EQ(verdict["report"]["data_bytes_received"], 0);
  EXPECT_EQ(events.back(), json({{"event", "end"}, {"outcome", "refused"}, {"exit_code", 11}}));
  EXPECT_EQ(ReadFile("solvaro_update.log"), kRefusedLog);

  // In words, the summary names the other model as it named itself.
  Child plain(kProgram, {"--simulate", "other-model"}, dir_.path().string());
  ASSERT_EQ(plain.Wait(seconds(60)), 11) << plain.err();
  EXPECT_EQ(SplitSummary(plain.out()).summary,
            "Outcome: refused (exit code 11)\n"
            "Unit:    HalvexB serial 1111, revision 042019 before, unchanged\n"
            "Written: nothing\n"
            "Log:     " +
                (dir_.path() / "solvaro_update.log").string() + "\n");
}

TEST_F(RealTimeTest, NoAnswerAfterTheSpeedChangeEndsWithTheSpeedBoxAndAnAbort) {
  sim::UnitConfig config = sim::Preset("current-unit");
  sim::CommandFault mute;  // silent from the speed command on
  mute.command = "B";
  mute.kind = sim::FaultKind::kMute;
  config.faults.commands.push_back(mute);
  sim::PtyServer server(config);
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;

  Child child(kProgram, {"--port", server.port_name(), "--speed", "230400", "--allow-test-images"},
              dir_.path().string());
  ASSERT_EQ(child.Wait(seconds(60)), 10) << child.err();
  Summed out = SplitSummary(child.out());
  EXPECT_EQ(out.lines,
            "Status: Connect to Solvaro Video Processor...\n"
            "Status: Set communication speed...\n"
            "error: Cannot connect to Solvaro Video Processor at current baud rate. Please lower "
            "the connection speed and try again.\n"
            "On the console: run halvex-update again with a lower --speed (115K, 57.6K or "
            "14.4K).\n");
  EXPECT_TRUE(out.summary.starts_with("Outcome: connection failed (exit code 10)\n"))
      << out.summary;
  EXPECT_EQ(ReadFile("solvaro_update.log"),
            "Status: Connect to Solvaro Video Processor...\n"
            "Status: Set communication speed...\n");
  ASSERT_TRUE(server.WaitForRunEnd(5000));
  sim::OracleReport report = server.Report();
  EXPECT_TRUE(report.told_abort);
  EXPECT_EQ(report.commands.back().text, "X");
  EXPECT_TRUE(report.bootable);
}

// As a technician types it: the pty without /dev/ and the dialog's speed
// label. The run goes at 230400 baud, says what it leaves and what it
// writes, and ends naming its outcome and its log by its absolute path.
TEST_F(RealTimeTest, AnUpdateTypedWithShortNamesRunsAtItsSpeedAndEndsWithItsSummary) {
  sim::PtyServer server(sim::Preset("current-unit"));
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  const std::string short_name = server.port_name().substr(std::string("/dev/").size());
  ASSERT_TRUE(short_name.starts_with("pts/")) << short_name;

  Child child(kProgram, {"--port", short_name, "--speed", "230K", "--allow-test-images"},
              dir_.path().string());
  ASSERT_EQ(child.Wait(seconds(180)), 0) << child.err();
  EXPECT_EQ(child.err(), "");
  EXPECT_NE(ReadFile("solvaro_update.log").find("baud rate:230400\n"), std::string::npos);
  ASSERT_TRUE(server.WaitForRunEnd(5000));
  sim::OracleReport report = server.Report();
  ASSERT_GE(report.commands.size(), 3u);
  EXPECT_EQ(report.commands[2].text, "B230400");
  EXPECT_TRUE(report.bootable);

  Summed out = SplitSummary(child.out());
  EXPECT_NE(out.lines.find("FPGA image: sound, not written\n"
                           "rx chip: current, not written\n"
                           "tx chip: current, not written\n"
                           "ntx chip: current, not written\n"),
            std::string::npos)
      << out.lines;
  EXPECT_NE(out.lines.find("section 0 via scratch: 100%  ("), std::string::npos) << out.lines;
  EXPECT_EQ(out.lines.find("Download Progress"), std::string::npos) << out.lines;
  EXPECT_TRUE(out.lines.ends_with("Update successfully complete!\n")) << out.lines;
  EXPECT_EQ(out.summary,
            "Outcome: success\n"
            "Unit:    HalvexA serial 1111, revision 042019 before, 042019 after\n"
            "Written: section 0 via scratch\n"
            "Log:     " +
                (std::filesystem::canonical(dir_.path()) / "solvaro_update.log").string() + "\n");
}

// A build with test images writes them to a port only when the user says it
// serves a simulated unit: without the word the port is never opened.
TEST_F(RealTimeTest, TestImagesReachAUnitOnAPortOnlyWithTheUsersWord) {
  sim::PtyServer server(sim::Preset("other-model"));
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;

  Child refused(kProgram, {"--port", server.port_name(), "--json"}, dir_.path().string());
  ASSERT_EQ(refused.Wait(seconds(30)), 2) << refused.err();
  EXPECT_NE(refused.err().find("halvex-update: this build carries test images, not the unit's "
                               "firmware: a real HalvexA written with them does not start."),
            std::string::npos)
      << refused.err();
  EXPECT_NE(refused.err().find("-DHALVEX_IMAGE_DIR=FOLDER"), std::string::npos);
  EXPECT_NE(refused.err().find("add --allow-test-images"), std::string::npos);
  std::vector<json> events = JsonLines(refused.out());
  ASSERT_EQ(events.size(), 2u) << refused.out();
  EXPECT_EQ(events[0]["event"], "error");
  EXPECT_EQ(events[1], json({{"event", "end"}, {"outcome", "bad_arguments"}, {"exit_code", 2}}));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "solvaro_update.log"));
  // Had the port been opened, the wake-up command would have reached the unit by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Report().bytes_received, 0u);

  Child allowed(kProgram, {"--port", server.port_name(), "--allow-test-images"},
                dir_.path().string());
  ASSERT_EQ(allowed.Wait(seconds(60)), 11) << allowed.err();
  ASSERT_TRUE(server.WaitForRunEnd(5000));
  sim::OracleReport report = server.Report();
  ASSERT_FALSE(report.commands.empty());
  EXPECT_EQ(report.commands.front().text, "F2276");
}

// An identification over a pty reports the unit as the simulator was set up,
// plans and predicts its update, and leaves it as it was.
TEST_F(RealTimeTest, IdentifyJsonReportsThePresetAndLeavesTheUnitUnchanged) {
  sim::UnitConfig preset = sim::Preset("old-firmware");
  sim::PtyServer server(preset);
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;

  Child child(
      kProgram,
      {"--port", server.port_name(), "--identify", "--json", "--history-file", "history.jsonl"},
      dir_.path().string());
  ASSERT_EQ(child.Wait(seconds(60)), 0) << child.err();
  std::vector<json> events = JsonLines(child.out());
  ASSERT_GE(events.size(), 3u);
  const json& identity = events[events.size() - 3];
  const json& plan = events[events.size() - 2];
  EXPECT_EQ(events.back(), json({{"event", "end"}, {"outcome", "success"}, {"exit_code", 0}}));
  EXPECT_EQ(ReadFile("solvaro_update.log"), StatusTexts(events));

  EXPECT_EQ(identity["event"], "identity");
  EXPECT_EQ(identity["model"], "HalvexA");
  EXPECT_EQ(identity["revision"], "050106");
  EXPECT_EQ(identity["serial"], 0x457);
  EXPECT_EQ(identity["mode"], "normal");
  EXPECT_EQ(identity["write_mode"], "direct");
  EXPECT_EQ(identity["fpga"]["location"], "00");
  for (const json& chip : identity["chips"]) {
    EXPECT_EQ(chip["read"], "01000000") << chip;
    EXPECT_EQ(chip["current"], false) << chip;
  }
  // Old firmware: everything is due, in blocks of 2048 bytes.
  EXPECT_EQ(plan["event"], "plan");
  for (const json& image : plan["images"]) {
    EXPECT_EQ(image["auto"], true) << image;
    EXPECT_EQ(image["blocks"], (image["bytes"].get<int>() + 2047) / 2048) << image;
  }
  EXPECT_EQ(plan["completes"], true);
  // Its record: an identification, the unit as it found it, nothing written.
  const std::vector<json> records = JsonLines(ReadFile("history.jsonl"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["run"], "identify");
  EXPECT_EQ(records[0]["unit"]["serial"], 0x457);
  EXPECT_EQ(records[0]["before"]["write_mode"], "direct");
  EXPECT_EQ(records[0]["before"]["fpga_address"], "0x100000");
  EXPECT_EQ(records[0]["before"]["chips"][0]["answer"], "01000000");
  EXPECT_EQ(records[0]["written"], json::array());
  EXPECT_EQ(records[0]["exit_code"], 0);
  ASSERT_EQ(plan["predicted"].size(), 4u);
  for (const json& p : plan["predicted"]) {
    EXPECT_LT(p["fast_s"].get<double>(), p["s"].get<double>()) << p;
    EXPECT_LT(p["s"].get<double>(), p["slow_s"].get<double>()) << p;
    EXPECT_GT(p["s"].get<double>(), plan["timeline_s"].get<double>()) << p;
  }

  ASSERT_TRUE(server.WaitForRunEnd(5000));
  sim::OracleReport report = server.Report();
  EXPECT_EQ(report.commands.back().text, "X");
  EXPECT_EQ(report.data_bytes_received, 0u);
  sim::OracleReport before = sim::SimUnit(preset).Report();
  for (size_t i = 0; i < sim::kAreaCount; ++i) {
    EXPECT_EQ(report.areas[i].content, before.areas[i].content) << report.areas[i].name;
  }
}

// A check over a pty, of a build with test images and with no word from the
// user: a unit that holds the release exits 0, one whose tx image differs
// exits 17 and names it on stderr too. Either way one "verify" event, 'X' the
// last byte and the unit's flash as it was.
TEST_F(RealTimeTest, VerifyExitsZeroOnlyForTheReleaseAndNamesAChangedImage) {
  struct Case {
    const char* name;
    sim::Content tx;
    int code;
    const char* tx_result;
  };
  const Case cases[] = {
      {"the release", sim::Content::kCurrent, 0, "matches"},
      {"tx cut short", sim::Content::kOther, 17, "differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::UnitConfig preset = sim::Preset("current-unit");
    preset.tx = c.tx;
    sim::PtyServer server(preset);
    std::string error;
    ASSERT_TRUE(server.Start({}, &error)) << error;

    Child child(
        kProgram,
        {"--port", server.port_name(), "--verify", "--json", "--history-file", "history.jsonl"},
        dir_.path().string());
    ASSERT_EQ(child.Wait(seconds(60)), c.code) << child.err();
    std::vector<json> events = JsonLines(child.out());
    ASSERT_GE(events.size(), 2u);
    const json& verify = events[events.size() - 2];
    EXPECT_EQ(verify["event"], "verify");
    EXPECT_EQ(verify["holds_release"], c.code == 0);
    ASSERT_EQ(verify["images"].size(), 5u);
    for (const json& image : verify["images"]) {
      EXPECT_EQ(image["result"], image["image"] == "tx" ? c.tx_result : "matches") << image;
    }
    EXPECT_EQ(events.back()["exit_code"], c.code);
    EXPECT_EQ(ReadFile("solvaro_update.log"), StatusTexts(events));
    // A check's record carries the check's own exit code.
    const json record = JsonLines(ReadFile("history.jsonl")).back();
    EXPECT_EQ(record["run"], "verify");
    EXPECT_EQ(record["exit_code"], c.code);
    EXPECT_EQ(record["before"]["chips"][1]["chip"], "tx");
    if (c.code != 0) {
      EXPECT_NE(child.err().find("halvex-update: The unit does not hold this release (042019): "
                                 "tx differs."),
                std::string::npos)
          << child.err();
    }

    ASSERT_TRUE(server.WaitForRunEnd(5000));
    sim::OracleReport report = server.Report();
    EXPECT_EQ(report.commands.back().text, "X");
    EXPECT_EQ(report.data_bytes_received, 0u);
    int checksums = 0;
    for (const sim::ReceivedCommand& command : report.commands) checksums += command.text == "C";
    EXPECT_EQ(checksums, 5);
    sim::OracleReport before = sim::SimUnit(preset).Report();
    for (size_t i = 0; i < sim::kAreaCount; ++i) {
      EXPECT_EQ(report.areas[i].content, before.areas[i].content) << report.areas[i].name;
    }
  }
}

// A unit whose main firmware is written directly: stopping in the middle of
// the transfer leaves it without one, and the next run writes it again.
TEST_F(RealTimeTest, CtrlCTwiceStopsTheTransferCleanlyAndTheNextRunRecoversTheUnit) {
  sim::PtyServer server(sim::Preset("interrupted"));
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  const std::string port = server.port_name();

  Child stopped(kProgram, {"--port", port, "--json", "--trace", "trace.txt", "--allow-test-images"},
                dir_.path().string());
  size_t at = stopped.WaitForOutput(
      R"("event":"label","section":0,"text":"Section 0 Download Progress - )", seconds(60));
  ASSERT_NE(at, std::string::npos) << stopped.out() << stopped.err();
  stopped.Signal(SIGINT);
  at = stopped.WaitForOutput(R"("event":"notice")", seconds(5), at);
  ASSERT_NE(at, std::string::npos) << stopped.out();
  stopped.Signal(SIGINT);
  ASSERT_EQ(stopped.Wait(seconds(30)), 130) << stopped.err();

  std::vector<json> events = JsonLines(stopped.out());
  std::vector<std::string> notices = Notices(events);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("stopping now can leave the unit without firmware; a new run will "
                            "write it again"),
            std::string::npos);
  ExpectStoppedCleanly(events);
  ASSERT_TRUE(server.WaitForRunEnd(5000));
  sim::OracleReport cut = server.Report();
  EXPECT_TRUE(cut.told_abort);
  EXPECT_FALSE(cut.bootable);

  Child again(kProgram, {"--port", port, "--json", "--allow-test-images"}, dir_.path().string());
  ASSERT_EQ(again.Wait(seconds(150)), 0) << again.err();
  events = JsonLines(again.out());
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(
      events[events.size() - 2],
      json({{"event", "box"}, {"style", "plain"}, {"text", "Update successfully complete!"}}));
  EXPECT_EQ(events.back(), json({{"event", "end"}, {"outcome", "success"}, {"exit_code", 0}}));
  std::string log = ReadFile("solvaro_update.log");
  EXPECT_EQ(log, StatusTexts(events));
  EXPECT_NE(log.find("Status: We are in boot loader mode\n"), std::string::npos);
  sim::OracleReport recovered = ReportWhenBootable(server);
  EXPECT_TRUE(recovered.bootable);
  EXPECT_TRUE(recovered.told_finish);
  EXPECT_TRUE(recovered.area(sim::AreaId::kSection0).holds_image());
}

// Asked to end by the system (a service manager's SIGTERM, the terminal's
// SIGHUP), a run stops as at a second Ctrl-C: at its next command or block,
// with 'X', the port closed and every status line in the log.
TEST_F(RealTimeTest, TermAndHangUpStopTheRunAtItsNextStep) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
    sim::PtyServer server(sim::Preset("current-unit"));
    std::string error;
    ASSERT_TRUE(server.Start({}, &error)) << error;

    Child run(
        kProgram,
        {"--port", server.port_name(), "--json", "--trace", "trace.txt", "--allow-test-images"},
        dir_.path().string());
    size_t at = run.WaitForOutput(R"("event":"label","section":1)", seconds(60));
    ASSERT_NE(at, std::string::npos) << run.out() << run.err();
    run.Signal(signal_number);
    ASSERT_EQ(run.Wait(seconds(60)), 130) << run.err();

    std::vector<json> events = JsonLines(run.out());
    std::vector<std::string> notices = Notices(events);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("Asked to end: stopping the update at its next step"))
        << notices[0];
    ExpectStoppedCleanly(events);
    EXPECT_NE(run.err().find("halvex-update: "), std::string::npos) << run.err();
    ASSERT_TRUE(server.WaitForRunEnd(5000));
    EXPECT_TRUE(server.Report().told_abort);
  }
}

// An identification changes nothing, so the first Ctrl-C stops it, as a
// request to end does: at its next step, the unit told 'X', the port closed,
// every status line in the log, the exit code of a stopped run.
TEST_F(RealTimeTest, IdentifyStopsAtTheFirstCtrlCAndWhenAskedToEnd) {
  const std::pair<int, const char*> cases[] = {
      {SIGINT, "Ctrl-C: stopping the identification at its next step"},
      {SIGTERM, "Asked to end: stopping the identification at its next step"},
      {SIGHUP, "Asked to end: stopping the identification at its next step"},
  };
  for (const auto& [signal_number, notice] : cases) {
    SCOPED_TRACE(notice);
    sim::PtyServer server(sim::Preset("current-unit"));
    std::string error;
    ASSERT_TRUE(server.Start({}, &error)) << error;

    Child run(kProgram,
              {"--port", server.port_name(), "--identify", "--json", "--trace", "trace.txt"},
              dir_.path().string());
    size_t at = run.WaitForOutput("Status: Connect to Solvaro Video Processor...", seconds(30));
    ASSERT_NE(at, std::string::npos) << run.out() << run.err();
    run.Signal(signal_number);
    ASSERT_EQ(run.Wait(seconds(30)), 130) << run.err();

    std::vector<json> events = JsonLines(run.out());
    std::vector<std::string> notices = Notices(events);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(notice)) << notices[0];
    EXPECT_TRUE(notices[0].ends_with("; the unit is told to abort.")) << notices[0];
    for (const json& event : events) EXPECT_NE(event["event"], "identity");
    EXPECT_EQ(events.back(), json({{"event", "end"}, {"outcome", "stopped"}, {"exit_code", 130}}));
    EXPECT_EQ(ReadFile("solvaro_update.log"), StatusTexts(events));

    std::vector<std::string> lines;
    std::istringstream trace(ReadFile("trace.txt"));
    for (std::string line; std::getline(trace, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.back().ends_with(" outcome stopped")) << lines.back();
    EXPECT_TRUE(lines[lines.size() - 2].ends_with(" close")) << lines[lines.size() - 2];
    EXPECT_NE(lines[lines.size() - 3].find("> 58 "), std::string::npos) << lines[lines.size() - 3];

    ASSERT_TRUE(server.WaitForRunEnd(5000));
    sim::OracleReport report = server.Report();
    EXPECT_EQ(report.commands.back().text, "X");
    EXPECT_EQ(report.data_bytes_received, 0u);
  }
}

// Three units served by one halvex-sim, updated by one halvex-update at once:
// one current (succeeds), one of another model (refused), one that goes
// silent after the speed change. Each ends its own way, with its own log.
TEST_F(RealTimeTest, ThreeUnitsAtOnceEachEndTheirOwnWayWithTheirOwnLog) {
  Child simulator(HALVEX_SIM,
                  // Serial 0x1234 is 4660, as the updater shows it.
                  {"--units", "3", "--unit", "1:--serial 1234", "--unit", "2:--preset other-model",
                   "--unit", "3:--fault B:mute"},
                  dir_.path().string());
  size_t at = 0;
  std::vector<std::string> ports;
  for (int i = 0; i < 3; ++i) {
    size_t start = simulator.WaitForOutput("port: ", seconds(10), at);
    at = simulator.WaitForOutput("\n", seconds(10), start);
    ASSERT_NE(at, std::string::npos) << simulator.out() << simulator.err();
    ports.push_back(simulator.out().substr(start, at - 1 - start));
  }

  Child update(kProgram,
               {"--port", ports[0], "--port", ports[1], "--port", ports[2], "--speed", "230400",
                "--allow-test-images", "--history-file", "history.jsonl"},
               dir_.path().string());
  // The refused unit is the first, in command-line order, that did not succeed.
  ASSERT_EQ(update.Wait(seconds(180)), 11) << update.out() << update.err();
  const std::string& out = update.out();
  EXPECT_NE(out.find(ports[0] + ": Status: Total update complete.\n" + ports[0] +
                     ": Update successfully complete!\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(ports[1] + ": error: Update cannot be made.\n"), std::string::npos);
  EXPECT_NE(out.find(ports[2] + ": error: Cannot connect to Solvaro Video Processor at current "
                                "baud rate."),
            std::string::npos);
  const char* outcomes[] = {"success", "refused", "connection_failed"};
  for (size_t i = 0; i < ports.size(); ++i) {
    const std::string log =
        "solvaro_update-pts-" + ports[i].substr(ports[i].rfind('/') + 1) + ".log";
    EXPECT_NE(out.find("\n" + ports[i] + "  "), std::string::npos);
    size_t row = out.find("\n" + ports[i] + "  ", out.find("\nPORT "));
    ASSERT_NE(row, std::string::npos) << out;
    std::string line = out.substr(row + 1, out.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find(std::string("  ") + outcomes[i] + " "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("  " + log)) << line;
  }
  auto log_of = [&](size_t i) {
    return ReadFile("solvaro_update-pts-" + ports[i].substr(ports[i].rfind('/') + 1) + ".log");
  };
  EXPECT_TRUE(
      log_of(0).ends_with("Status: Update to section 0 is complete\n"
                          "Status: Total update complete.\n"))
      << log_of(0);
  EXPECT_EQ(log_of(1), kRefusedLog);
  EXPECT_EQ(log_of(2),
            "Status: Connect to Solvaro Video Processor...\n"
            "Status: Set communication speed...\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "solvaro_update.log"));

  // Each unit's run left its record, failed ones too, in the order they ended.
  std::map<std::string, json> records;
  for (const json& record : JsonLines(ReadFile("history.jsonl"))) records[record["port"]] = record;
  ASSERT_EQ(records.size(), 3u) << ReadFile("history.jsonl");
  for (size_t i = 0; i < ports.size(); ++i) {
    const json& record = records[ports[i]];
    EXPECT_EQ(record["run"], "update");
    EXPECT_EQ(record["outcome"], outcomes[i]);
    EXPECT_EQ(record["log"], (dir_.path() / ("solvaro_update-pts-" +
                                             ports[i].substr(ports[i].rfind('/') + 1) + ".log"))
                                 .string());
    EXPECT_LE(record["started"], record["ended"]);
  }
  const json& updated = records[ports[0]];
  EXPECT_EQ(updated["exit_code"], 0);
  EXPECT_EQ(
      updated["unit"],
      json({{"model", "HalvexA"}, {"device_id", 22}, {"serial", 4660}, {"revision", "042019"}}));
  EXPECT_EQ(updated["before"]["write_mode"], "scratch");
  EXPECT_EQ(updated["before"]["chips"][0]["current"], true);
  EXPECT_EQ(updated["written"], json({"section 0"}));
  EXPECT_EQ(updated["status"], "Status: Total update complete.");
  const json& refused = records[ports[1]];
  EXPECT_EQ(refused["exit_code"], 11);
  EXPECT_EQ(refused["unit"]["model"], "HalvexB");
  EXPECT_TRUE(refused["before"].is_null());
  EXPECT_EQ(refused["written"], json::array());
  const json& silent = records[ports[2]];
  EXPECT_EQ(silent["exit_code"], 10);
  EXPECT_TRUE(silent["unit"].is_null());
  EXPECT_EQ(silent["status"], "Status: Set communication speed...");

  // --history shows them; --serial only the updated unit.
  Child history(kProgram, {"--history", "--history-file", "history.jsonl", "--serial", "4660"},
                dir_.path().string());
  ASSERT_EQ(history.Wait(seconds(10)), 0) << history.err();
  std::vector<std::string> rows;
  std::istringstream table(history.out());
  for (std::string row; std::getline(table, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 2u) << history.out();
  EXPECT_TRUE(rows[0].starts_with("ENDED (UTC)  ")) << rows[0];
  EXPECT_NE(
      rows[1].find("  4660    update  " + ports[0] + "  042019 -> 042019  section 0  success"),
      std::string::npos)
      << rows[1];

  // The simulator reports every unit once all three runs have ended.
  ASSERT_EQ(simulator.Wait(seconds(30)), 0) << simulator.err();
  size_t verdicts = 0;
  for (size_t found = simulator.out().find("verdict: bootable"); found != std::string::npos;
       found = simulator.out().find("verdict: bootable", found + 1)) {
    ++verdicts;
  }
  EXPECT_EQ(verdicts, 3u) << simulator.out();
}

// A field trace served by halvex-sim --replay on a pty: an updater that
// sends what it shows, in time, is answered as the traced unit answered it;
// one that chose another speed departs at the speed command, the replay says
// where and ends with its own exit code, and the updater hears nothing more.
TEST_F(RealTimeTest, AReplayedTraceAnswersAsTheTracedUnitOrNamesTheDeparture) {
  struct Case {
    const char* speed;
    int update_code, replay_code;
    const char* replay_says;
  };
  const Case cases[] = {
      {"230400", 0, 0, "replay: 65 exchanges matched\n"},
      {"115200", 10, 4,
       "replay: departure at line 10 of the trace (exchange 5 of 65): expected \"230400\", "
       "came \"115200\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Child replay(HALVEX_SIM,
                 {"--replay", HALVEX_FIELD_DIR "/identify.trace", "--timing-tolerance", "50"},
                 dir_.path().string());
    size_t start = replay.WaitForOutput("port: ", seconds(10));
    size_t end = replay.WaitForOutput("\n", seconds(10), start);
    ASSERT_NE(end, std::string::npos) << replay.out() << replay.err();
    const std::string port = replay.out().substr(start, end - 1 - start);
    testing::Finished update = testing::RunProgram(
        kProgram, {"--port", port, "--allow-test-images", "--identify", "--speed", c.speed},
        dir_.path().string());
    EXPECT_EQ(update.code, c.update_code) << update.out << update.err;
    EXPECT_EQ(replay.Wait(seconds(30)), c.replay_code) << replay.err();
    EXPECT_EQ(replay.out().substr(end), c.replay_says);
  }
}

}  // namespace
}  // namespace halvex::console
