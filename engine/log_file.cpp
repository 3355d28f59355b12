#include "engine/log_file.h"

#include <system_error>

namespace halvex {

std::FILE* OpenLogFile(const std::string& name, std::string* why) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  std::string reason;
  if (!error) {
    // Appended to the directory as it is, a forward slash on every platform.
    path += "/" + name;
    if (std::FILE* log = OpenForWriting(path, &reason)) return log;
  }
  // A current directory deeper than a path may be long cannot be named whole,
  // yet takes its log by the file's name alone.
  if (std::FILE* log = OpenForWriting(std::filesystem::path(name), &reason)) return log;
  *why = "cannot create " + (error ? std::filesystem::path(name) : path).string() + ": " + reason;
  return nullptr;
}

}  // namespace halvex
