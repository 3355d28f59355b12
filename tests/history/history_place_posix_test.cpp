// Where the history is kept on Linux, and what is never written there: a
// link at its name, a file of another user's.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/safe_file.h"
#include "history/history_file.h"
#include "tests/common/scratch_dir.h"

namespace halvex {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope, and puts it back after.
class ScopedVariable {
 public:
  // The earlier value is kept before any change so the destructor can restore it. A null value
  // unsets the variable, which the tests tell apart from an empty one.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* before = getenv(name)) before_ = before;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that had no value before is unset again rather than left holding the test's value.
  ~ScopedVariable() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Not copyable, so each change is put back by one object only.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Not owned: the name must outlive the object, as the string literals passed here do.
  const char* name_;
  std::optional<std::string> before_;
};

TEST(HistoryPlaceTest, IsTheUsersDataFolderAsXdgNamesIt) {
  const struct {
    const char* xdg;
    const char* file;
  } cases[] = {
      {"/srv/shop/data", "/srv/shop/data/halvex-updater/history.jsonl"},
      {nullptr, "/home/tech/.local/share/halvex-updater/history.jsonl"},
      {"", "/home/tech/.local/share/halvex-updater/history.jsonl"},
      // Not an absolute path: passed over.
      {"data", "/home/tech/.local/share/halvex-updater/history.jsonl"},
  };
  // HOME is pinned so the fallback under .local/share has a known place.
  ScopedVariable home("HOME", "/home/tech");
  for (const auto& c : cases) {
    ScopedVariable xdg("XDG_DATA_HOME", c.xdg);
    std::string why;
    EXPECT_EQ(DefaultHistoryFile(&why), fs::path(c.file)) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(why, "");
  }
}

TEST(HistoryPlaceTest, ALinkAtTheNameIsNeverWrittenThrough) {
  testing::ScratchDir dir("halvex-history");
  const fs::path target = dir.path() / "elsewhere.txt";
  std::ofstream(target) << "kept\n";
  const fs::path file = dir.path() / "history.jsonl";
  // The link's target exists, so following the link would append to that file.
  fs::create_symlink(target, file);
  EXPECT_EQ(KeepRecord(file, ServiceRecord{}), "it is a symbolic link, which is never followed");
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "kept\n");
}

TEST(HistoryPlaceTest, AFileOfAnotherUsersIsNeverWrittenInto) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  testing::ScratchDir dir("halvex-history");
  const fs::path file = dir.path() / "history.jsonl";
  std::ofstream(file) << "{}\n";
  // Gives the file to an owner other than the running user, which needs root's power to do.
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  EXPECT_EQ(AppendLine(file, "{\"run\":\"update\"}\n"), "it belongs to another user");
  // Still three bytes, the "{}\n" written above: the refused append added nothing.
  EXPECT_EQ(fs::file_size(file), 3u);
}

}  // namespace
}  // namespace halvex
