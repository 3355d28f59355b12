// halvex-update as a user or a script meets it, started as a program: its
// command line and exit codes, the ports it lists, and what it prints of a
// run, against pseudo-terminals on which no unit answers.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "tests/common/pty.h"
#include "tests/ui_console/child.h"
#include "tests/ui_console/json_lines.h"
#include "tests/ui_console/scratch_dir.h"

namespace halvex::console {
namespace {

namespace fs = std::filesystem;
using ::halvex::testing::Finished;
using ::halvex::testing::JsonLines;
using ::halvex::testing::ReadFile;
using ::halvex::testing::RunProgram;
using ::halvex::testing::ScratchDir;
using ::halvex::testing::SplitSummary;
using ::halvex::testing::Summed;
using json = nlohmann::json;

constexpr char kProgram[] = HALVEX_UPDATE;
constexpr char kLog[] = "solvaro_update.log";

constexpr char kConnectFailedBox[] =
    "Failed to connect to Solvaro Video Processor. Please check all settings and make sure the "
    "unit is on, then try again. If you repeatedly get this message, try UNPLUG the POWER ADAPTER "
    "to the unit and then PLUG the POWER ADAPTER back to the unit, and immediately run this "
    "program and click on the Start button within 10 SECONDS, while the unit is still in "
    "\"booting\" mode. If it still fails, please contact Solvaro for repair and/or services.";

// A pty on which nothing answers: the master side stays with the test and
// shows what was sent to the "unit".
using SilentLine = testing::Pty;

// What tells a unit's files apart: "pts-3" for /dev/pts/3.
std::string PortTag(const std::string& pty) {
  return "pts-" + fs::path(pty).filename().string();
}

constexpr char kConnectAdvice[] =
    "On the console: unplug the unit's power adapter, plug it back in and at once run "
    "halvex-update again, within 10 seconds, while the unit is still booting.\n";

class CliTest : public ::testing::Test {
 protected:
  Finished Run(const std::vector<std::string>& args) {
    return RunProgram(kProgram, args, dir_.path().string());
  }
  std::string Log() const { return ReadFile(dir_.path() / "solvaro_update.log"); }
  bool LogExists() const { return fs::exists(dir_.path() / "solvaro_update.log"); }

