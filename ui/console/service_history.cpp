/*
 * Keeps one service record per finished unit and reads the history back for --history.
 * ServiceHistory resolves the file once, when it is built. Keep turns the options and the unit
 * into a RunContext, passes RecordOfRun's record to KeepRecord, and reports only the first
 * failure. ShowHistory reads the file, warns about damaged lines and filters by --serial. It then
 * prints either the records themselves, one per line, or a column table built by Row and Table.
 */
#include "ui/console/service_history.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/displayable.h"
#include "history/history_file.h"
#include "ui/common/run_record.h"

namespace halvex::console {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kProgram[] = "halvex-update";

// The text of `field` in `object`, or `none` when it is missing or no text.
std::string Text(const Json& object, const char* field, const std::string& none = "-") {
  auto found = object.find(field);
  // A field that exists but is not a string, such as a number, also gives `none`.
  return found != object.end() && found->is_string() ? found->get<std::string>() : none;
}

// The unit's serial, read only as an unsigned JSON number. A missing "unit" object, a missing
// serial or a serial stored as text gives nothing, so such records never match --serial.
std::optional<uint64_t> Serial(const Json& record) {
  auto unit = record.find("unit");
  if (unit == record.end() || !unit->is_object()) return std::nullopt;
  auto serial = unit->find("serial");
  if (serial == unit->end() || !serial->is_number_unsigned()) return std::nullopt;
  return serial->get<uint64_t>();
}

// One row of the table: when it ended, the unit, what the run did to it and
// how it ended.
std::vector<std::string> Row(const Json& record) {
  std::string ended = Text(record, "ended");
  // Keeps characters 0–9 and 11–15, the date and the hours and minutes, joined by a space instead
  // of the separator at index 10. Anything after the minutes is dropped. A text shorter than 16
  // characters is shown as it is.
  if (ended.size() >= 16) ended = ended.substr(0, 10) + " " + ended.substr(11, 5);
  std::optional<uint64_t> serial = Serial(record);
  const std::string run = Text(record, "run");
  std::string revision = "-";
  if (auto unit = record.find("unit"); unit != record.end() && unit->is_object()) {
    revision = Text(*unit, "revision");
  }
  std::string outcome = Text(record, "outcome");
  // Only a successful update shows the revision it left, as "old -> new".
  if (run == "update" && outcome == "success") {
    revision += " -> " + Text(record, "updater_revision");
  }
  std::string written;
  if (auto images = record.find("written"); images != record.end() && images->is_array()) {
    for (const Json& image : *images) {
      // Entries that are not strings are skipped; the names are joined with ", ".
      if (image.is_string()) written += (written.empty() ? "" : ", ") + image.get<std::string>();
    }
  }
  if (written.empty()) written = "-";
  // Underscores become spaces, so an outcome written in snake_case reads as words.
  std::replace(outcome.begin(), outcome.end(), '_', ' ');
  auto code = record.find("exit_code");
  // The exit code is added only to outcomes other than success, and only when it is stored as an
  // integer.
  if (outcome != "success" && code != record.end() && code->is_number_integer()) {
    outcome += " (exit code " + std::to_string(code->get<int64_t>()) + ")";
  }
  return {
      ended,  serial ? std::to_string(*serial) : "-", run, Text(record, "port"), revision, written,
      outcome};
}

std::string Table(const std::vector<std::vector<std::string>>& rows) {
  // The column count comes from the first row, the header, so rows must not be empty and no row
  // may have more cells than the header. ShowHistory's header and Row both have seven.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Each column but the last is padded to its widest cell plus two spaces; the last column
      // gets no trailing spaces.
      if (i + 1 < row.size()) line.append(widths[i] + 2 - row[i].size(), ' ');
    }
    table += line + "\n";
  }
  return table;
}

}  // namespace

std::filesystem::path HistoryFile(const Options& options, std::string* why) {
  // An explicit --history-file wins and leaves `why` untouched.
  if (!options.history_file.empty()) return options.history_file;
  return DefaultHistoryFile(why);
}

ServiceHistory::ServiceHistory(const Options& options)
    : options_(options), file_(HistoryFile(options, &unavailable_)) {}

void ServiceHistory::Keep(const Unit& unit) {
  // A reason already known from construction skips the write and goes straight to the one-time
  // warning.
  std::string why = unavailable_;
  if (why.empty()) {
    const RunContext context{kProgram,       RunKind(options_), unit.port,
                             options_.speed, options_.method,   unit.simulation != nullptr,
                             unit.log_name};
    // The record's survey is the unit's own survey when there is one, else the check's survey,
    // else none.
    const UnitSurvey* survey = unit.survey  ? &*unit.survey
                               : unit.check ? &unit.check->survey
                                            : nullptr;
    why = KeepRecord(file_,
                     RecordOfRun(context, *unit.host, unit.controller->times(), unit.code, survey));
  }
  if (why.empty()) return;
  // call_once prints the warning once per ServiceHistory, even when several units fail at the same
  // time.
  std::call_once(said_, [&] {
    std::cerr << "halvex-update: " +
                     Displayable("the service record was not kept in " + file_.string() + ": " +
                                 why + "; the outcome stands") +
                     "\n";
  });
}

int ShowHistory(const Options& options) {
  std::string why;
  const std::filesystem::path file = HistoryFile(options, &why);
  // Having no file to read gives the same exit code as a file that cannot be read.
  if (file.empty()) {
    std::cerr << "halvex-update: no service history: " << why << "\n";
    return kExitBadArguments;
  }
  const History history = ReadHistory(file);
  if (!history.error.empty()) {
    std::cerr << "halvex-update: " +
                     Displayable("cannot read the service history " + file.string() + ": " +
                                 history.error) +
                     "\n";
    return kExitBadArguments;
  }
  // Damaged lines are named by line number but do not stop the listing.
  for (size_t line : history.damaged) {
    std::cerr << "halvex-update: " + Displayable(file.string()) + ": line " + std::to_string(line) +
                     " is not a record; passed over\n";
  }
  std::vector<std::vector<std::string>> rows = {
      {"ENDED (UTC)", "SERIAL", "RUN", "PORT", "REVISION", "WRITTEN", "OUTCOME"}};
  std::string lines;
  for (const HistoryLine& line : history.records) {
    // Parsed without exceptions, so a bad line yields a discarded value instead of aborting the
    // listing.
    const Json record = Json::parse(line.text, nullptr, false);
    // With --serial, a record without a readable serial compares unequal and is left out.
    if (options.serial && Serial(record) != *options.serial) continue;
    if (options.json) {
      // Compact output, non-ASCII characters escaped and invalid UTF-8 replaced: one record per
      // line.
      lines += record.dump(-1, ' ', true, Json::error_handler_t::replace) + "\n";
    } else {
      rows.push_back(Row(record));
    }
  }
  if (options.json) {
    std::cout << lines;
  } else if (rows.size() == 1) {
    std::cout << Displayable(
        "No service records" +
        (options.serial ? " of serial " + std::to_string(*options.serial) : std::string()) +
        " in " + file.string() + ".\n");
  } else {
    std::cout << Displayable(Table(rows));
  }
  return kExitSuccess;
}

}  // namespace halvex::console
