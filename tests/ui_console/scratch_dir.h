// What the console tests share: a directory of their own for each test (a run
// writes its log into the current directory) and reading back a file.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace halvex::testing {

// A new, empty directory under the system's temporary one, removed with
// everything in it at the end of the scope.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() /
              (prefix + "-" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file's contents ("" when it cannot be read). In text mode a Windows CR LF
// reads as LF, as the run's log is written; otherwise every byte as it is.
inline std::string ReadFile(const std::filesystem::path& path, bool text_mode = false) {
  std::ifstream in(path, text_mode ? std::ios::in : std::ios::in | std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace halvex::testing