  ScratchDir dir_{"halvex-cli"};
};

struct BadInput {
  const char* name;
  std::vector<std::string> args;  // "PTY" stands for the silent line's path
  int code;
  const char* message;  // part of what stderr says
};

TEST_F(CliTest, BadInputGetsAClearErrorAndItsExitCodeAndTouchesNothing) {
  SilentLine line;
  SilentLine busy;
  CSerialPort holder;  // another program that holds the busy line
  ASSERT_EQ(holder.Open(busy.path().c_str(), 9600, 0), kOpenOk);

  const std::vector<BadInput> cases = {
      {"unknown speed",
       {"--port", "PTY", "--speed", "9600"},
       2,
       "--speed: 9600 is not a line speed of the unit; use 230K, 115K, 57.6K or 14.4K (230400, "
       "115200, 57600 or 14400 baud)"},
      {"speed not a number", {"--port", "PTY", "--speed", "fast"}, 2, "--speed: fast is not"},
      {"unknown method",
       {"--port", "PTY", "--method", "quick"},
       2,
       "--method: quick is not a method; use auto or force"},
      {"missing port", {}, 2, "no port given: name the unit's port with --port PORT"},
      {"COM beyond the dialog's", {"--port", "COM17"}, 2, "COM17 is not one of COM1 to COM16"},
      {"port and simulation",
       {"--port", "PTY", "--simulate"},
       2,
       "--port and --simulate exclude each other"},
      {"port list and identification",
       {"--list-ports", "--identify"},
       2,
       "--list-ports and --identify exclude each other"},
      {"identification and check",
       {"--port", "PTY", "--identify", "--verify"},
       2,
       "--identify and --verify exclude each other"},
      {"a check of several units",
       {"--simulate", "--units", "2", "--verify"},
       2,
       "--verify takes one unit: one --port, or --simulate without --units"},
      {"unknown preset",
       {"--simulate", "no-such-unit"},
       2,
       "--simulate: no preset named 'no-such-unit'; the presets are: current-unit"},
      {"unknown option", {"--port", "PTY", "--baud", "115200"}, 2, "--baud"},
      {"trace file not creatable",
       {"--port", "PTY", "--trace", "no/such/dir/trace.txt", "--allow-test-images"},
       2,
       "--trace: cannot create no/such/dir/trace.txt: No such file or directory"},
      {"nonexistent port",
       {"--port", "/dev/ttyNoSuchPort", "--allow-test-images"},
       3,
       "cannot open the port /dev/ttyNoSuchPort: no such device; --list-ports shows the ports "
       "present"},
      {"nonexistent port without /dev/",
       {"--port", "ttyNoSuchPort", "--allow-test-images"},
       3,
       "cannot open the port ttyNoSuchPort: no such device; --list-ports shows the ports present"},
      {"port in use",
       {"--port", busy.path(), "--allow-test-images"},
       3,
       "in use by another program"},
      {"test images to a port without the user's word",
       {"--port", "PTY", "--trace", "trace.txt"},
       2,
       "this build carries test images, not the unit's firmware"},
      {"the same port twice",
       {"--port", "PTY", "--port", "PTY"},
       2,
       "name the same device; give each unit's port once"},
      {"the same device by a second name",
       {"--port", "PTY", "--port", "/dev/../PTY"},
       2,
       "name the same device"},
      {"two values for one --port", {"--port", "PTY", "/dev/ttyS0"}, 2, "not expected: /dev/ttyS0"},
      {"a missing port among good ones",
       {"--port", "PTY", "--port", "/dev/ttyNoSuchPort", "--allow-test-images"},
       3,
       "cannot open the port /dev/ttyNoSuchPort: no such device"},
      {"units without simulation",
       {"--port", "PTY", "--units", "2"},
       2,
       "--units takes --simulate"},
  };
  for (const BadInput& input : cases) {
    SCOPED_TRACE(input.name);
    std::vector<std::string> args = input.args;
    for (std::string& arg : args) {
      if (arg == "PTY") arg = line.path();
      if (arg == "/dev/../PTY") arg = "/dev/.." + line.path();
    }
    Finished run = Run(args);
    EXPECT_EQ(run.code, input.code);
    EXPECT_NE(run.err.find(input.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "no log, no trace";
    EXPECT_EQ(line.Received(), "");
    EXPECT_EQ(busy.Received(), "");
    EXPECT_FALSE(fs::exists(dir_.path() / "trace.txt"));
  }
}

// The trace is written only by a run that starts, and never through a link
// or into something that is not a regular file.
TEST_F(CliTest, TheTraceIsNeverWrittenThroughALinkNorMadeForARunThatDoesNotStart) {
  SilentLine line;
  constexpr char kPrecious[] = "a file the user cares about\n";
  fs::path precious = dir_.path() / "precious.txt", trace = dir_.path() / "trace.txt";
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& trace, const fs::path& precious);
    const char* why;
  };
  const Case cases[] = {
      {"a symbolic link", [](const fs::path& t, const fs::path& p) { fs::create_symlink(p, t); },
       "it is a symbolic link, which is never followed"},
      {"a FIFO", [](const fs::path& t, const fs::path&) { mkfifo(t.c_str(), 0644); },
       "it is not a regular file"},
      {"a directory", [](const fs::path& t, const fs::path&) { fs::create_directory(t); },
       "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(precious) << kPrecious; }
    c.prepare(trace, precious);
    Finished run = Run({"--port", line.path(), "--trace", trace.string(), "--allow-test-images"});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("--trace: cannot create " + trace.string() + ": " + c.why),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(precious), kPrecious);
    EXPECT_EQ(line.Received(), "");
    EXPECT_FALSE(LogExists());
    fs::remove(trace);
  }

  Finished refused =
      Run({"--port", "/dev/ttyNoSuchPort", "--trace", trace.string(), "--allow-test-images"});
  EXPECT_EQ(refused.code, 3);
  EXPECT_FALSE(fs::exists(trace));
}

// A trace is made afresh: a file that had its name, even one with other names
// (hard links), is replaced and never written into.
TEST_F(CliTest, AnEarlierTraceIsReplacedNeverWrittenInto) {
  SilentLine line;
  constexpr char kPrecious[] = "a file the user cares about\n";
  fs::path precious = dir_.path() / "precious.txt", trace = dir_.path() / "trace.txt";
  { std::ofstream(precious) << kPrecious; }
  fs::create_hard_link(precious, trace);
  Finished run = Run({"--port", line.path(), "--trace", trace.string(), "--allow-test-images"});
  EXPECT_EQ(run.code, 10) << run.err;
  EXPECT_EQ(ReadFile(precious), kPrecious);
  EXPECT_EQ(fs::hard_link_count(precious), 1u);
  EXPECT_NE(ReadFile(trace).find(" open " + line.path() + "\n"), std::string::npos)
      << ReadFile(trace);
}

// Every name in the directory, with a file's contents or a link's target.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = ReadFile(entry.path());
    } else {
      entries[name] = "not a file";
    }
  }
  return entries;
}

