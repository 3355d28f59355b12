// RunIdentify: an update run's own first steps, up to where the run would
// first change the unit, and what they found: the unit's identity, mode, FPGA
// and chip states, and what an update with each method would write. The
// session then ends as a refused unit's run does ('X', the port closed) and
// never erases, downloads or copies; a stop request (Host::StopRequested)
// ends it between its steps as it ends a stopped update. Blocks the calling
// thread for its exchanges (some seconds on a real unit); its status lines
// reach the host and the log in the current directory as a run's do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/host.h"
#include "engine/run_update.h"
#include "engine/write_mode.h"
#include "protocol/replies.h"

namespace halvex {

struct ChipSurvey {
  const char* name = "";  // "rx", "tx", "ntx"
  std::string reply;      // the answer to the version read, as received
  ChipVersion version;
  bool version_current = false;  // the version is this updater's
  bool current = false;          // and the stored image adds up to this updater's
};

// One image as an update would write it.
struct PlannedImage {
  const char* name = "";  // "FPGA", "rx", "tx", "ntx", "section 0"
  uint32_t bytes = 0;     // sent to the unit
  uint32_t blocks = 0;    // of the write mode's block length
  bool written[2] = {};   // by the method kMethodAuto, kMethodForce
  // Why Auto writes it or leaves it, in a few words: "always", "current",
  // "version 1000800 is older than 1000900".
  std::string reason;
};

struct UnitSurvey {
  // kSuccess once a HalvexA was surveyed; otherwise the exit the session took
  // (connection failed, refused, internal error), and only what came before
  // it is filled in.
  RunOutcome outcome = RunOutcome::kInternalError;
  uint32_t line_speed = 0;
  Identity identity;
  const char* model = "";  // "HalvexA", "HalvexB", ..., "Norvel", "unknown"
  bool boot_loader = false;
  std::string boot_loader_version;  // the answer to "H1", as received
  WriteMode write_mode = WriteMode::kDirect;
  uint32_t block_length = 0;
  std::string fpga_probe;     // the answer to "Z6a", as received: "Ok" when sound
  std::string fpga_location;  // the answer to "Z35", as received
  // The FPGA area's base address; none when the answer was neither "00" nor "99".
  std::optional<uint32_t> fpga_address;
  std::array<ChipSurvey, 3> chips;
  // In the order a run writes them: FPGA, rx, tx, ntx, section 0.
  std::array<PlannedImage, 5> plan;
};

// `port_name`, `line_speed` and `surroundings` as for RunUpdate. Shows a
// message box only where a run would end with one before changing the unit
// (no connection, another model).
UnitSurvey RunIdentify(Host& host, const char* port_name, uint32_t line_speed,
                       const RunSurroundings& surroundings);

}  // namespace halvex
