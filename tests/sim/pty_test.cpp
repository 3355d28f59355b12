// The simulated unit served on a real pseudo-terminal in real time, by the
// PtyServer in-process and by the halvex-sim program, driven through
// CSerialPort and the Linux device layer.
//
// termios2 comes from <asm/termbits.h>, which clashes with <termios.h>: the
// pty pair is made with posix_openpt rather than openpty.
#include "tests/common/pty.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/commands.h"
#include "serial/controlling_terminals.h"
#include "serial/exchange.h"
#include "serial/serial_device.h"
#include "sim/pty_server.h"
#include "tests/sim/line_script.h"
#include "tests/ui_console/child.h"

namespace halvex::sim {
namespace {

class PtyTest : public ::testing::Test {
 protected:
  std::string Read(int32_t n) { return testing::ReadText(port, n); }
  std::string Ask(std::string_view command, int32_t n) { return testing::Ask(port, command, n); }
  void Wake(const std::string& path) {
    ASSERT_EQ(port.Open(path.c_str(), 9600, 0), kOpenOk) << port.open_failure();
    DrainInput(port);
    testing::Wake(port);
  }
  void ChangeSpeed(uint32_t baud, uint32_t reopen_baud) {
    ASSERT_EQ(testing::ChangeSpeed(port, baud, reopen_baud), kOpenOk) << port.open_failure();
  }

  CSerialPort port;
};

TEST_F(PtyTest, ServesAScriptedExchangeAndEndsTheRunOnAbort) {
  PtyServer server(Preset("current-unit"));
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  Wake(server.port_name());
  EXPECT_EQ(Ask("e", 20), "Ok");
  ChangeSpeed(115200, 115200);
  for (int i = 0; i < cmd::kWakeBytes; ++i) port.PutByte(cmd::kLinkCheck);
  DrainInput(port);
  EXPECT_EQ(Ask("e", 20), "Ok");
  EXPECT_EQ(Ask("I", 14), "042019.16.0457");
  SendCommand("A7CDE16", port);
  SendCommand("L000008", port);
  EXPECT_EQ(Ask("R", 8), "01002100");
  DrainInput(port);
  EXPECT_EQ(Ask("H0", 10), "No");
  EXPECT_EQ(Ask("Z35", 2), "00");
  EXPECT_FALSE(server.run_ended());
  port.PutByte(cmd::kAbort);
  port.Close();
  EXPECT_TRUE(server.WaitForRunEnd(2000));
  OracleReport report = server.Report();
  EXPECT_TRUE(report.told_abort);
  EXPECT_TRUE(report.bootable);
  EXPECT_EQ(report.commands.size(), 31u);
}

TEST_F(PtyTest, AnUpdaterThatStaysAtTheOldSpeedIsNotUnderstood) {
  PtyServer server(Preset("current-unit"));
  std::string error;
  PtyOptions options;
  options.close_grace_ms = 300;
  ASSERT_TRUE(server.Start(options, &error)) << error;
  Wake(server.port_name());
  ChangeSpeed(115200, 57600);
  EXPECT_EQ(Ask("e", 20), "");
  EXPECT_EQ(Ask("I", 14), "");
  port.Close();
  EXPECT_TRUE(server.WaitForRunEnd(2000)) << "the port stayed closed after a session";
  OracleReport report = server.Report();
  EXPECT_EQ(report.commands.back().text, "B115200");
  EXPECT_EQ(report.ignored_bytes, 2u);
}

// On a paced line each byte takes its 10 bit-times at the unit's speed, one
// after another, in either direction: at 9600 baud a write of 48 'e' on the
// pty lasts their 50 ms, as a serial port's does, and their 48 answers "Ok"
// (96 bytes) take 100 ms to come. Unpaced, both would take next to nothing.
TEST_F(PtyTest, APacedLineGivesEachByteItsTimeAtTheUnitsSpeed) {
  using std::chrono::milliseconds;
  using Steady = std::chrono::steady_clock;
  TimeWritesOnPseudoTerminals(true);
  struct Untimed {
    ~Untimed() { TimeWritesOnPseudoTerminals(false); }
  } untimed;
  PtyServer server(Preset("current-unit"));
  PtyOptions options;
  options.pace_line = true;
  std::string error;
  ASSERT_TRUE(server.Start(options, &error)) << error;
  std::unique_ptr<SerialDevice> device = PlatformDevices().Open(server.port_name(), &error);
  ASSERT_NE(device, nullptr) << error;
  LineSettings settings;
  settings.baud_rate = 9600;
  ASSERT_TRUE(device->SetTimeouts(Timeouts{}) && device->SetLineSettings(settings));
  auto write = [&](const std::string& bytes) {
    return device->Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                         static_cast<uint32_t>(bytes.size()));
  };
  auto read_all = [&](size_t n, Steady::time_point until) {
    std::string text;
    std::array<uint8_t, 256> piece;
    while (text.size() < n && Steady::now() < until) {
      uint32_t got = device->Read(piece.data(), static_cast<uint32_t>(n - text.size()));
      text.append(reinterpret_cast<const char*>(piece.data()), got);
    }
    return text;
  };
  ASSERT_EQ(write(cmd::kWake), 5u);
  std::this_thread::sleep_for(milliseconds(1100));    // the unit wakes up
  read_all(1000, Steady::now() + milliseconds(100));  // whatever it said on waking

