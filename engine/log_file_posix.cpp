#include "engine/log_file.h"

namespace halvex {

std::FILE* OpenForWriting(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "w");
}

}  // namespace halvex
