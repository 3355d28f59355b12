#include "engine/log_file.h"

#include <system_error>

namespace halvex {

std::FILE* OpenLogFile() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  if (error) return nullptr;
  path += kLogFileName;
  return OpenForWriting(path);
}

}  // namespace halvex
