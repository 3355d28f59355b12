// The run's log: one file in the current directory, made afresh by every run.
#pragma once

#include <cstdio>
#include <filesystem>

namespace halvex {

// Appended to the current directory as it is, a forward slash on every platform.
inline constexpr char kLogFileName[] = "/solvaro_update.log";

// Creates (truncating) the log file in the current directory for writing as
// text, however deep the directory. Returns nullptr when the file cannot be
// created. The caller owns the handle.
std::FILE* OpenLogFile();

// The platform's fopen for a path of any length and characters.
std::FILE* OpenForWriting(const std::filesystem::path& path);

}  // namespace halvex
