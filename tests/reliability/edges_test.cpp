// Bad input at the edges, in virtual time: a current directory longer than
// any buffer, a log file that cannot be written, a device that goes away in
// the middle of a run. Each run ends with one clear message and keeps every
// status line it gave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/reliability/rig.h"
#include "tests/reliability/run_checks.h"

namespace halvex::reliability {
namespace {

namespace fs = std::filesystem;

std::string AllStatus(const RecordingHost& host) {
  std::string all;
  for (const std::string& text : host.StatusTexts()) all += text;
  return all;
}

// A chain of directories, each name `width` characters, `depth` deep, made
// and entered one step at a time (the whole path may be longer than the
// system lets a path be); the current one for its lifetime, then removed
// the same way.
class DeepDir {
 public:
  DeepDir(size_t depth, size_t width) : name_(width, 'd') {
    for (size_t i = 0; i < depth; ++i) {
      if (mkdir(name_.c_str(), 0755) != 0 || chdir(name_.c_str()) != 0) break;
      ++depth_;
    }
  }
  ~DeepDir() {
    unlink("solvaro_update.log");
    for (; depth_ > 0; --depth_) {
      if (chdir("..") != 0) return;
      rmdir(name_.c_str());
    }
  }
  DeepDir(const DeepDir&) = delete;
  DeepDir& operator=(const DeepDir&) = delete;
  size_t depth() const { return depth_; }
  size_t PathLength(size_t base) const { return base + depth_ * (name_.size() + 1); }

 private:
  std::string name_;
  size_t depth_ = 0;
};

std::string ReadHere(const char* name) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return "(no file)";
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

TEST(Edges, ARunFromADirectoryDeeperThanAnyBufferWritesItsLogThere) {
  CurrentScratchDir base;
  // Beyond the 80 characters of the classic buffer, and beyond the 4096 of a
  // path on Linux.
  for (size_t depth : {2u, 30u}) {
    SCOPED_TRACE(depth);
    DeepDir deep(depth, 200);
    ASSERT_EQ(deep.depth(), depth);
    Rig rig(sim::Preset("other-model"));
    CheckingHost host(rig.tap(), kMethodAuto);
    RunOutcome outcome = RunUpdate(host, rig.port_name(), 115200, rig.surroundings());
    host.CloseLog();
    EXPECT_EQ(outcome, RunOutcome::kRefused);
    EXPECT_EQ(ReadHere("solvaro_update.log"), AllStatus(host))
        << "in a directory of " << deep.PathLength(base.path().string().size()) << " characters";
    EXPECT_TRUE(CheckRun(host, outcome, ReadHere("solvaro_update.log")).empty());
  }
}

// Without a log the run goes on to its end, every status line on the status
// line, and says why it has none. A link planted in the log's place (where a
// user may run the updater with sudo) never makes the run write through it.
TEST(Edges, ALogThatCannotBeWrittenLeavesTheRunAsItWas) {
  struct Case {
    const char* name;
    void (*prepare)();
    const char* why;  // the end of what the host is told
  };
  const Case cases[] = {
      {"a directory in the log's place", [] { fs::create_directory("solvaro_update.log"); },
       "solvaro_update.log: it is not a regular file"},
      {"a symbolic link to another file",
       [] { fs::create_symlink("precious.txt", "solvaro_update.log"); },
       "solvaro_update.log: it is a symbolic link, which is never followed"},
      {"a symbolic link to /dev/full",
       [] { fs::create_symlink("/dev/full", "solvaro_update.log"); },
       "solvaro_update.log: it is a symbolic link, which is never followed"},
      {"a FIFO without a reader", [] { mkfifo("solvaro_update.log", 0644); },
       "solvaro_update.log: it is not a regular file"},
      {"a read-only directory",
       [] { fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec); },
       "solvaro_update.log: Permission denied"},
  };
  constexpr char kPrecious[] = "a file the user cares about\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "a read-only directory" && geteuid() == 0) {
      continue;  // root writes into read-only directories
    }
    CurrentScratchDir dir;
    { std::ofstream("precious.txt") << kPrecious; }
    c.prepare();
    Rig rig(sim::Preset("current-unit"));
    CheckingHost host(rig.tap(), kMethodAuto);
    RunOutcome outcome = RunUpdate(host, rig.port_name(), 115200, rig.surroundings());
    host.CloseLog();
    fs::permissions(".", fs::perms::owner_all);
    EXPECT_EQ(outcome, RunOutcome::kSuccess);
    EXPECT_TRUE(host.log_unavailable().starts_with("cannot create /")) << host.log_unavailable();
    EXPECT_TRUE(host.log_unavailable().ends_with(c.why)) << host.log_unavailable();
    EXPECT_EQ(ReadHere("precious.txt"), kPrecious);
    std::vector<std::string> shown = host.StatusTexts();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "Status: Connect to Solvaro Video Processor...\n");
    EXPECT_EQ(shown.back(), "Status: Total update complete.\n");
    EXPECT_EQ(host.status_line(), "Status: Total update complete.\n");
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes().front().text, "Update successfully complete!");
    EXPECT_TRUE(CheckDelivered(rig.unit().Report(), false).empty());
  }
}

