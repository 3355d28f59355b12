// The files a run makes, against a local attacker: a link that comes and goes
// under the log's name while the log is made, and a file planted under that
// name by another user in a shared folder. Neither is ever written into.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/log_file.h"
#include "tests/reliability/rig.h"

namespace halvex::reliability {
namespace {

namespace fs = std::filesystem;

constexpr char kLogName[] = "solvaro_update.log";
constexpr char kPrecious[] = "a file the user cares about\n";

// Everything `fd` gives from where it stands to its end.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What `folder` holds besides `expected`: a temporary file left behind.
std::string Leftovers(const fs::path& folder, const std::vector<std::string>& expected) {
  std::string left;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) left += name + " ";
  }
  return left;
}

// Another thread links and unlinks the precious file under the log's name as
// fast as it can while logs are made, 300 times, as a local attacker's loop
// would. Whichever state each log meets, the precious file keeps its content.
TEST(Files, ALinkThatComesAndGoesUnderTheLogsNameIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    int (*plant)(const char* target, const char* name);
  };
  for (const Case& c : {Case{"a hard link", link}, Case{"a symbolic link", symlink}}) {
    SCOPED_TRACE(c.name);
    CurrentScratchDir dir;
    { std::ofstream("precious.txt") << kPrecious; }
    std::atomic<bool> done{false};
    std::thread attacker([&] {
      while (!done) {
        c.plant("precious.txt", kLogName);
        unlink(kLogName);
      }
    });
    int made = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
      std::string why;
      if (std::FILE* log = OpenLogFile(kLogName, &why)) {
        std::fputs("Status: Connect to Solvaro Video Processor...\n", log);
        std::fclose(log);
        ++made;
      }
    }
    done = true;
    attacker.join();
    EXPECT_EQ(ReadFile("precious.txt"), kPrecious);
    EXPECT_GT(made, 0) << "no log was made while the name came free half of the time";
    EXPECT_EQ(Leftovers(".", {"precious.txt", kLogName}), "");
  }
}

// A 0666 file planted under the log's name by another user (nobody) in a
// sticky, world-writable folder such as /tmp. A user who may not replace it
// gets no log and is told why; root replaces it with a file of its own. The
// planted file keeps its content, owner and mode either way.
TEST(Files, AFilePlantedByAnotherUserInASharedFolderIsNeverWrittenInto) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a file as another user";
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kOtherUser = 65533;  // neither root nor nobody
  CurrentScratchDir dir;
  fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  fs::path log = shared / kLogName;
  { std::ofstream(log) << "planted\n"; }
  ASSERT_EQ(chown(log.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(log.c_str(), 0666), 0);
  // The planted file itself, whatever comes to its name.
  int planted = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(planted, 0);

  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(answer[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
      _exit(100);
    }
    std::string why;
    std::FILE* file = OpenForWriting(log, &why);
    std::string told = file ? "made" : why;
    _exit(write(answer[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0
                                                                                          : 101);
  }
  close(answer[1]);
  std::string told = ReadAll(answer[0]);
  close(answer[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(told, "it belongs to another user, and this folder lets only its owner replace it");
  EXPECT_EQ(Leftovers(shared, {kLogName}), "");
  struct stat info {};
  ASSERT_EQ(lstat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody) << "the name is still the planted file's";

  std::string why;
  std::FILE* file = OpenForWriting(log, &why);
  ASSERT_NE(file, nullptr) << why;
  std::fputs("Status: Connect to Solvaro Video Processor...\n", file);
  std::fclose(file);
  ASSERT_EQ(lstat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFile(log), "Status: Connect to Solvaro Video Processor...\n");
  EXPECT_EQ(Leftovers(shared, {kLogName}), "");

  EXPECT_EQ(ReadAll(planted), "planted\n");
  ASSERT_EQ(fstat(planted, &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  close(planted);
}

}  // namespace
}  // namespace halvex::reliability
