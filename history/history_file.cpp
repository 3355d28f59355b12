/*
 * Appends service records to the history file and reads them back. KeepRecord makes the folder,
 * then passes RecordLine's text to AppendLine. ReadHistory keeps each non-blank line's raw text as
 * a record, or its number as damaged.
 */
#include "history/history_file.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/safe_file.h"

namespace halvex {

std::string KeepRecord(const std::filesystem::path& file, const ServiceRecord& record) {
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  // Set only when create_directories fails; a bare file name skips it.
  if (error) return "cannot make its folder: " + error.message();
  return AppendLine(file, RecordLine(record));
}

History ReadHistory(const std::filesystem::path& file) {
  History history;
  std::error_code error;
  // If exists itself fails, opening is still tried, so that error is reported.
  if (!std::filesystem::exists(file, error) && !error) return history;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    history.error = error ? error.message() : "it cannot be opened for reading";
    return history;
  }
  std::string text;
  for (size_t number = 1; std::getline(in, text); ++number) {
    // Drops the CR of CRLF endings from both the parse and the kept text.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    // Parsing without exceptions: bad text, and valid JSON that is not an object, count as
    // damaged.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object()) {
      history.records.push_back({number, text});
    } else {
      history.damaged.push_back(number);
    }
  }
  // Records read before the failure are kept.
  if (in.bad()) history.error = "it could not be read to its end";
  return history;
}

}  // namespace halvex