// A trace into the log would mix the two in one file: refused however the
// log is named, before anything is made or sent.
TEST_F(CliTest, ATraceThatIsALogByAnyNameIsRefusedBeforeAnythingIsMade) {
  SilentLine line, other;
  const fs::path dir = dir_.path();
  const std::string line_log = "solvaro_update-" + PortTag(line.path()) + ".log";
  const std::string other_trace = "trace-" + PortTag(other.path()) + ".txt";
  { std::ofstream(dir / "solvaro_update.log") << "the last run's log\n"; }
  { std::ofstream(dir / line_log) << "a unit's last log\n"; }
  fs::create_directory_symlink(dir, dir / "here");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string named;  // the trace as the refusal names it
    std::string log;    // the log it names
    std::string link;   // made a hard link to that log for the case, when given
  };
  const std::vector<Case> cases = {
      {"by its name", {"--trace", "solvaro_update.log"}, "solvaro_update.log", kLog, ""},
      {"through ./", {"--trace", "./solvaro_update.log"}, "./solvaro_update.log", kLog, ""},
      {"by its absolute path",
       {"--trace", (dir / "solvaro_update.log").string()},
       (dir / "solvaro_update.log").string(),
       kLog,
       ""},
      {"through a linked folder",
       {"--trace", "here/solvaro_update.log"},
       "here/solvaro_update.log",
       kLog,
       ""},
      {"as a hard link", {"--trace", "notes.txt"}, "notes.txt", kLog, "notes.txt"},
      {"as every unit's log",
       {"--port", other.path(), "--trace", "solvaro_update.log"},
       line_log,
       line_log,
       ""},
      {"as a hard link to another unit's log",
       {"--port", other.path(), "--trace", "trace.txt"},
       other_trace,
       line_log,
       other_trace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.link.empty()) fs::create_hard_link(dir / c.log, dir / c.link);
    const std::map<std::string, std::string> before = Snapshot(dir);
    std::vector<std::string> args = {"--port", line.path(), "--allow-test-images"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Finished run = Run(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("halvex-update: --trace: " + c.named + " is the log " + c.log +
                           "; the trace needs a file of its own"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_EQ(line.Received(), "");
    EXPECT_EQ(other.Received(), "");
    if (!c.link.empty()) fs::remove(dir / c.link);
  }
  // Unaffected: another file, and a log's name in another folder.
  fs::create_directory(dir / "traces");
  Finished run =
      Run({"--port", line.path(), "--allow-test-images", "--trace", "traces/solvaro_update.log"});
  EXPECT_EQ(run.code, 10) << run.err;
  EXPECT_NE(ReadFile(dir / "traces" / "solvaro_update.log").find("open " + line.path()),
            std::string::npos);
}

// A run of several units refused by any check (a trace that cannot be made,
// a port that cannot be opened) leaves every file as it was, the units'
// earlier traces included.
TEST_F(CliTest, ARefusedRunOfSeveralUnitsLeavesEveryFileAsItWas) {
  SilentLine first, second;
  const fs::path dir = dir_.path();
  const std::string first_trace = "trace-" + PortTag(first.path()) + ".txt";
  const std::string second_trace = "trace-" + PortTag(second.path()) + ".txt";
  struct Case {
    const char* name;
    std::function<void()> prepare;  // what stands in the way
    std::string second_port;
    int code;
  };
  const std::vector<Case> cases = {
      {"the second trace a symbolic link",
       [&] { fs::create_symlink("precious.txt", dir / second_trace); }, second.path(), 2},
      {"the second trace a directory", [&] { fs::create_directory(dir / second_trace); },
       second.path(), 2},
      {"the second port missing", [] {}, "/dev/ttyNoSuchPort", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) fs::remove_all(entry);
    { std::ofstream(dir / "precious.txt") << "precious\n"; }
    { std::ofstream(dir / first_trace) << "the first unit's last trace\n"; }
    c.prepare();
    const std::map<std::string, std::string> before = Snapshot(dir);
    Finished run = Run({"--port", first.path(), "--port", c.second_port, "--trace", "trace.txt",
                        "--allow-test-images"});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_EQ(first.Received(), "");
    EXPECT_EQ(second.Received(), "");
  }
}

// A log that cannot be had is said, and the run goes on without it.
TEST_F(CliTest, ARunWithoutItsLogSaysWhy) {
  SilentLine line;
  fs::path precious = dir_.path() / "precious.txt";
  { std::ofstream(precious) << "untouched\n"; }
  fs::create_symlink(precious, dir_.path() / "solvaro_update.log");
  Finished run = Run({"--port", line.path(), "--allow-test-images"});
  EXPECT_EQ(run.code, 10);
  const std::string why = "cannot create " + (dir_.path() / "solvaro_update.log").string() +
                          ": it is a symbolic link, which is never followed";
  Summed out = SplitSummary(run.out);
  EXPECT_EQ(out.lines, "No log for this run: " + why +
                           "\n"
                           "Status: Connect to Solvaro Video Processor...\nerror: " +
                           std::string(kConnectFailedBox) + "\n" + kConnectAdvice);
  EXPECT_EQ(out.summary,
            "Outcome: connection failed (exit code 10)\n"
            "Unit:    not identified\n"
            "Written: nothing\n"
            "Log:     none: " +
                why + "\n");
  EXPECT_EQ(ReadFile(precious), "untouched\n");
}

// A history that cannot be kept (a link at its name) is said once for all
// units and changes no unit's outcome; the link's target is never written.
TEST_F(CliTest, AServiceRecordThatCannotBeKeptIsSaidOnceAndChangesNoOutcome) {
  SilentLine first, second;
  fs::path precious = dir_.path() / "precious.txt";
  { std::ofstream(precious) << "untouched\n"; }
  fs::create_symlink(precious, dir_.path() / "history.jsonl");
  Finished run = Run({"--port", first.path(), "--port", second.path(), "--allow-test-images",
                      "--history-file", "history.jsonl"});
  EXPECT_EQ(run.code, 10);
  const std::string said =
      "halvex-update: the service record was not kept in history.jsonl: it is a symbolic link, "
      "which is never followed; the outcome stands\n";
  const size_t at = run.err.find(said);
  EXPECT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(said, at + 1), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(precious), "untouched\n");
}

// --history: the records as a table, oldest first, a damaged line passed
// over by number; --serial one unit's; --json the records themselves.
TEST_F(CliTest, HistoryShowsTheRecordsOldestFirstAndPassesOverADamagedLine) {
  const std::string updated =
      R"({"run":"update","ended":"2026-12-13T09:00:41Z","port":"/dev/ttyUSB0",)"
      R"("unit":{"serial":4660,"revision":"041519"},"updater_revision":"042019",)"
      R"("written":["FPGA","section 0"],"outcome":"success","exit_code":0})";
  const std::string silent =
      R"({"run":"identify","ended":"2026-12-13T09:05:02Z","port":"/dev/ttyUSB1","unit":null,)"
      R"("written":[],"outcome":"connection_failed","exit_code":10})";
  {
    std::ofstream(dir_.path() / "history.jsonl") << updated << "\n{\"run\":\"upd\n"
                                                 << silent << "\n";
  }

  Finished table = Run({"--history", "--history-file", "history.jsonl"});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out,
            "ENDED (UTC)       SERIAL  RUN       PORT          REVISION          WRITTEN          "
            "OUTCOME\n"
            "2026-12-13 09:00  4660    update    /dev/ttyUSB0  041519 -> 042019  FPGA, section 0  "
            "success\n"
            "2026-12-13 09:05  -       identify  /dev/ttyUSB1  -                 -                "
            "connection failed (exit code 10)\n");
  EXPECT_EQ(table.err, "halvex-update: history.jsonl: line 2 is not a record; passed over\n");

  Finished one =
      Run({"--history", "--history-file", "history.jsonl", "--serial", "4660", "--json"});
  EXPECT_EQ(one.code, 0);
  std::vector<json> records = JsonLines(one.out);
  ASSERT_EQ(records.size(), 1u) << one.out;
  EXPECT_EQ(records[0], json::parse(updated));

  Finished none = Run({"--history", "--history-file", "history.jsonl", "--serial", "1"});
  EXPECT_EQ(none.out, "No service records of serial 1 in history.jsonl.\n");
  Finished alone = Run({"--serial", "4660"});
  EXPECT_EQ(alone.code, 2);
  EXPECT_NE(alone.err.find("--serial takes --history"), std::string::npos) << alone.err;
}

