/*
 * Turns an OracleReport into a multi-line summary for people and into a JSON object whose keys
 * keep the insertion order of ordered_json; Json writes that object as one line. Both render the
 * identity through IdentityText, so the text and the JSON agree with the unit's answer to 'I'.
 */
#include "sim/oracle.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace halvex::sim {
namespace {

constexpr size_t kTextLineWidth = 100;

std::string Identity(const OracleReport& report) {
  return IdentityText(report.sw_revision, report.device_id, report.serial_number);
}

// The commands on wrapped lines, a run of one command shown once with its count.
std::string CommandLines(const std::vector<ReceivedCommand>& commands) {
  std::string text, line;
  // Consecutive identical commands collapse into one item with a count, so "e", "e", "e", "D"
  // gives "e*3 D". Items are joined by blanks, and a line is flushed before an item would push it
  // past kTextLineWidth; the two-blank indent is not counted, so an item longer than the width
  // still stands alone on its line.
  for (size_t i = 0; i < commands.size();) {
    size_t run = 1;
    while (i + run < commands.size() && commands[i + run].text == commands[i].text) ++run;
    std::string item = Escape(commands[i].text) +
                       (run > 1 ? FormatText("*%llu", static_cast<unsigned long long>(run)) : "");
    if (!line.empty() && line.size() + 1 + item.size() > kTextLineWidth) {
      text += "  " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
    i += run;
  }
  // Without this the last, partly filled line would be dropped.
  if (!line.empty()) text += "  " + line + "\n";
  return text;
}

}  // namespace

std::string OracleReport::Text() const {
  std::string text = "unit: " + Identity(*this) + ", mode " + ModeName(mode) +
                     (powered ? "" : ", power lost") + "\n";
  text += "areas:\n";
  for (const AreaReport& a : areas) {
    text += FormatText("  %-12s 0x%06X %8u bytes  %s\n", a.name.c_str(),
                       static_cast<unsigned>(a.address), static_cast<unsigned>(a.length),
                       a.holds_image() ? "holds this build's image" : ContentName(a.content));
  }
  text +=
      FormatText("commands: %llu received (%llu bytes, %llu of them download data, %llu ignored)\n",
                 static_cast<unsigned long long>(commands.size()),
                 static_cast<unsigned long long>(bytes_received),
                 static_cast<unsigned long long>(data_bytes_received),
                 static_cast<unsigned long long>(ignored_bytes));
  text += CommandLines(commands);
  text += std::string("told: 'X' ") + (told_abort ? "yes" : "no") + ", \"Z97\" " +
          (told_finish ? "yes" : "no") + "\n";
  // The verdict rests only on the bootable field; the reason shown for NOT bootable is fixed text.
  text += bootable ? "verdict: bootable\n"
                   : "verdict: NOT bootable (no complete main firmware in section 0)\n";
  return text;
}

std::string OracleReport::Json() const {
  // An indent of -1 dumps without line breaks, and the final true makes the dump escape non-ASCII
  // characters.
  return SpelledOutEscapes(JsonOf(*this).dump(-1, ' ', true), "");
}

nlohmann::ordered_json JsonOf(const OracleReport& report) {
  using nlohmann::ordered_json;
  ordered_json areas = ordered_json::array();
  for (const AreaReport& a : report.areas) {
    areas.push_back({{"name", a.name},
                     {"address", a.address},
                     {"length", a.length},
                     {"content", ContentName(a.content)},
                     {"holds_image", a.holds_image()}});
  }
  ordered_json commands = ordered_json::array();
  for (const ReceivedCommand& command : report.commands) {
    commands.push_back({{"at_us", command.at_us}, {"text", BytesAsCharacters(command.text)}});
  }
  // sw_revision goes out as six hex digits, matching the identity text, while device_id and
  // serial_number stay plain numbers.
  return {{"identity", Identity(report)},
          {"sw_revision", FormatText("%06x", static_cast<unsigned>(report.sw_revision))},
          {"device_id", report.device_id},
          {"serial_number", report.serial_number},
          {"mode", ModeName(report.mode)},
          {"powered", report.powered},
          {"areas", std::move(areas)},
          {"commands", std::move(commands)},
          {"bytes_received", report.bytes_received},
          {"data_bytes_received", report.data_bytes_received},
          {"ignored_bytes", report.ignored_bytes},
          {"told_abort", report.told_abort},
          {"told_finish", report.told_finish},
          {"bootable", report.bootable}};
}

}  // namespace halvex::sim
