#include "engine/log_file.h"

#include <system_error>

namespace halvex {

std::FILE* OpenLogFile(const std::string& name, std::string* why) {
  // Made by its name alone, in the directory as it is: a current directory
  // deeper than a path may be long cannot be named whole, yet takes its log.
  std::string reason;
  if (std::FILE* log = OpenForWriting(std::filesystem::path(name), &reason)) return log;
  // The user is told the whole path when it can be had, with a forward slash
  // on every platform.
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  path += "/" + name;
  *why = "cannot create " + (error ? name : path.string()) + ": " + reason;
  return nullptr;
}

}  // namespace halvex