TEST_F(CliTest, ArgumentErrorsEndTheJsonOutputWithTheirOutcome) {
  Finished run = Run({"--json", "--speed", "12"});
  EXPECT_EQ(run.code, 2);
  std::vector<json> events = JsonLines(run.out);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "error");
  EXPECT_EQ(events[1], json({{"event", "end"}, {"outcome", "bad_arguments"}, {"exit_code", 2}}));
}

TEST_F(CliTest, PermissionDeniedNamesTheGroupToJoin) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run the program as another user";
  }
  // The line's device belongs to the group dialout, as a serial port does;
  // nobody is not in it.
  SilentLine line;
  group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
  ASSERT_EQ(chown(line.path().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(line.path().c_str(), 0660), 0);
  Finished run = RunProgram("/usr/bin/setpriv",
                            {"--reuid=nobody", "--regid=nogroup", "--clear-groups", kProgram,
                             "--port", line.path(), "--allow-test-images"},
                            "/");
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find("cannot open the port " + line.path() +
                         ": permission denied: add your user to the group 'dialout'"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(line.Received(), "");
}

// A program that holds the port without any lock (here, this test) would
// take the unit's answers: the updater names it and sends nothing.
TEST_F(CliTest, APortAnotherProgramHoldsWithoutALockIsRefusedNamingIt) {
  SilentLine line;
  int held = open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  std::string name = ReadFile("/proc/self/comm");
  name.pop_back();  // its newline
  Finished run = Run({"--port", line.path(), "--allow-test-images"});
  close(held);
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err, "halvex-update: cannot open the port " + line.path() +
                         ": in use by another program: " + name + " (pid " +
                         std::to_string(getpid()) + ")\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(line.Received(), "");
  EXPECT_TRUE(fs::is_empty(dir_.path())) << "no log";
}

TEST_F(CliTest, VersionShowsTheUpdaterRevisionAndTheImagesAndHelpTheExitCodes) {
  Finished version = Run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out,
            "halvex-update 1.0.0.1, updater revision 042019\nimages: test images, not firmware\n");

  Finished help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* part :
       {"--port", "--speed", "--method", "--list-ports", "--trace", "--json", "--simulate",
        "--allow-test-images", "--verify", "Examples:", "Exit codes:",
        "  17   --verify: the unit's firmware differs from this release",
        "  130  stopped by a second"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
}

// Lists the ports while this program bears `name`, as the simulator's
// process would: a pty's holder is known by its program's name.
Finished ListPortsNamedAs(const std::string& name, const std::vector<std::string>& args,
                          const std::string& dir) {
  std::array<char, 17> own_name{};
  prctl(PR_GET_NAME, own_name.data());
  prctl(PR_SET_NAME, name.c_str());
  Finished run = RunProgram(kProgram, args, dir);
  prctl(PR_SET_NAME, own_name.data());
  return run;
}

// A simulated unit's pty is listed, after every real port; another program's
// pty (a terminal's, an editor's) is not.
TEST_F(CliTest, ListPortsShowsSimulatedUnitsLastAndNoOtherProgramsPseudoTerminals) {
  SilentLine line;  // held by this test program
  Finished other = Run({"--list-ports"});
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(other.out.find(line.path()), std::string::npos) << other.out;

  Finished run = ListPortsNamedAs("halvex-sim", {"--list-ports"}, dir_.path().string());
  EXPECT_EQ(run.code, 0);
  const std::string listed =
      line.path() + "  simulated unit of halvex-sim (pid " + std::to_string(getpid()) + ")\n";
  EXPECT_NE(run.out.find(listed), std::string::npos) << run.out;
  // Real ports come first.
  EXPECT_EQ(run.out.find("/dev/tty", run.out.find(listed)), std::string::npos) << run.out;

  Finished listed_json =
      ListPortsNamedAs("halvex-sim", {"--list-ports", "--json"}, dir_.path().string());
  EXPECT_EQ(listed_json.code, 0);
  std::vector<json> events = JsonLines(listed_json.out);
  ASSERT_FALSE(events.empty());
  // The ports, then the end, as every use of --json ends.
  EXPECT_EQ(events.back(), json({{"event", "end"}, {"outcome", "success"}, {"exit_code", 0}}));
  events.pop_back();
  bool found = false;
  for (const json& port : events) {
    EXPECT_EQ(port["event"], "port");
    EXPECT_TRUE(port["description"].is_string());
    if (port["path"] == line.path()) {
      found = true;
      EXPECT_EQ(port["kind"], "simulated");
      EXPECT_EQ(port["unavailable"], nullptr);
    }
  }
  EXPECT_TRUE(found) << listed_json.out;
}

// The name of the program that holds a pty is anybody's choice: a program
// that is no simulator is not listed, whatever it calls itself, and nothing
// of its name reaches the terminal.
TEST_F(CliTest, ListPortsLeavesOutProgramsOfAnyOtherName) {
  SilentLine line;
  Finished run = ListPortsNamedAs("\x1b[2J\x1b]0;x\x07", {"--list-ports"}, dir_.path().string());
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.find(line.path()), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find('\x07'), std::string::npos);
}

