// The run's log: one file in the current directory, made afresh by every run.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace halvex {

// Creates (truncating) the file `name` (a file name, no folder) in the current
// directory for writing as text, however deep the directory. Returns nullptr
// when the file cannot be created. The caller owns the handle.
std::FILE* OpenLogFile(const std::string& name);

// The platform's fopen for a path of any length and characters.
std::FILE* OpenForWriting(const std::filesystem::path& path);

}  // namespace halvex
