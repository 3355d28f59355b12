#include "engine/log_file.h"

#include <system_error>

namespace halvex {

std::FILE* OpenLogFile() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  if (!error) {
    path += kLogFileName;
    if (std::FILE* log = OpenForWriting(path)) return log;
  }
  // A current directory deeper than a path may be long cannot be named whole,
  // yet takes its log by the file's name alone.
  return OpenForWriting(std::filesystem::path(kLogFileName + 1));
}

}  // namespace halvex
