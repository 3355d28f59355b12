// The tests' temporary folders: a new, empty folder of a test's own under the
// system's temporary one, removed with everything in it at the end of the
// scope; and the same made the current folder (a run writes its log there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace halvex::testing {

class ScratchDir {
 public:
  // Named `prefix`-NNNN, a random number no other test, process or earlier
  // run holds: a name taken already is passed over.
  explicit ScratchDir(const std::string& prefix = "halvex-test") {
    std::random_device source;
    std::error_code error;
    do {
      uint64_t number = (uint64_t{source()} << 32) ^ source();
      path_ = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(number));
    } while (!std::filesystem::create_directory(path_, error) && !error);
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

// A ScratchDir that is the current folder for its lifetime; the one before
// is current again afterwards.
class CurrentScratchDir {
 public:
  explicit CurrentScratchDir(const std::string& prefix = "halvex-test")
      : previous_(std::filesystem::current_path()), dir_(prefix) {
    std::filesystem::current_path(dir_.path());
  }
  ~CurrentScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  CurrentScratchDir(const CurrentScratchDir&) = delete;
  CurrentScratchDir& operator=(const CurrentScratchDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path previous_;
  ScratchDir dir_;  // removed after the previous folder is current again
};

}  // namespace halvex::testing
