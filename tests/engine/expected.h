// What a run is expected to show and send, piece by piece, in the unit's and
// the user's terms: status lines and commands as the unit hears them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_state.h"

namespace halvex::testing {

using Lines = std::vector<std::string>;

// What the unit answers to 'R' for a chip, and the version the run reads from it.
struct ChipRead {
  const char* text;
  int version;
  bool current;
};
inline constexpr ChipRead kBlankChip = {"FFFFFFFF", 244444442, false};  // ('F' - '0') x 11111111
inline constexpr ChipRead kOldChip = {"01000000", 1000000, false};
inline constexpr ChipRead kCurrentRx = {"01002100", 1002100, true};
inline constexpr ChipRead kCurrentTx = {"01000900", 1000900, true};
inline constexpr ChipRead kCurrentNtx = {"01001300", 1001300, true};

enum class ChipId { kRx, kTx, kNtx };

// Status lines.
Lines ConnectLines();
// Identity of a unit with serial 0x457, at 115200 baud.
Lines IdentifyLines(ChipRead rx, ChipRead tx, ChipRead ntx, const char* revision);
Lines ModeLines(bool boot_loader);
Lines FpgaLines();
Lines Section0EraseLines(WriteMode mode);
Lines ChipEraseLines(ChipId chip, bool current);
// A chip that was not current: its start line, "extra len" and OK lines. A
// forced current chip shows none of them.
Lines ChipWriteLines(ChipId chip, uint32_t bytes_sent);
Lines Section0WriteLines(WriteMode mode);

// Commands.
Lines ConnectCommands();
// A chip whose version is current is verified: "L046011", its address, 'C';
// not when `forced`, as then every chip is written anyway.
Lines IdentifyCommands(ChipRead rx, ChipRead tx, ChipRead ntx, bool forced = false);
Lines ModeCommands(bool boot_loader);
Lines ProbeCommands();
Lines FpgaCommands(uint32_t block);
Lines Section0EraseCommands(WriteMode mode);
Lines ChipEraseCommands(ChipId chip);
Lines ChipWriteCommands(ChipId chip, uint32_t block, bool verified);
Lines Section0WriteCommands(WriteMode mode);

Lines Join(std::initializer_list<Lines> pieces);

}  // namespace halvex::testing