  const auto start = Steady::now();
  ASSERT_EQ(write(std::string(48, cmd::kLinkCheck)), 48u);
  EXPECT_GE(Steady::now() - start, milliseconds(50));
  std::string answers = read_all(96, start + std::chrono::seconds(2));
  EXPECT_GE(Steady::now() - start, milliseconds(100));
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += cmd::kOk;
  EXPECT_EQ(answers, expected);
}

// halvex-sim as a user runs it: the path from its first line and a port file,
// an exchange, and the report when the run ends.
TEST_F(PtyTest, TheProgramServesARunAndReportsTheUnit) {
  std::string port_file = ::testing::TempDir() + "halvex_sim_port";
  std::filesystem::remove(port_file);
  std::string command =
      std::string(HALVEX_SIM_PROGRAM) +
      " --preset fresh-unit --boot-loader-version 'BL\\x201.0' --fault 'e#2:extra=!'"
      " --json --timeout 30 --port-file " +
      port_file;
  FILE* sim = popen(command.c_str(), "r");
  ASSERT_NE(sim, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, sim), nullptr);
  std::string first = line;
  ASSERT_TRUE(first.starts_with("port: /dev/pts/")) << first;
  std::string path = first.substr(6, first.size() - 7);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "the unit's line is its user's alone";
  std::string from_file;
  std::getline(std::ifstream(port_file), from_file);
  EXPECT_EQ(from_file, path);

  Wake(path);
  EXPECT_EQ(Ask("e", 20), "Ok");
  EXPECT_EQ(Ask("e", 20), "Ok!");
  EXPECT_EQ(Ask("H0", 10), "Ok");
  EXPECT_EQ(Ask("H1", 10), "BL 1.0");
  SendCommand("Z97", port);
  port.Close();

  std::string output;
  while (std::fgets(line, sizeof line, sim)) output += line;
  int status = pclose(sim);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(output.starts_with("{\"identity\":\"010118.16.0457\"")) << output;
  EXPECT_NE(output.find("\"told_finish\":true,\"bootable\":false}"), std::string::npos) << output;
  EXPECT_NE(output.find("{\"at_us\":"), std::string::npos);
}