// A log whose every write fails (a full disk) leaves the run as it was.
TEST(Edges, ALogOnAFullDiskLeavesTheRunAsItWas) {
  CurrentScratchDir dir;
  Rig rig(sim::Preset("current-unit"));
  class FullDiskHost : public CheckingHost {
   public:
    using CheckingHost::CheckingHost;
    void SetLogFile(std::FILE* log) override {
      if (log) std::fclose(log);
      CheckingHost::SetLogFile(std::fopen("/dev/full", "w"));
    }
  } host(rig.tap(), kMethodAuto);
  RunOutcome outcome = RunUpdate(host, rig.port_name(), 115200, rig.surroundings());
  host.CloseLog();
  EXPECT_EQ(outcome, RunOutcome::kSuccess);
  EXPECT_EQ(host.status_line(), "Status: Total update complete.\n");
  ASSERT_EQ(host.Boxes().size(), 1u);
  EXPECT_EQ(host.Boxes().front().text, "Update successfully complete!");
  EXPECT_TRUE(CheckDelivered(rig.unit().Report(), false).empty());
}

// The log is made afresh, 0644 whatever the umask, and an earlier log is
// replaced, never written into: a file with another name for it (a copy the
// user kept, or another file hard-linked there) keeps its content.
TEST(Edges, TheLogIsMadeReadableByAllWhateverTheUmask) {
  CurrentScratchDir dir;
  constexpr char kEarlier[] = "an earlier run's log, longer than this run's\n";
  { std::ofstream("solvaro_update.log") << kEarlier; }
  fs::permissions("solvaro_update.log", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_hard_link("solvaro_update.log", "kept.log");
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "an earlier log" : "no earlier log");
    if (!existing) fs::remove("solvaro_update.log");
    mode_t umask_before = umask(077);
    Rig rig(sim::Preset("other-model"));
    CheckingHost host(rig.tap(), kMethodAuto);
    RunOutcome outcome = RunUpdate(host, rig.port_name(), 115200, rig.surroundings());
    host.CloseLog();
    umask(umask_before);
    EXPECT_EQ(outcome, RunOutcome::kRefused);
    EXPECT_EQ(host.log_unavailable(), "");
    EXPECT_EQ(ReadHere("solvaro_update.log"), AllStatus(host));
    struct stat info {};
    ASSERT_EQ(stat("solvaro_update.log", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(ReadHere("kept.log"), kEarlier);
    EXPECT_EQ(fs::hard_link_count("kept.log"), 1u);
  }
}

// The adapter pulled out: from a point on, nothing moves on the line and the
// port cannot be opened again. The run ends through the exit of the step it
// was in, with its message, and its log holds every line it gave.
TEST(Edges, ADeviceThatGoesAwayEndsTheRunWithItsStepsMessage) {
  struct Case {
    const char* name;
    const char* after;  // the device goes away once this status line is given
    RunOutcome outcome;
    const char* last_line;  // "" for an exit without one
    const char* box;
  };
  const Case cases[] = {
      {"while the speed changes", "Status: Set communication speed...\n",
       RunOutcome::kConnectionFailed, "Status: Cannot open \\\\.\\COM1: no such device\n",
       "Cannot connect to Solvaro Video Processor at current baud rate. Please lower the "
       "connection speed and try again."},
      {"while it is identified", "Status: Checking firmware version...\n", RunOutcome::kRefused,
       "Status: Unknown device id(0). SW Rev:000000 Serial: 0\n",
       "Unknown device. Update cannot be made."},
      {"while section 0 is erased", "Status: Erasing sector 88 to 91\n", RunOutcome::kEraseFailed,
       "Status: erase failed.\n", "Erase check failed"},
      {"while section 0 is written", "   Start downloading at addr:0xb00000\n",
       RunOutcome::kDownloadFailed, "Status: Download failed. Please retry\n",
       "Download failed. Please lower the communication speed and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentScratchDir dir;
    Rig rig(sim::Preset("current-unit"));
    class UnpluggingHost : public CheckingHost {
     public:
      UnpluggingHost(WireTap& tap, std::string after)
          : CheckingHost(tap, kMethodAuto), after_(std::move(after)), tap_(tap) {}
      void Status(std::string_view text, int show) override {
        CheckingHost::Status(text, show);
        if (text == after_) tap_.UnplugAfter(tap_.written());
      }

     private:
      std::string after_;
      WireTap& tap_;
    } host(rig.tap(), c.after);
    RunOutcome outcome = RunUpdate(host, rig.port_name(), 115200, rig.surroundings());
    host.CloseLog();
    std::string log = ReadLogFile();
    EXPECT_EQ(outcome, c.outcome);
    std::vector<std::string> broken = CheckRun(host, outcome, log);
    EXPECT_TRUE(broken.empty()) << broken.front();
    EXPECT_TRUE(log.ends_with(c.last_line)) << log;
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes().front().text, c.box);
  }
}

}  // namespace
}  // namespace halvex::reliability