// A port the user may not open is listed with the reason, so that the user
// learns it before choosing it.
TEST_F(CliTest, ListPortsMarksAPortTheUserCannotOpen) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to list as another user";
  }
  Finished as_nobody = RunProgram(
      "/usr/bin/setpriv",
      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", kProgram, "--list-ports"}, "/");
  EXPECT_EQ(as_nobody.code, 0);
  // A real port that only its owner and group may open.
  std::string closed;
  for (std::string candidate : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}) {
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && (info.st_mode & (S_IROTH | S_IWOTH)) == 0 &&
        as_nobody.out.find(candidate + "  ") != std::string::npos) {
      closed = candidate;
      break;
    }
  }
  if (closed.empty()) GTEST_SKIP() << "no real port closed to others here: " << as_nobody.out;
  // The line after the port's says why.
  const size_t next = as_nobody.out.find('\n', as_nobody.out.find(closed + "  ")) + 1;
  std::string mark = as_nobody.out.substr(next, as_nobody.out.find('\n', next) - next);
  mark.erase(0, mark.find_first_not_of(' '));
  EXPECT_TRUE(mark.starts_with("cannot be opened by you: permission denied: ")) << as_nobody.out;
}

// A run on a line where nothing answers ends at the first 'e': a short run
// that shows each output style whole.
TEST_F(CliTest, JsonEventsOfARunParseAndEndWithTheBoxAndTheOutcome) {
  SilentLine line;
  Finished run = Run({"--port", line.path(), "--json", "--speed", "57600", "--allow-test-images"});
  EXPECT_EQ(run.code, 10);
  // The failure's message on stderr too, for a script that reads only that.
  EXPECT_EQ(run.err, "halvex-update: " + std::string(kConnectFailedBox) + "\n");
  std::vector<json> events = JsonLines(run.out);
  ASSERT_EQ(events.size(), 3u) << run.out;
  EXPECT_EQ(events[0], json({{"event", "status"},
                             {"text", "Status: Connect to Solvaro Video Processor...\n"},
                             {"show", 1}}));
  EXPECT_EQ(events[1], json({{"event", "box"}, {"style", "error"}, {"text", kConnectFailedBox}}));
  EXPECT_EQ(events[2],
            json({{"event", "end"}, {"outcome", "connection_failed"}, {"exit_code", 10}}));
  EXPECT_EQ(Log(), "Status: Connect to Solvaro Video Processor...\n");
  EXPECT_EQ(line.Received(), "F2276e");
}

