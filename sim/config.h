// How a simulated unit is set up: its identity, mode, answers, flash contents
// and pace (UnitConfig), the faults it injects (FaultPlan), and the named
// presets. Plain records, so a seeded campaign can fill them in at random.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/areas.h"

namespace halvex::sim {

enum class Mode : uint8_t { kBootLoader, kNormal };
const char* ModeName(Mode mode);  // "boot-loader", "normal"
bool ParseMode(std::string_view name, Mode* mode);

inline constexpr uint64_t kNever = UINT64_MAX;
inline constexpr uint32_t kForever = UINT32_MAX;

enum class FaultKind : uint8_t {
  kSilence,           // the command gets no answer
  kWrongAnswer,       // `text` instead of the answer (for an erase: instead of progress and 'K')
  kExtraBytes,        // `text` right after the answer: "Ok" then "Ok", or "Ok" then "\r"
  kLateAnswer,        // the answer comes `delay_ms` later than usual
  kMute,              // no answer to this command nor to any later one until the session
                      // ends: on the speed command, a unit that is silent at the new speed
  kEraseStall,        // the erase stops after its first progress byte for `delay_ms`;
                      // kForever: it never ends
  kChecksumOffByOne,  // the checksum answer reports the sum plus one
  kEraseFlood,        // the erase sends kEraseFloodBytes progress bytes, one every
                      // `delay_ms` (0: all at once), and never its 'K'
};
// Far more progress bytes than any erase of the unit's flash may send.
inline constexpr uint32_t kEraseFloodBytes = 8192;
const char* FaultKindName(FaultKind kind);

struct CommandFault {
  // Matches every command whose text begins with it: "e", "S79", "B115200", "C".
  std::string command;
  // The n-th matching command over the unit's life, from 1; 0 matches every one.
  uint32_t occurrence = 0;
  FaultKind kind = FaultKind::kSilence;
  std::string text;       // kWrongAnswer, kExtraBytes
  uint32_t delay_ms = 0;  // kLateAnswer, kEraseStall, kEraseFlood
  bool operator==(const CommandFault&) const = default;
};

// Parses "COMMAND[#N]:KIND[=ARG]", KIND one of silence, wrong=TEXT, extra=TEXT,
// late=MS, mute, stall=MS|forever, off-by-one, flood=MS; TEXT takes the escapes of
// Unescape. False with a one-line reason on bad input.
bool ParseFault(std::string_view spec, CommandFault* fault, std::string* error);

struct UnsolicitedBytes {
  uint64_t at_ms;  // on the unit's clock
  std::string bytes;
  bool operator==(const UnsolicitedBytes&) const = default;
};

// Faults beyond the answers to commands. Byte counts run over the unit's life
// from 0 (a power cycle does not restart them) and count every byte taken,
// download data included.
struct FaultPlan {
  std::vector<CommandFault> commands;  // the first fault that matches a command applies
  std::vector<UnsolicitedBytes> unsolicited;
  // Download data bytes (counted from 0 over all downloads) stored with bit 0 flipped.
  std::vector<uint64_t> corrupt_data_bytes;
  // From this byte on the unit takes no input for `stall_ms`, so the
  // updater's write times out short.
  uint64_t stall_at_byte = kNever;
  uint32_t stall_ms = 0;
  // The power fails right after this many bytes: the unit answers nothing
  // more until SimUnit::PowerCycle().
  uint64_t power_loss_after_bytes = kNever;
  bool operator==(const FaultPlan&) const = default;
};

struct UnitConfig {
  // Identity, answered to "I" as "%06x.%02x.%04x".
  uint32_t sw_revision = 0x042019;
  uint8_t device_id = 0x16;
  uint16_t serial_number = 0x0457;
  // Mode at construction; later power-ons and boots follow the flash: normal
  // firmware when the section 0 home holds a complete firmware.
  Mode mode = Mode::kNormal;
  // Whether its normal firmware carries out "G39" (firmware 042307 and newer
  // does; the boot loader never does). Firmware of this build does.
  bool copies = true;
  std::string boot_loader_version = "BL 2.05";  // "H1", at most 10 characters
  std::string wake_answer = "\r\nupdate\r\n";   // what it says to "F2276"
  std::string fpga_probe_answer = "Ok";         // "Z6a"
  std::string fpga_location = "00";             // "Z35"; "99" puts the FPGA area at 0xC00000
  // Starting contents; the chip versions the unit reports are the bytes its
  // chip areas hold. The boot sector always holds this build's boot loader.
  Content section0 = Content::kCurrent;
  Content scratch = Content::kOld;  // left there by an earlier update
  Content fpga = Content::kCurrent;
  Content rx = Content::kCurrent;
  Content tx = Content::kCurrent;
  Content ntx = Content::kCurrent;
  uint32_t erase_step_ms = 250;  // per sector erased, one progress byte each
  uint32_t latency_us = 2000;    // from the last byte of a command to its answer
  FaultPlan faults;
  bool operator==(const UnitConfig&) const = default;
};

// The FPGA area the unit keeps for its location answer ("99": high, else low).
uint32_t FpgaArea(const UnitConfig& config);

// Presets:
//   current-unit  a healthy HalvexA with this build's firmware (042019) in
//                 normal operation: only section 0 is due, written via scratch.
//   fresh-unit    in its boot loader (010118), blank flash, FPGA probe
//                 unanswered: everything is due, written directly.
//   old-firmware  normal operation on old firmware (050106) holding older
//                 images: everything is due, written directly.
//   interrupted   in its boot loader after an update was cut while writing
//                 section 0; the rest current.
//   other-model   a HalvexB (device id 0x15), otherwise current-unit.
const std::vector<std::string_view>& PresetNames();
std::optional<UnitConfig> FindPreset(std::string_view name);
// For names known to be presets (tests); aborts on any other name.
UnitConfig Preset(std::string_view name);

// The identity as the unit answers "I": "%06x.%02x.%04x".
std::string IdentityText(uint32_t sw_revision, uint8_t device_id, uint16_t serial_number);

// Reads all of `text` as an unsigned number in `base` (16 takes digits of
// either case); false when it is empty, too large or holds anything else.
bool ParseUnsigned(std::string_view text, int base, uint32_t* value);

// Texts given on a command line: \r \n \t \\ and \xHH stand for their bytes.
bool Unescape(std::string_view text, std::string* bytes);
// The reverse, for showing bytes: printable ASCII as is, the rest escaped.
std::string Escape(std::string_view bytes);

}  // namespace halvex::sim
