// The files a run writes, made with each platform's own calls: a new file
// takes the name's place, an earlier file is replaced and never written into,
// what may not be replaced is left as it was, and no temporary file stays
// behind either way.
#include "engine/log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tests/engine/run_fixture.h"

namespace halvex {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using NameList = std::vector<std::string>;

// Every name in `folder`, in order.
NameList Names(const fs::path& folder) {
  NameList names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LogFile, AnEarlierFileIsReplacedByANewOneAndItsOtherNamesKeepTheirContent) {
  testing::CurrentScratchDir dir;
  constexpr char kEarlier[] = "an earlier run's log, longer than this run's";
  { std::ofstream("trace.txt", std::ios::binary) << kEarlier; }
  std::error_code linked;
  fs::create_hard_link("trace.txt", "kept.txt", linked);
  ASSERT_FALSE(linked) << linked.message();

  std::string why;
  std::FILE* file = OpenForWriting(dir.path() / "trace.txt", &why);
  ASSERT_NE(file, nullptr) << why;
  std::fputs("this run", file);
  std::fclose(file);

  EXPECT_EQ(ReadFile("trace.txt"), "this run");
  EXPECT_EQ(ReadFile("kept.txt"), kEarlier);
  EXPECT_EQ(fs::hard_link_count("kept.txt"), 1u);
  EXPECT_EQ(fs::hard_link_count("trace.txt"), 1u);
  EXPECT_EQ(Names(dir.path()), (NameList{"kept.txt", "trace.txt"}));
}

TEST(LogFile, WhatMayNotBeReplacedIsLeftAsItWas) {
  struct Case {
    const char* name;
    bool (*prepare)();  // false when this system cannot make it
    const char* why;    // the end of the reason
  };
  const Case cases[] = {
      {"a directory", [] { return fs::create_directory("solvaro_update.log"); },
       "it is not a regular file"},
      {"a symbolic link",
       [] {
         std::ofstream("precious.txt") << "untouched";
         std::error_code error;
         fs::create_symlink("precious.txt", "solvaro_update.log", error);
         return !error;
       },
       ", which is never followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CurrentScratchDir dir;
    if (!c.prepare()) {
      std::printf("skipped %s: this system makes none\n", c.name);
      continue;
    }
    NameList before = Names(dir.path());
    std::string why;
    EXPECT_EQ(OpenLogFile("solvaro_update.log", &why), nullptr);
    EXPECT_TRUE(why.starts_with("cannot create ")) << why;
    EXPECT_TRUE(why.ends_with(c.why)) << why;
    EXPECT_EQ(Names(dir.path()), before);
    if (fs::exists("precious.txt")) {
      EXPECT_EQ(ReadFile("precious.txt"), "untouched");
    }
  }
}

TEST(LogFile, AFolderThatIsNotThereGetsNoFile) {
  testing::CurrentScratchDir dir;
  std::string why;
  EXPECT_EQ(OpenForWriting(dir.path() / "no-such-folder" / "trace.txt", &why), nullptr);
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(Names(dir.path()).empty());
}

}  // namespace
}  // namespace halvex
