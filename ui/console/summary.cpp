#include "ui/console/summary.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "engine/displayable.h"

namespace halvex::console {
namespace {

std::string Duration(std::chrono::steady_clock::duration took) {
  auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100;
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
    entry["milliseconds"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(unit.took).count();
    entry["log"] = JsonText(unit.log_name);
    list.push_back(entry);
  }
  AddOutcome(summary, code);
  std::cout << JsonLine(summary);
}

void PrintTable(const std::vector<Unit>& units) {
  size_t port_width = 4, outcome_width = 7;
  for (const Unit& unit : units) {
    port_width = std::max(port_width, unit.shown.size());
    outcome_width = std::max(outcome_width, std::string(ExitName(unit.code)).size());
  }
  auto row = [&](const std::string& port, const std::string& outcome, const std::string& time,
                 const std::string& log) {
    std::string line = port;
    line.resize(port_width + 2, ' ');
    line += outcome;
    line.resize(port_width + 2 + outcome_width + 2, ' ');
    std::string padded_time(std::max<size_t>(8, time.size()) - time.size(), ' ');
    return line + padded_time + time + "  " + log + "\n";
  };
  std::string table = "\n" + row("PORT", "OUTCOME", "TIME", "LOG");
  for (const Unit& unit : units) {
    table += row(unit.shown, ExitName(unit.code), Duration(unit.took), unit.log_name);
  }
  std::cout << Displayable(table);
}

}  // namespace

void PrintSummary(const Options& options, const std::vector<Unit>& units, ExitCode code) {
  if (options.json) {
    PrintJson(units, code);
  } else {
    PrintTable(units);
  }
}

}  // namespace halvex::console
