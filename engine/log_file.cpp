#include "engine/log_file.h"

#include <system_error>

namespace halvex {

std::FILE* OpenLogFile(std::string* why) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  std::string reason;
  if (!error) {
    path += kLogFileName;
    if (std::FILE* log = OpenForWriting(path, &reason)) return log;
  }
  // A current directory deeper than a path may be long cannot be named whole,
  // yet takes its log by the file's name alone.
  std::filesystem::path name(kLogFileName + 1);
  if (std::FILE* log = OpenForWriting(name, &reason)) return log;
  *why = "cannot create " + (error ? name : path).string() + ": " + reason;
  return nullptr;
}

}  // namespace halvex
