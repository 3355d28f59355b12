/*
 * Builds the log lines and the command strings a whole run is expected to produce, stage by stage,
 * for tests to compare with what the simulated unit took. Each stage has a Lines function for its
 * status texts and a Commands function for its framed commands, and tests concatenate them in run
 * order with Join. The chip stages look up their name, erase command and flash base in Names, so
 * rx, tx and ntx share one shape. Block transfers and per-sector erase lines come from the shared
 * TransferCommands and ErasingLines helpers.
 */
#include "tests/engine/expected.h"

#include "base/text.h"
#include "protocol/exchanges.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

// These lengths match the L046011 and L2C490F length commands sent before each chip or FPGA
// checksum.
constexpr uint32_t kChipImageLength = 0x46011;
constexpr uint32_t kFpgaImageLength = 0x2C490F;

struct ChipNames {
  const char* name;
  const char* title;
  const char* erase;
  uint32_t base;
};
// A value outside the three chips falls through to an empty entry: null names and base 0.
ChipNames Names(ChipId chip) {
  switch (chip) {
    case ChipId::kRx:
      return {"rx", "Rx", "S793Ec1", 0x7C0000};
    case ChipId::kTx:
      return {"tx", "Tx", "S7941be", 0x820000};
    case ChipId::kNtx:
      return {"ntx", "nTx", "S7944bb", 0x880000};
  }
  return {};
}

}  // namespace

Lines Join(std::initializer_list<Lines> pieces) {
  Lines all;
  for (const Lines& piece : pieces) Append(all, piece);
  return all;
}

Lines ConnectLines() {
  return {"Status: Connect to Solvaro Video Processor...\n", "Status: Set communication speed...\n",
          "Status: Connected\n"};
}

// Only the tx and ntx lines carry a txlen, 286720 for a chip read as current and 0 otherwise.
Lines IdentifyLines(ChipRead rx, ChipRead tx, ChipRead ntx, const char* revision) {
  return {"Status: Checking firmware version...\n",
          FormatText("Status: RX fw ver = %d, rd:%s\n", rx.version, rx.text),
          FormatText("Status: TX fw ver = %d, rd:%s txlen=%d\n", tx.version, tx.text,
                     tx.current ? 286720 : 0),
          FormatText("Status: NTX fw ver = %d, rd:%s txlen=%d\n", ntx.version, ntx.text,
                     ntx.current ? 286720 : 0),
          FormatText("Status: HalvexA SW Rev:%s Serial:1111  baud rate:115200\n", revision),
          "This updater is Rev:042019\n"};
}

Lines ModeLines(bool boot_loader) {
  if (!boot_loader) {
    return {"Status: Checking the mode of communication...\n",
            "Status: We are in normal operation mode\n"};
  }
  return {"Status: Checking the mode of communication...\n", "Status: We are in boot loader mode\n",
          "Status: Checking boot loader version...\n", "Status: Boot loader version is BL 2.05\n"};
}

Lines FpgaLines() {
  return Join({{"Using FPGA loc:00\n"},
               ErasingLines(23),
               {"Status: Verifying section 1 firmware checksum\n", "num_sect=23\n",
                "Status: Section 1 data OK\n"}});
}

Lines Section0EraseLines(WriteMode mode) {
  if (mode == WriteMode::kDirect) {
    return Join({{"Status: Downloading section 0 data direct\n", "Status: Erasing sector 1 to 4\n"},
                 ErasingLines(4)});
  }
  return Join(
      {{"Status: Downloading section 0 to scratch area\n", "Status: Erasing sector 88 to 91\n"},
       ErasingLines(4)});
}

Lines ChipEraseLines(ChipId chip, bool current) {
  ChipNames names = Names(chip);
  // The length is printed as text, "46000" for a current chip and "0" otherwise.
  return Join({{FormatText("Status: %slen= %s\n", names.name, current ? "46000" : "0"),
                FormatText("Status: Erasing for %s9777\n", names.name)},
               ErasingLines(3)});
}

