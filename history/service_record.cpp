/*
 * Builds one service-record line as ordered JSON, so keys keep the order they are set in. Helpers
 * turn the unit's identity and the survey into nested objects or null, and the unit's bytes into
 * characters. RecordLine assembles the record and dumps it as ASCII only.
 */
#include "history/service_record.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace halvex {
namespace {

using Json = nlohmann::ordered_json;

// A unit's answer may hold any byte: one character per byte, written as
// \u00XX outside printable ASCII.
Json UnitText(std::string_view bytes) {
  return BytesAsCharacters(bytes);
}

std::string Revision(uint32_t revision) {
  // Six zero-padded lowercase hex digits: 0x42019 gives "042019".
  return FormatText("%06x", static_cast<unsigned>(revision));
}

Json UnitJson(const RunFacts& facts) {
  // No identity makes "unit" null, not an empty object.
  if (!facts.identity) return nullptr;
  const Identity& identity = *facts.identity;
  Json unit;
  unit["model"] = facts.model;
  unit["device_id"] = identity.device_id;
  unit["serial"] = identity.serial;
  unit["revision"] = Revision(identity.revision);
  return unit;
}

Json BeforeJson(const std::optional<UnitSurvey>& survey) {
  if (!survey) return nullptr;
  Json before;
  before["mode"] = survey->boot_loader ? "boot loader" : "normal";
  // Present only in boot loader mode.
  if (survey->boot_loader) before["boot_loader_version"] = UnitText(survey->boot_loader_version);
  before["write_mode"] = survey->write_mode == WriteMode::kScratch ? "scratch" : "direct";
  before["fpga_probe"] = UnitText(survey->fpga_probe);
  // Present only when an address is known, as six uppercase hex digits.
  if (survey->fpga_address) before["fpga_address"] = FormatText("0x%06X", *survey->fpga_address);
  // Always an array, empty when no chip was surveyed.
  Json& chips = before["chips"] = Json::array();
  for (const ChipSurvey& chip : survey->chips) {
    Json entry;
    entry["chip"] = chip.name;
    entry["answer"] = UnitText(chip.reply);
    // A version read only in part is left out.
    if (chip.version.complete) entry["version"] = chip.version.value;
    entry["current"] = chip.current;
    chips.push_back(entry);
  }
  return before;
}

// The status text without the newline it carries.
std::string StatusLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Strips every trailing CR and LF: "Ok\r\n" gives "Ok". Newlines inside the text stay.
  return std::string(text);
}

}  // namespace

std::string UtcText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds earlier even before the epoch, so a time never shows a later second.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  // The remainder lies in [0, 86400) seconds, so hours, minutes and seconds stay in range.
  const hh_mm_ss clock(seconds - day);
  return FormatText("%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    static_cast<int>(clock.hours().count()),
                    static_cast<int>(clock.minutes().count()),
                    static_cast<int>(clock.seconds().count()));
}

std::string RecordLine(const ServiceRecord& record) {
  Json line;
  line["run"] = record.run;
  line["started"] = UtcText(record.times.started);
  line["ended"] = UtcText(record.times.ended);
  // Milliseconds to seconds: 1500 gives 1.5.
  line["seconds"] = static_cast<double>(record.times.took.count()) / 1000.0;
  line["program"] = record.program;
  line["version"] = record.version;
  line["updater_revision"] = Revision(record.updater_revision);
  line["images"] = record.images;
  line["port"] = record.port;
  line["simulated"] = record.simulated;
  line["speed"] = record.line_speed;
  line["method"] = record.method == kMethodForce ? "force" : "auto";
  line["unit"] = UnitJson(record.facts);
  line["before"] = BeforeJson(record.before);
  line["written"] = record.facts.begun;
  line["status"] = UnitText(StatusLine(record.facts.last_status));
  line["outcome"] = record.outcome;
  line["exit_code"] = record.exit_code;
  // No log gives null rather than "".
  line["log"] = record.log.empty() ? Json(nullptr) : Json(record.log);
  // The unit's texts went through UnitText; a path that is not UTF-8 loses
  // its odd bytes (U+FFFD), never the record.
  return line.dump(-1, ' ', true, Json::error_handler_t::replace) + "\n";
}

}  // namespace halvex