// halvex-sim with `args` to its end (it ends at once on a refusal): its exit
// code and everything it printed.
std::pair<int, std::string> RunSim(const std::string& args) {
  std::string command = std::string(HALVEX_SIM_PROGRAM) + " " + args + " --timeout 0 2>&1";
  FILE* sim = popen(command.c_str(), "r");
  if (sim == nullptr) return {-1, ""};
  std::string output;
  char line[256];
  while (std::fgets(line, sizeof line, sim)) output += line;
  int status = pclose(sim);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The help as a person reads it through a pipe (80 columns): values named as
// words, never the parser's types; the program's own name in the usage line;
// no line beyond the width; an example with the word a build with test
// images needs.
TEST(SimProgram, HelpNamesValuesInWordsFitsTheWidthAndItsExampleTakesTheTestImagesWord) {
  auto [code, help] = RunSim("--help");
  EXPECT_EQ(code, 0);
  for (const char* raw : {"TEXT:", "UINT:", ") AND (", "{false}", "{true}", " VALUE"}) {
    EXPECT_EQ(help.find(raw), std::string::npos) << raw << "\n" << help;
  }
  EXPECT_NE(help.find("\nUsage: halvex-sim [OPTIONS]\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  --units N  "), std::string::npos) << help;
  EXPECT_NE(help.find("  --fpga {blank,old,current,other}\n"), std::string::npos) << help;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_NE(help.find("    halvex-update --port pts/N --speed 230K --allow-test-images\n"),
            std::string::npos)
      << help;
}

TEST(SimProgram, RefusesNumbersOutOfRangeOrNotPlainDecimal) {
  const char* numbers[] = {
      "--erase-step-ms",          "--latency-us",        "--stall-ms", "--stall-at-byte",
      "--power-loss-after-bytes", "--corrupt-data-byte", "--timeout",  "--close-grace-ms"};
  for (const char* option : numbers) {
    for (const char* value :
         {"99999999999999999999999", "4294967296x", "-1", "0x10", "' 5'", "1e3"}) {
      SCOPED_TRACE(std::string(option) + " " + value);
      auto [code, output] = RunSim(std::string(option) + " " + value);
      EXPECT_EQ(code, 2);
      EXPECT_NE(output.find(option), std::string::npos) << output;
    }
  }
  for (const char* spec : {"99999999999999999999999:x", "86400001:x", "-5:x", ":x", "5"}) {
    SCOPED_TRACE(spec);
    auto [code, output] = RunSim(std::string("--unsolicited ") + spec);
    EXPECT_EQ(code, 2);
    EXPECT_NE(output.find("--unsolicited: expected MS:TEXT"), std::string::npos) << output;
  }
  for (const char* spec :
       {"--revision 1000000", "--device-id 100", "--serial -1", "--fault e:late=99999999999"}) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(RunSim(spec).first, 2);
  }
}

// A tty's line takes its own time: pacing it too would double it.
TEST(SimProgram, PacesOnlyAPseudoTerminal) {
  auto [code, output] = RunSim("--pace-line --tty /dev/null");
  EXPECT_EQ(code, 2);
  EXPECT_NE(output.find("--pace-line paces a pseudo-terminal"), std::string::npos) << output;
}

TEST(SimProgram, NeverWritesItsPortFileThroughALink) {
  std::filesystem::path dir = ::testing::TempDir() + "halvex_sim_port_file";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "precious") << "untouched\n"; }
  std::filesystem::create_symlink(dir / "precious", dir / "port");
  auto [code, output] = RunSim("--port-file " + (dir / "port").string());
  EXPECT_EQ(code, 2);
  EXPECT_NE(output.find("halvex-sim: --port-file: cannot write " + (dir / "port").string() +
                        ": it is a symbolic link, which is never followed"),
            std::string::npos)
      << output;
  std::string kept;
  std::getline(std::ifstream(dir / "precious"), kept);
  EXPECT_EQ(kept, "untouched");
  std::filesystem::remove_all(dir);
}

