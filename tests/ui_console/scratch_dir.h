// What the console tests share: a folder of their own for each test
// (tests/common/scratch_dir.h) and reading back a file.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/scratch_dir.h"

namespace halvex::testing {

// A file's contents ("" when it cannot be read). In text mode a Windows CR LF
// reads as LF, as the run's log is written; otherwise every byte as it is.
inline std::string ReadFile(const std::filesystem::path& path, bool text_mode = false) {
  std::ifstream in(path, text_mode ? std::ios::in : std::ios::in | std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace halvex::testing
