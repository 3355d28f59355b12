// A service record: one line of the service history for one run of one unit,
// whichever front end ran it. What the unit was before, what the run wrote,
// how it ended and where its log is, as one JSON object on one line.
// Plain values; no file is touched here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/host.h"
#include "engine/logging_host.h"
#include "engine/run_identify.h"

namespace halvex {

// When a run began and ended, by the system's clock, and how long it took
// by a steady one.
struct RunTimes {
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  std::chrono::milliseconds took{0};
};

struct ServiceRecord {
  std::string run = "update";  // "update", "identify" or "verify"
  RunTimes times;
  std::string program;            // "halvex-update", "halvex-updater", "HalvexUpdater"
  std::string version;            // the program's
  uint32_t updater_revision = 0;  // the revision the program writes, MMDDYY
  std::string images;             // ImageSetText of the build's images
  std::string port;               // as the run opened it
  bool simulated = false;         // the port served a simulated unit of this program's
  uint32_t line_speed = 0;
  Method method = kMethodAuto;
  RunFacts facts;  // what the run told of the unit
  // The unit before the run, as surveyed: an update's plan, or what an
  // identification or a check found. None when the run ended before.
  std::optional<UnitSurvey> before;
  int exit_code = 0;
  std::string outcome;  // the exit code's name: "success", "checksum_failed", ...
  std::string log;      // the log's absolute path; "" when the run made none
};

// The record as one line of JSON, ending in a newline: ASCII only, the
// unit's bytes as \u00XX. Times in UTC, ISO 8601, to the second.
std::string RecordLine(const ServiceRecord& record);

// "2026-12-13T10:16:15Z".
std::string UtcText(std::chrono::system_clock::time_point time);

}  // namespace halvex
