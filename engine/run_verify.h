// RunVerify: whether a unit holds this release, found by reading and never by
// writing. The identification's own steps (RunIdentify) up to "Z35", then one
// checksum read per image, as an update verifies an image after writing it:
// the FPGA image at the place "Z35" names, rx, tx and ntx at their bases,
// section 0 in place. Each sum is compared with the release's (release.h).
// The session then ends as an identification does ('X', the port closed); it
// never erases, downloads, copies or sends "Z97". A stop request
// (Host::StopRequested) ends it within a second, wherever it waits. Blocks
// the calling thread for its exchanges (some seconds on a real unit); its
// status lines reach the host and the log as a run's do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/host.h"
#include "engine/run_identify.h"
#include "engine/run_update.h"

namespace halvex {

// What one image's read showed.
enum class ImageVerdict {
  kNotRead,  // the session ended before its read
  kMatches,  // the unit's sum is the release's
  kDiffers,  // the unit gave another sum
  kNoSum,    // the answer held no sum: none came, or another text
  kNoPlace,  // the FPGA image only: the unit named no FPGA place, so it was not read
};

struct CheckedImage {
  const char* name = "";  // "FPGA", "rx", "tx", "ntx", "section 0"
  uint32_t address = 0;   // where the unit sums it; 0 for an FPGA place not named
  uint32_t length = 0;    // bytes summed: section 0 without its boot sector
  uint32_t expected = 0;  // the release's sum
  ImageVerdict verdict = ImageVerdict::kNotRead;
  std::optional<uint32_t> remote;  // the unit's sum, when its answer held one
  std::string answer;              // the answer to 'C' as received
};

struct UnitCheck {
  // kSuccess once every image had its read (whatever it showed); otherwise
  // the exit the session took (connection failed, refused, stopped, internal
  // error), and only what came before it is filled in.
  RunOutcome outcome = RunOutcome::kInternalError;
  // The identification, as RunIdentify reports it; its outcome is
  // kSuccess once a HalvexA was surveyed.
  UnitSurvey survey;
  // In the order they are read: FPGA, rx, tx, ntx, section 0.
  std::array<CheckedImage, 5> images;
  uint64_t took_us = 0;  // on the session's clock, from its start to the port closed

  // Every image was read, and every sum was the release's.
  bool AllMatch() const;
};

// `port_name`, `line_speed` and `surroundings` as for RunUpdate. Shows a
// message box only where an identification does (no connection, another
// model).
UnitCheck RunVerify(Host& host, const char* port_name, uint32_t line_speed,
                    const RunSurroundings& surroundings);

}  // namespace halvex