// The box once on stdout with the console's own words after it, then the
// summary with the log's absolute path; the box again on stderr for a script
// that reads only that (a terminal that both share shows it once).
TEST_F(CliTest, OutputToAPipeIsPlainLinesEndingWithTheSummary) {
  SilentLine line;
  Finished run = Run({"--port", line.path(), "--allow-test-images"});
  EXPECT_EQ(run.code, 10);
  Summed out = SplitSummary(run.out);
  EXPECT_EQ(out.lines, "Status: Connect to Solvaro Video Processor...\nerror: " +
                           std::string(kConnectFailedBox) + "\n" + kConnectAdvice);
  EXPECT_EQ(out.summary,
            "Outcome: connection failed (exit code 10)\n"
            "Unit:    not identified\n"
            "Written: nothing\n"
            "Log:     " +
                (fs::canonical(dir_.path()) / "solvaro_update.log").string() + "\n");
  EXPECT_EQ(run.err, "halvex-update: " + std::string(kConnectFailedBox) + "\n");
  EXPECT_EQ(Log(), "Status: Connect to Solvaro Video Processor...\n");
}

// Several units on lines where nothing answers: each run ends on its own, with
// its own log and trace, and the output tells the units apart.
TEST_F(CliTest, SeveralPortsGiveEachUnitItsLogTraceAndLinesAndEndWithASummary) {
  SilentLine first, second;
  const std::string first_name = PortTag(first.path());
  const std::string second_name = PortTag(second.path());
  Finished run = Run({"--port", first.path(), "--port", second.path(), "--trace", "trace.txt",
                      "--allow-test-images"});
  EXPECT_EQ(run.code, 10);
  for (const auto& [line, name] : {std::pair{&first, first_name}, {&second, second_name}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(line->Received(), "F2276e");
    EXPECT_EQ(ReadFile(dir_.path() / ("solvaro_update-" + name + ".log")),
              "Status: Connect to Solvaro Video Processor...\n");
    std::string trace = ReadFile(dir_.path() / ("trace-" + name + ".txt"));
    EXPECT_NE(trace.find("open " + line->path() + "\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(name == first_name ? second.path() : first.path()), std::string::npos);
    const std::string& port = line->path();
    EXPECT_NE(run.out.find(port + ": Status: Connect to Solvaro Video Processor...\n"),
              std::string::npos);
    EXPECT_NE(run.out.find(port + ": error: Failed to connect"), std::string::npos);
    // For a script that reads only stderr, as a single run's.
    EXPECT_NE(run.err.find("halvex-update: " + port + ": Failed to connect"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find(port + "  connection_failed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("solvaro_update-" + name + ".log\n"), std::string::npos);
  }
  EXPECT_FALSE(LogExists());
  EXPECT_FALSE(fs::exists(dir_.path() / "trace.txt"));

  Finished json_run =
      Run({"--port", first.path(), "--port", second.path(), "--json", "--allow-test-images"});
  EXPECT_EQ(json_run.code, 10);
  std::vector<json> events = JsonLines(json_run.out);
  ASSERT_FALSE(events.empty());
  int ends = 0;
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_TRUE(events[i]["port"] == first.path() || events[i]["port"] == second.path())
        << events[i];
    if (events[i]["event"] == "end") ++ends;
  }
  EXPECT_EQ(ends, 2);
  const json& summary = events.back();
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_EQ(summary["exit_code"], 10);
  ASSERT_EQ(summary["units"].size(), 2u);
  EXPECT_EQ(summary["units"][0]["port"], first.path());
  EXPECT_EQ(summary["units"][0]["outcome"], "connection_failed");
  EXPECT_EQ(summary["units"][1]["log"], "solvaro_update-" + second_name + ".log");
}

}  // namespace
}  // namespace halvex::console
