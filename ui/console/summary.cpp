/*
 * Prints what each unit's run came to once it has ended. PrintUnitSummary gives one unit's
 * outcome, time, identity, written images and log path. PrintSummary closes a run of several units
 * with either a table or a --json "summary" event. The lines are built from the host's facts, its
 * RunProgress and the controller's times. Text goes through Displayable before it is printed, and
 * JSON text goes through JsonText.
 */
#include "ui/console/summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "base/text.h"
#include "engine/displayable.h"
#include "images/images.h"
#include "ui/console/run_progress.h"

namespace halvex::console {
namespace {

std::chrono::milliseconds Took(const Unit& unit) {
  return unit.controller->times().took;
}

std::string Duration(std::chrono::milliseconds took) {
  // Truncates to tenths of a second: 12,345 ms gives 123 tenths, printed as "12.3 s".
  auto tenths = took.count() / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
  return text;
}

void PrintJson(const std::vector<Unit>& units, ExitCode code) {
  Json summary = JsonEvent("summary");
  Json& list = summary["units"] = Json::array();
  for (const Unit& unit : units) {
    Json entry;
    entry["port"] = JsonText(unit.shown);
    AddOutcome(entry, unit.code);
    entry["milliseconds"] = Took(unit).count();
    entry["log"] = JsonText(unit.log_name);
    list.push_back(entry);
  }
  AddOutcome(summary, code);
  std::cout << JsonLine(summary);
}

std::string Revision(uint32_t revision) {
  // Six zero-padded hex digits: 0x41519 shows as "041519".
  return FormatText("%06x", static_cast<unsigned>(revision));
}

// "HalvexA serial 4660, revision 041519 before, 042019 after"; another
// model as it named itself, "HalvexB serial 1111, revision 042019 before,
// unchanged".
std::string UnitLine(const Options& options, const Unit& unit, const RunProgress& progress) {
  const RunFacts& facts = unit.host->facts();
  // Without an identity nothing else about the unit is known, so the line stops here.
  if (!facts.identity) return "not identified";
  std::string line = FormatText("%s serial %u, revision ", facts.model.c_str(),
                                static_cast<unsigned>(facts.identity->serial)) +
                     Revision(facts.identity->revision);
  // --identify writes nothing, so there is no before and after.
  if (options.identify) return line;
  line += " before, ";
  // On success the unit now carries kUpdaterRevision. Otherwise, no image begun means nothing
  // changed, and any image begun leaves the revision unknown.
  if (unit.code == kExitSuccess) return line + Revision(kUpdaterRevision) + " after";
  if (progress.begun().empty()) return line + "unchanged";
  return line + "unknown after: run the update again";
}

std::string WrittenLine(const Options& options, const Unit& unit, const RunProgress& progress) {
  if (options.identify) return "nothing (--identify changes nothing)";
  const std::vector<std::string>& begun = progress.begun();
  if (begun.empty()) return "nothing";
  std::string line;
  for (const std::string& image : begun) line += (line.empty() ? "" : ", ") + image;
  // On failure, the last image begun is the one that did not complete.
  if (unit.code != kExitSuccess) line += " (the last not finished)";
  return line;
}

std::string LogLine(const Unit& unit) {
  const std::string why = unit.host->log_unavailable();
  if (!why.empty()) return "none: " + why;
  std::error_code error;
  // An absolute path lets the user find the log from any directory; if absolute() fails, the name
  // is shown as given.
  std::filesystem::path path = std::filesystem::absolute(unit.log_name, error);
  return error ? unit.log_name : path.string();
}

void PrintTable(const std::vector<Unit>& units) {
  // The minimums 4 and 7 are the lengths of the "PORT" and "OUTCOME" headers.
  size_t port_width = 4, outcome_width = 7;
  for (const Unit& unit : units) {
    port_width = std::max(port_width, unit.shown.size());
    outcome_width = std::max(outcome_width, std::string(ExitName(unit.code)).size());
  }
  auto row = [&](const std::string& port, const std::string& outcome, const std::string& time,
                 const std::string& log) {
    std::string line = port;
    // resize pads the cell to the column. A port name can never be cut, because port_width already
    // covers every shown name.
    line.resize(port_width + 2, ' ');
    line += outcome;
    line.resize(port_width + 2 + outcome_width + 2, ' ');
    // Times are right-aligned in at least eight characters; a longer time is printed without
    // padding.
    std::string padded_time(std::max<size_t>(8, time.size()) - time.size(), ' ');
    return line + padded_time + time + "  " + log + "\n";
  };
  std::string table = "\n" + row("PORT", "OUTCOME", "TIME", "LOG");
  for (const Unit& unit : units) {
    table += row(unit.shown, ExitName(unit.code), Duration(Took(unit)), unit.log_name);
  }
  std::cout << Displayable(table);
}

}  // namespace

void PrintUnitSummary(const Options& options, const Unit& unit) {
  // Nothing is printed per unit in --json mode.
  if (options.json) return;
  const RunProgress& progress = unit.host->progress();
  std::string text = "\nOutcome: " + OutcomeWords(unit.code) + ", after " +
                     Elapsed(static_cast<uint64_t>(Took(unit).count())) + "\n";
  text += "Unit:    " + UnitLine(options, unit, progress) + "\n";
  text += "Written: " + WrittenLine(options, unit, progress) + "\n";
  text += "Log:     " + LogLine(unit) + "\n";
  std::cout << Displayable(text);
}

void PrintSummary(const Options& options, const std::vector<Unit>& units, ExitCode code) {
  if (options.json) {
    PrintJson(units, code);
  } else {
    PrintTable(units);
  }
}

}  // namespace halvex::console
