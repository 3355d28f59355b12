// The state of one update run and the way each of its exits ends it. Internal
// to the engine: the phases share it, RunUpdate owns it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/host.h"
#include "engine/host_reports.h"
#include "engine/run_identify.h"
#include "engine/run_update.h"
#include "engine/write_mode.h"
#include "images/images.h"
#include "protocol/commands.h"
#include "protocol/replies.h"
#include "serial/serial_port.h"

namespace halvex {

// What the run expects the unit to report for each image.
struct ExpectedSums {
  uint32_t section0 = 0;  // from offset 0x20000 on: the boot sector is never sent
  uint32_t fpga = 0;
  uint32_t rx = 0;
  uint32_t tx = 0;
  uint32_t ntx = 0;
};

// What the unit answered to the reads that decide the run, as received. The
// run goes by the states they set; an identification reports them.
struct UnitAnswers {
  std::string chip_versions[3];     // 'R' at each chip's version bytes, in kChips order
  bool boot_loader = false;         // "H0" answered "Ok"
  std::string boot_loader_version;  // "H1"
  std::string fpga_probe;           // "Z6a"
};

struct RunState {
  // Every wait over the run's port looks at the host's stop request.
  RunState(Host& run_host, const char* name, uint32_t speed, const RunSurroundings& around)
      : host(run_host),
        surroundings(around),
        port_name(name ? name : ""),
        line_speed(speed),
        port(around.clock, around.devices) {
    port.SetStopRequest([&run_host] { return run_host.StopRequested(); });
  }

  Host& host;
  const RunSurroundings& surroundings;  // the caller's, for the whole run
  HostReports reports{host};            // what the exchanges report, shown through the host
  const std::string port_name;
  const uint32_t line_speed;
  CSerialPort port;
  Images images;
  Identity identity;
  // A chip's state is kChipCurrent when the unit holds this updater's image of it.
  uint32_t rxlen = 0;
  uint32_t txlen = 0;
  uint32_t ntxlen = 0;
  bool force = false;  // Force chosen, or the unit failed the FPGA probe
  // Whether the identification sums the stored image of a chip whose version
  // is current (see identify.cpp); not in a check that reads every image's
  // sum after the identification anyway.
  bool sum_current_chips = true;
  WriteMode mode = WriteMode::kDirect;
  ExpectedSums expected;
  uint32_t bytes_sent = 0;  // chip image bytes handed to transfers so far
  UnitAnswers answers;

  uint32_t block_length() const { return BlockLength(mode); }
};

// The chip state of a current chip (286,720); 0 for any other.
inline constexpr uint32_t kChipCurrent = 0x46000;
// The boot sector: the first 128 KiB of the section 0 image, never sent.
inline constexpr uint32_t kBootSectorBytes = cmd::kSectorSize;
static_assert(kBootSectorBytes == kSection0SummedFrom);
// Section 0 in place, right after the boot sector.
inline constexpr uint32_t kSection0HomeSector = 1;

// The three interface chips, in the order every pass takes them.
struct Chip {
  const char* name;          // "rx": state, erase-for, download-failed, checksum and OK lines
  const char* title;         // "Rx": start-downloading and erase-failed lines, erase box
  const char* version_line;  // takes the version, the reply and the state (rx's line not the state)
  ImageRef Images::*image;
  uint32_t RunState::*state;
  uint32_t ExpectedSums::*expected;
  uint32_t first_sector;    // of the three sectors the chip's image lives in
  int32_t current_version;  // the release's version bytes, as decimal digits
};
inline constexpr uint32_t kChipSectors = 3;
extern const Chip kChips[3];

inline uint32_t ChipBase(const Chip& chip) {
  return chip.first_sector * cmd::kSectorSize;
}

// True when the unit's answer gave all eight digits of this updater's version
// of the chip.
inline bool IsCurrentVersion(const Chip& chip, const ChipVersion& version) {
  return version.complete && version.value == chip.current_version;
}

// How an exit ends the run: which of its last actions come, in which order.
// Status line, message box, 'X' to the unit, port closed.
enum class EndOrder {
  kBox,                  // success (already closed), internal error
  kCloseBox,             // no "Ok" at 9600 baud: no 'X'
  kAbortCloseBox,        // no "Ok" after the speed change
  kStatusAbortCloseBox,  // refused unit
  kStatusAbortClose,     // an identification that has found out what it can
  kStatusBoxAbortClose,  // FPGA location, erase, checksum of section 1 or a chip
  kAbortCloseStatusBox,  // failed transfer, stopped by the user
  kAbortCloseStatus,     // an identification stopped by the user
  kStatusBoxClose,       // checksum of section 0: no 'X'
};

struct RunEnd {
  RunOutcome outcome;
  EndOrder order;
  std::string status;  // empty for orders without a status line
  std::string box;
  BoxStyle style;
  // A status line of the updater's own that says what happened, shown before
  // every other last action (the device gone); empty for none.
  std::string cause = "";
};

// What a step returns: nothing to go on, or the end of the run.
using StepResult = std::optional<RunEnd>;

// Performs the exit's last actions in its order and returns its outcome.
RunOutcome EndRun(RunState& run, const RunEnd& end);

// The end of a run the user stopped, when the host asks for it; else nothing.
// Called only between exchanges, never within a block.
StepResult StopIfRequested(RunState& run);
RunEnd Stopped();

// After a wait over the run's port: the end of the run when the wait was
// interrupted, else nothing. The device gone ends the run through `failure`,
// the exit of the step it was in, told first by text::kPortGone; a stop
// ends it as Stopped() does.
StepResult Interrupted(RunState& run, RunEnd failure);
// The exit of a run whose unit stops answering where its step has no exit
// of its own: a connection that failed.
RunEnd ConnectionLost();

// The checksum failure line: `what` is text::kVerifying or a chip's
// "on rx checksum"; the remote value is shown only when the answer held one.
struct ChecksumAnswer;
std::string ChecksumErrorLine(const std::string& what, const ChecksumAnswer& answer,
                              uint32_t expected);

}  // namespace halvex
