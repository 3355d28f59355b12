#include <stdio.h>

#include "engine/log_file.h"

namespace halvex {

// The wide form reaches every directory, whatever its characters.
std::FILE* OpenForWriting(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"w");
}

}  // namespace halvex