Lines ChipWriteLines(ChipId chip, uint32_t bytes_sent) {
  ChipNames names = Names(chip);
  return {FormatText("Status: Start downloading %s\n", names.title),
          FormatText("Status: extra len %u\n", bytes_sent),
          FormatText("Status: Section %s data OK\n", names.name)};
}

Lines Section0WriteLines(WriteMode mode) {
  Lines lines = {mode == WriteMode::kDirect ? "   Start downloading at addr:0x20000\n"
                                            : "   Start downloading at addr:0xb00000\n",
                 "Status: Verifying section 0 firmware checksum\n", "Status: Section 0 data OK\n"};
  // Only the scratch mode copies, so only it logs the copy line.
  if (mode == WriteMode::kScratch) lines.push_back("Status: Perform copy\n");
  Append(lines, {"Status: Update to section 0 is complete\n", "Status: Total update complete.\n"});
  return lines;
}

Lines ConnectCommands() {
  Lines commands = {"F2276", "e", "B115200"};
  Append(commands, Lines(21, "e"));  // twenty wake bytes and the link check
  return commands;
}

Lines IdentifyCommands(ChipRead rx, ChipRead tx, ChipRead ntx, bool forced) {
  Lines commands = {"I"};
  // Each chip's version is read as eight characters at base + 0xDE16, so rx at 0x7C0000 gives
  // A7CDE16; a full-image checksum follows only for a current chip when the run is not forced.
  for (auto [chip, read] : {std::pair{ChipId::kRx, rx}, {ChipId::kTx, tx}, {ChipId::kNtx, ntx}}) {
    uint32_t base = Names(chip).base;
    Append(commands, {FormatText("A%06X", base + 0xDE16), "L000008", "R"});
    if (read.current && !forced) Append(commands, {"L046011", FormatText("A%06X", base), "C"});
  }
  return commands;
}

// In boot loader mode a second command reads the boot loader version.
Lines ModeCommands(bool boot_loader) {
  return boot_loader ? Lines{"H0", "H1"} : Lines{"H0"};
}

Lines ProbeCommands() {
  return {"Z6a", "K"};
}

// After Z35 the FPGA area's 0x17 (23) sectors are erased, the image is sent from 0x100000, and the
// checksum covers the whole image from that address.
Lines FpgaCommands(uint32_t block) {
  return Join({{"Z35", "L000017", "S7908f7"},
               TransferCommands(0x100000, 0x100000 + kFpgaImageLength, block),
               {"L2C490F", "A100000", "C"}});
}

Lines Section0EraseCommands(WriteMode mode) {
  return {"L000004", mode == WriteMode::kDirect ? "S7901fe" : "S7958a7"};
}

Lines ChipEraseCommands(ChipId chip) {
  return {"L000003", Names(chip).erase};
}

Lines ChipWriteCommands(ChipId chip, uint32_t block, bool verified) {
  uint32_t base = Names(chip).base;
  Lines commands = TransferCommands(base, base + kChipImageLength, block);
  if (verified) Append(commands, {"L046011", FormatText("A%06X", base), "C"});
  return commands;
}

Lines Section0WriteCommands(WriteMode mode) {
  if (mode == WriteMode::kDirect) {
    // Direct mode sends 2048-byte blocks straight to 0x20000 (ending at 0x20000 + 0x67E0A =
    // 0x87E0A); scratch mode sends 4096-byte blocks to 0xB00000, checks them there, then copies
    // them to 0x20000 with G39.
    return Join({TransferCommands(0x020000, 0x087E0A, 2048), {"L067E0A", "A020000", "C", "Z97"}});
  }
  return Join({TransferCommands(0xB00000, 0xB67E0A, 4096),
               {"L067E0A", "AB00000", "C", "A020000", "aB00000", "L067E0A", "G39", "Z97"}});
}

}  // namespace halvex::testing