// A pty pair that stands for a tty given to halvex-sim: a terminal (its
// settings are a terminal's, echo on) or a serial line. The slave is held
// open here too, so that its settings outlive the program.
class Terminal {
 public:
  const std::string& path() const { return pty_.path(); }
  int slave() const { return pty_.slave(); }
  // The slave's settings, read through the master (they stay readable there
  // after a session that had the slave as its terminal has ended).
  termios2 Settings() const {
    termios2 tio{};
    EXPECT_EQ(ioctl(pty_.master(), TCGETS2, &tio), 0);
    return tio;
  }
  // Whatever was written to the terminal, up to now.
  std::string Shown() const { return pty_.Received(); }

 private:
  halvex::testing::Pty pty_{halvex::testing::Pty::kHeldOpen};
};

::testing::AssertionResult SameSettings(const termios2& a, const termios2& b) {
  if (a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
      a.c_lflag == b.c_lflag && a.c_ispeed == b.c_ispeed && a.c_ospeed == b.c_ospeed &&
      std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "lflag " << std::hex << a.c_lflag << " vs " << b.c_lflag
                                       << ", cflag " << a.c_cflag << " vs " << b.c_cflag;
}

// A terminal a session reads its commands from is refused as --tty, as the
// updater refuses it as its port: a program's own (/dev/tty) and another
// session's. Nothing is written to it and its settings stay as they were.
TEST(SimProgram, RefusesASessionsTerminalAsItsTty) {
  Terminal terminal;
  termios2 before = terminal.Settings();
  ASSERT_NE(before.c_lflag & ECHO, 0u) << "a terminal echoes what is typed";
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(done[1]);
    // A session of its own, with the pty as its terminal, like a login's.
    if (setsid() < 0 || ioctl(terminal.slave(), TIOCSCTTY, 0) != 0) _exit(100);
    auto [code, output] = RunSim("--tty /dev/tty");
    char answer[2] = {static_cast<char>(code),
                      output.find(kSessionTerminalReason) != std::string::npos ? 'y' : 'n'};
    if (write(ready[1], answer, sizeof answer) != sizeof answer) _exit(101);
    if (read(done[0], answer, 1) < 0) _exit(102);  // until the test is done
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char answer[2] = {};
  ASSERT_EQ(read(ready[0], answer, sizeof answer), 2);
  EXPECT_EQ(answer[0], 2) << "--tty /dev/tty in its own session";
  EXPECT_EQ(answer[1], 'y') << "--tty /dev/tty in its own session";

  auto [code, output] = RunSim("--tty " + terminal.path());
  EXPECT_EQ(code, 2);
  EXPECT_NE(output.find("halvex-sim: cannot serve " + terminal.path() + ": " +
                        kSessionTerminalReason + "\n"),
            std::string::npos)
      << output;
  EXPECT_TRUE(SameSettings(terminal.Settings(), before));
  EXPECT_EQ(terminal.Shown(), "");

  close(done[1]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(ready[0]);
}

// A tty served (here a pty no session has as its terminal) is raw while the
// unit is served on it and gets its settings back however the program ends.
TEST(SimProgram, GivesATtyItServedItsSettingsBack) {
  struct Ending {
    const char* name;
    int signal;  // 0: its --timeout of one second
  };
  for (Ending ending : {Ending{"its timeout", 0}, Ending{"SIGTERM", SIGTERM},
                        Ending{"SIGINT", SIGINT}, Ending{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(ending.name);
    Terminal tty;
    termios2 before = tty.Settings();
    halvex::testing::Child sim(HALVEX_SIM_PROGRAM,
                               {"--tty", tty.path(), "--timeout", ending.signal ? "60" : "1"},
                               ::testing::TempDir());
    ASSERT_NE(sim.WaitForOutput("port: " + tty.path() + "\n", std::chrono::seconds(30)),
              std::string::npos)
        << sim.err();
    EXPECT_EQ(tty.Settings().c_lflag, 0u) << "raw while served";
    if (ending.signal) sim.Signal(ending.signal);
    EXPECT_EQ(sim.Wait(std::chrono::seconds(30)), 1) << sim.err();
    EXPECT_TRUE(SameSettings(tty.Settings(), before));
  }
}

}  // namespace
}  // namespace halvex::sim
