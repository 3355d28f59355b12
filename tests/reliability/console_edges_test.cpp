// halvex-update at its edges, started as a program: garbage options and port
// names get one clear line on stderr and the code of bad input, and nothing
// is sent or logged; a device that goes away in the middle of a run (the
// pty's other side closed, as a USB adapter pulled out) ends the run at once
// with the cause, its step's message, its exit code and every status line in
// the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/config.h"
#include "sim/pty_server.h"
#include "tests/common/random.h"
#include "tests/reliability/rig.h"
#include "tests/ui_console/child.h"

namespace halvex::reliability {
namespace {

namespace fs = std::filesystem;
using ::halvex::testing::Child;
using ::halvex::testing::Finished;
using ::halvex::testing::RunProgram;
using json = nlohmann::json;

constexpr char kProgram[] = HALVEX_UPDATE;
constexpr int kBadArguments = 2;
constexpr int kPortUnavailable = 3;
constexpr int kDownloadFailed = 14;

// Bytes nobody would type, from a fixed seed.
std::string Garbage(testing::Random& random, size_t length) {
  std::string bytes;
  for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(1 + random.Below(255)));
  return bytes;
}

// What a user may see of a refusal: a clear line that no byte of it can turn
// into a terminal control sequence.
void ExpectAClearRefusal(const Finished& run, const std::string& what) {
  EXPECT_TRUE(run.code == kBadArguments || run.code == kPortUnavailable)
      << what << ": exit code " << run.code << "\n"
      << run.err;
  EXPECT_EQ(run.out, "") << what;
  ASSERT_FALSE(run.err.empty()) << what;
  EXPECT_TRUE(run.err.starts_with("halvex-update: ") || run.err.find("--help") != std::string::npos)
      << what << ": " << run.err;
  // Newlines and tabs are harmless; any other control byte could drive the terminal.
  for (char c : run.err) {
    auto byte = static_cast<unsigned char>(c);
    bool harmless = (byte >= 0x20 && byte != 0x7F) || c == '\n' || c == '\t';
    EXPECT_TRUE(harmless) << what << ": control byte " << int(byte) << " in "
                          << sim::Escape(run.err);
    if (!harmless) break;
  }
}

TEST(ConsoleEdges, GarbageOptionsAndPortNamesGetAClearRefusal) {
  CurrentScratchDir dir("halvex-console-edges");
  std::ofstream("not-a-port") << "plain file";
  testing::Random random(20190420);
  std::vector<std::vector<std::string>> cases = {
      {"--port", ""},
      {"--port", " "},
      {"--port", "COM0"},
      {"--port", "COM-1"},
      {"--port", "COM99999999999999999999999"},
      {"--port", "COM1\n"},
      {"--port", "/dev/null"},
      {"--port", "/dev/zero"},
      {"--port", "/tmp"},
      {"--port", "not-a-port"},
      {"--port", "/dev/ttyS999"},
      {"--port", std::string(10000, 'x')},
      {"--port", "%s%n%x%%"},
      {"--port", "\x1b[2J\x1b]0;title\x07"},
      {"--port", "\xff\xfe\x80"},
      {"--port", "../../../../etc/passwd"},
      {"--port", "/dev/null", "--speed", ""},
      {"--port", "/dev/null", "--speed", "-115200"},
      {"--port", "/dev/null", "--speed", "99999999999999999999999"},
      {"--port", "/dev/null", "--speed", "115200x"},
      {"--port", "/dev/null", "--speed", "0x1C200"},
      {"--port", "/dev/null", "--speed", "%n"},
      {"--port", "/dev/null", "--method", ""},
      {"--port", "/dev/null", "--method", "\x1b[31mforce"},
      {"--port"},
      {"--speed"},
      {"--"},
      {"-"},
      {"---port", "COM1"},
      {"--trace", ""},
      {"--trace", "/proc/no-such-dir/trace"},
      {"--simulate", "\x1b[2J"},
      {"--list-ports", "--port", "COM1", "extra"},
  };
  for (int i = 0; i < 12; ++i) {
    cases.push_back({"--port", Garbage(random, random.Between(1, 300))});
    cases.push_back({Garbage(random, random.Between(1, 40)), Garbage(random, random.Below(40))});
  }
  for (std::vector<std::string>& args : cases) {
    // A port that cannot be used is found out only after the test images
    // are allowed to go to it.
    args.push_back("--allow-test-images");
    std::string what;
    for (const std::string& arg : args) what += "'" + sim::Escape(arg.substr(0, 60)) + "' ";
    Finished run = RunProgram(kProgram, args, dir.path().string(), std::chrono::seconds(20));
    ExpectAClearRefusal(run, what);
    EXPECT_FALSE(fs::exists(dir.path() / "solvaro_update.log")) << what;
  }
}

std::vector<json> Events(const std::string& out) {
  std::vector<json> events;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    events.push_back(json::parse(line, nullptr, false));
  }
  return events;
}

// Real time: about fifteen seconds to reach the transfer of section 0. Then
// the run ends within a second or two (five allowed on a loaded machine): no
// filler bytes for the block cut short, no 'X', no wait.
TEST(ConsoleEdgesRealTime, ADeviceThatGoesAwayMidTransferEndsTheRunAtOnce) {
  CurrentScratchDir dir("halvex-unplug");
  sim::UnitConfig unit = sim::Preset("interrupted");  // section 0 in blocks of 2048
  unit.erase_step_ms = 10;
  sim::PtyServer server(unit);
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;

  Child run(kProgram, {"--port", server.port_name(), "--json", "--allow-test-images"},
            dir.path().string());
  size_t at =
      run.WaitForOutput(R"("text":"Section 0 Download Progress - )", std::chrono::seconds(90));
  ASSERT_NE(at, std::string::npos) << run.out() << run.err();
  server.Stop();  // the other side of the line is gone
  auto gone = std::chrono::steady_clock::now();
  int code = run.Wait(std::chrono::seconds(120));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - gone);
  std::printf("device gone mid-transfer: halvex-update ended %lld ms after the line went away\n",
              static_cast<long long>(took.count()));
  EXPECT_LT(took, std::chrono::seconds(5));

  EXPECT_EQ(code, kDownloadFailed) << run.err();
  std::vector<json> events = Events(run.out());
  std::string statuses;
  int boxes = 0;
  for (const json& event : events) {
    ASSERT_FALSE(event.is_discarded()) << run.out();
    if (event["event"] == "status") statuses += event["text"].get<std::string>();
    if (event["event"] == "box") {
      ++boxes;
      EXPECT_EQ(event["text"],
                "Download failed. Please lower the communication speed and try again.");
    }
  }
  EXPECT_EQ(boxes, 1);
  std::ifstream log(dir.path() / "solvaro_update.log", std::ios::binary);
  std::string logged(std::istreambuf_iterator<char>(log), {});
  EXPECT_EQ(logged, statuses);
  EXPECT_TRUE(
      logged.ends_with("   Start downloading at addr:0x20000\n"
                       "Status: The serial port is gone: it was unplugged or switched off.\n"
                       "Status: Download failed. Please retry\n"))
      << logged;
}

}  // namespace
}  // namespace halvex::reliability
