// What a simulated unit holds and heard, after (or during) a run: for each
// image area whether it holds this build's image, every command received, the
// mode, whether the updater ended a session with 'X' or "Z97", and the verdict
// whether the unit would boot. Rendered as text for people and as JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "sim/areas.h"
#include "sim/config.h"

namespace halvex::sim {

struct AreaReport {
  AreaId id;
  std::string name;  // "boot sector", "section 0", "scratch", "fpga", "rx", "tx", "ntx"
  uint32_t address;
  uint32_t length;  // of this build's image for the area
  Content content;
  bool holds_image() const { return content == Content::kCurrent; }
};

struct ReceivedCommand {
  uint64_t at_us;    // when its last byte arrived
  std::string text;  // as received; "D" without its data
};

struct OracleReport {
  uint32_t sw_revision = 0;
  uint8_t device_id = 0;
  uint16_t serial_number = 0;
  Mode mode = Mode::kNormal;
  bool powered = true;
  std::vector<AreaReport> areas;  // in AreaId order
  // Over the unit's life, power cycles included.
  std::vector<ReceivedCommand> commands;
  uint64_t bytes_received = 0;       // every byte taken
  uint64_t data_bytes_received = 0;  // download data among them
  uint64_t ignored_bytes = 0;        // bytes that framed no command
  bool told_abort = false;           // 'X' received
  bool told_finish = false;          // "Z97" received
  // The boot sector holds the boot loader and the section 0 home a complete
  // main firmware (this build's or an older one).
  bool bootable = false;

  const AreaReport& area(AreaId id) const& { return areas[static_cast<size_t>(id)]; }
  // A copy from a temporary report, so that Report().area(...) never dangles.
  AreaReport area(AreaId id) && { return areas[static_cast<size_t>(id)]; }
  std::string Text() const;
  // One line of JSON, its fields in the order above; a command's bytes
  // outside printable ASCII as \u00XX.
  std::string Json() const;
};

// The report as a JSON object, for a document that holds it.
nlohmann::ordered_json JsonOf(const OracleReport& report);

}  // namespace halvex::sim
