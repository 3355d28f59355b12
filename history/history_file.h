// The service history: a file of service records, one JSON line per run of a
// unit, appended to by every front end and never rewritten.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "history/service_record.h"

namespace halvex {

// Where the history is kept by default: $XDG_DATA_HOME/halvex-updater/
// history.jsonl (~/.local/share/... without it) on Linux,
// %LOCALAPPDATA%\HalvexUpdater\history.jsonl on Windows. Empty, with `why`,
// when the system names no such folder.
std::filesystem::path DefaultHistoryFile(std::string* why);

// Appends `record` to `file` in one write, making its folder and the file as
// needed, never through a link (AppendLine). Returns "" when it is kept,
// else why not.
std::string KeepRecord(const std::filesystem::path& file, const ServiceRecord& record);

struct HistoryLine {
  size_t number = 0;  // from 1, in the file
  std::string text;   // the line, a JSON object, without its newline
};

struct History {
  std::vector<HistoryLine> records;  // in the file's order: oldest first
  std::vector<size_t> damaged;       // the numbers of lines that are not a JSON object
  std::string error;                 // why the file could not be read; "" when it was
};

// Reads the history. No file yet is an empty history, not an error; blank
// lines are passed over.
History ReadHistory(const std::filesystem::path& file);

}  // namespace halvex
