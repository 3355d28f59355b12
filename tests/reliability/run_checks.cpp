/*
 * Judges an ended run by what the checking host recorded and what the tap saw on the wire.
 * CheckRun is the core: it counts boxes and matches the one box against kBoxRules, and it checks
 * that the port is closed and that nothing was written after the gone line. It compares
 * ExpectedEnding, built from the outcome and the status texts, with ObservedEnding, built by
 * replaying the marks. It also checks the exit's status line, a success's tail and the log.
 * RunChecked drives one update on a Rig, closes the log, reads it back and runs CheckRun.
 * CheckDelivered and UnseenCopyFailure judge the unit's oracle report separately.
 */
#include "tests/reliability/run_checks.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "engine/displayable.h"
#include "engine/messages.h"
#include "images/images.h"
#include "protocol/commands.h"
#include "sim/config.h"

namespace halvex::reliability {
namespace {

constexpr std::string_view kSuccessBox = "Update successfully complete!";

constexpr std::string_view kFinish = "Z97";

// The box texts an outcome may show; all of them share one style.
struct BoxRule {
  RunOutcome outcome;
  std::initializer_list<std::string_view> texts;
  BoxStyle style;
};

// One rule per outcome; CheckRun takes the last rule that matches.
const BoxRule kBoxRules[] = {
    {RunOutcome::kSuccess, {kSuccessBox}, BoxStyle::kPlain},
    {RunOutcome::kConnectionFailed,
     {text::kConnectFailedBox, text::kSpeedFailedBox},
     BoxStyle::kError},
    {RunOutcome::kRefused, {text::kCannotUpdateBox, text::kUnknownDeviceBox}, BoxStyle::kError},
    {RunOutcome::kFpgaLocationFailed, {text::kFpgaLocationFailedBox}, BoxStyle::kPlain},
    {RunOutcome::kEraseFailed,
     {text::kEraseFailedBox, "Erase Rx check failed", "Erase Tx check failed",
      "Erase nTx check failed"},
     BoxStyle::kPlain},
    {RunOutcome::kDownloadFailed, {text::kDownloadFailedBox}, BoxStyle::kError},
    {RunOutcome::kChecksumFailed, {text::kChecksumBox}, BoxStyle::kError},
    {RunOutcome::kStopped, {text::kStoppedBox}, BoxStyle::kError},
    {RunOutcome::kInternalError, {text::kInternalErrorBox}, BoxStyle::kError},
};

// Whether `line` can be the status line of an exit with this outcome.
bool ExitLineFits(RunOutcome outcome, std::string_view line) {
  switch (outcome) {
    case RunOutcome::kSuccess:
      return line == text::kTotalComplete;
    case RunOutcome::kRefused:
      return line.starts_with("Error: Need ") || line.starts_with("Status: Unknown device id(");
    case RunOutcome::kFpgaLocationFailed:
      return line == text::kFpgaLocationFailed;
    case RunOutcome::kEraseFailed:
      // Status lines keep their trailing newline, so the newline is part of the suffix.
      return line.starts_with("Status: ") && line.ends_with("erase failed.\n");
    case RunOutcome::kDownloadFailed:
      return line.starts_with("Status: Download failed");
    case RunOutcome::kChecksumFailed:
      return line.starts_with("Status: Error ") && line.find("checksum") != std::string_view::npos;
    case RunOutcome::kStopped:
      return line == text::kStopped;
    case RunOutcome::kConnectionFailed:
    case RunOutcome::kInternalError:
      return false;  // these exits give no status line
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// Quotes and escapes bytes so that unit bytes in a complaint stay readable.
std::string Shown(std::string_view bytes) {
  return "\"" + sim::Escape(bytes) + "\"";
}

// The copy of section 0 from the scratch area home, command by command.
std::vector<std::string> CopyCommands() {
  // Built from the same command helpers the updater uses, so CheckRun compares the tail against
  // exactly the bytes a whole copy writes.
  uint32_t sent = BindImages().section0.length - cmd::kSectorSize;  // less the boot sector
  return {cmd::SetAddress(0x020000), cmd::SetSecondAddress(0xB00000), cmd::SetLength(sent),
          cmd::kCopy};
}

// A success is expected to end with the copy commands only when the "Perform copy" status
// appeared.
bool Copied(const std::vector<std::string>& statuses) {
  return std::find(statuses.begin(), statuses.end(), text::kPerformCopy) != statuses.end();
}

// The exit's last actions, as ExpectedEnding gives them, for a device still there.
std::string ExitEnding(RunOutcome outcome, const std::vector<std::string>& statuses) {
  switch (outcome) {
    case RunOutcome::kSuccess:
      // "Z97", then the port is closed before the last status line and the box.
      return "CSB";
    case RunOutcome::kConnectionFailed: {
      // No 'X' when the unit never answered at 9600 baud; the speed change
      // reports "Set communication speed" first. Nor when the port could
      // not be opened again at the new speed (the device went away).
      auto speed = std::find(statuses.begin(), statuses.end(), text::kSettingSpeed);
      // Searches only after the speed line; when there is no speed line, the range is empty and
      // the && rejects it anyway, giving "CB".
      bool reopened = std::none_of(speed, statuses.end(), [](const std::string& line) {
        return line.starts_with("Status: Cannot open ");
      });
      return speed != statuses.end() && reopened ? "XCB" : "CB";
    }
    case RunOutcome::kRefused:
      return "SXCB";
    case RunOutcome::kFpgaLocationFailed:
    case RunOutcome::kEraseFailed:
      return "SBXC";
    case RunOutcome::kDownloadFailed:
    case RunOutcome::kStopped:
      return "XCSB";
    case RunOutcome::kChecksumFailed:
      // Section 0's checksum failure sends no 'X'; it follows "Verifying section 0".
      return statuses.size() >= 2 && statuses[statuses.size() - 2] == text::kVerifyingSection0
                 ? "SBC"
                 : "SBXC";
    case RunOutcome::kInternalError:
      return "B";
  }
  // Empty for an outcome no run should give; no observed ending can match it.
  return "";
}

}  // namespace

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kSuccess:
      return "success";
    case RunOutcome::kConnectionFailed:
      return "connection failed";
    case RunOutcome::kRefused:
      return "refused";
    case RunOutcome::kFpgaLocationFailed:
      return "FPGA location failed";
    case RunOutcome::kEraseFailed:
      return "erase failed";
    case RunOutcome::kDownloadFailed:
      return "download failed";
    case RunOutcome::kChecksumFailed:
      return "checksum failed";
    case RunOutcome::kInternalError:
      return "internal error";
    case RunOutcome::kStopped:
      return "stopped";
  }
  return "?";
}

std::string ExpectedEnding(RunOutcome outcome, const std::vector<std::string>& statuses) {
  std::string ending = ExitEnding(outcome, statuses);
  // A device that went away gets no 'X': nothing more is written to it.
  if (std::find(statuses.begin(), statuses.end(), text::kPortGone) != statuses.end()) {
    std::erase(ending, 'X');
  }
  return ending;
}

std::string ObservedEnding(const CheckingHost& host, bool has_status) {
  const std::vector<HostEvent>& events = host.events();
  const std::vector<WireMark>& marks = host.marks();
  const WireTap& tap = host.tap();
  const bool ends_with_abort = tap.ended_with_abort();

  // Event indices, put into event order by the sort below, so that a status line and the boxes
  // interleave as they were shown.
  std::vector<size_t> shown;  // the last status line (when the exit has one), then the boxes
  if (has_status) {
    for (size_t i = events.size(); i-- > 0;) {
      if (events[i].kind == HostEvent::kStatus) {
        shown.push_back(i);
        break;
      }
    }
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == HostEvent::kBox) shown.push_back(i);
  }
  std::sort(shown.begin(), shown.end());

  std::string ending;
  bool aborted = false, closed = false;
  // An 'X' goes before the first shown event whose mark already equals the final byte count,
  // because the lone 'X' was written before it. The letter C goes before the first event seen with
  // the port closed. The call after the loop places either one at the end when no event followed
  // it.
  auto note = [&](uint64_t written, bool open) {
    if (!aborted && ends_with_abort && written == tap.written()) ending += 'X', aborted = true;
    if (!closed && !open) ending += 'C', closed = true;
  };
  for (size_t i : shown) {
    // marks_ has an entry for every status and box, because Mark is called on each.
    note(marks[i].written, marks[i].port_open);
    ending += events[i].kind == HostEvent::kBox ? 'B' : 'S';
  }
  note(tap.written(), tap.port_open());
  return ending;
}

// Section 0 and booting are demanded only over a copy the unit made; FPGA only when due.
std::vector<std::string> CheckDelivered(const sim::OracleReport& report, bool fpga_due,
                                        bool copy_made) {
  std::vector<std::string> broken;
  if (copy_made && !report.bootable) {
    broken.push_back("success reported, but the unit would not boot");
  }
  std::vector<sim::AreaId> due = {sim::AreaId::kRx, sim::AreaId::kTx, sim::AreaId::kNtx};
  if (copy_made) due.push_back(sim::AreaId::kSection0);
  if (fpga_due) due.push_back(sim::AreaId::kFpga);
  for (sim::AreaId id : due) {
    const sim::AreaReport& area = report.area(id);
    if (!area.holds_image()) {
      broken.push_back("success reported, but the " + area.name + " area holds " +
                       sim::ContentName(area.content) + " content");
    }
  }
  return broken;
}

std::vector<std::string> CheckRun(const CheckingHost& host, RunOutcome outcome,
                                  const std::string& log) {
  std::vector<std::string> broken;
  const std::vector<HostEvent>& events = host.events();
  const std::vector<std::string> statuses = host.StatusTexts();

  std::vector<HostEvent> boxes = host.Boxes();
  // Without exactly one box, the style, text and "box is last" checks are skipped.
  if (boxes.size() != 1) {
    broken.push_back(std::to_string(boxes.size()) + " message boxes, not one");
  } else {
    const BoxRule* rule = nullptr;
    for (const BoxRule& r : kBoxRules) {
      if (r.outcome == outcome) rule = &r;
    }
    const HostEvent& box = boxes.front();
    bool text_fits = rule && std::find(rule->texts.begin(), rule->texts.end(),
                                       std::string_view(box.text)) != rule->texts.end();
    // When no rule matched, text_fits is false and the || stops before rule is dereferenced.
    if (!text_fits || box.value != static_cast<int>(rule->style)) {
      broken.push_back(std::string("box ") + Shown(box.text) + " (style " +
                       std::to_string(box.value) + ") does not belong to the outcome " +
                       OutcomeName(outcome));
    }
    if (events.back().kind != HostEvent::kBox) {
      broken.push_back("the host was used after the box");
    }
  }
  if (host.tap().port_open()) broken.push_back("the port is still open after the run");
  // Once the run says the device is gone, not a byte more is handed to it.
  for (size_t i = 0; i < events.size(); ++i) {
    // The mark is the byte count at the gone line; any growth since then counts as bytes written
    // to a device said to be gone.
    if (events[i].kind == HostEvent::kStatus && events[i].text == text::kPortGone &&
        host.marks()[i].written != host.tap().written()) {
      broken.push_back(std::to_string(host.tap().written() - host.marks()[i].written) +
                       " bytes written after the device was gone");
    }
  }

  std::string expected = ExpectedEnding(outcome, statuses);
  // Taken from the expected letters, so that the observed side looks for a status line only when
  // the exit has one.
  bool has_status = expected.find('S') != std::string::npos;
  std::string observed = ObservedEnding(host, has_status);
  if (observed != expected) {
    broken.push_back("ending " + observed + ", the exit takes " + expected +
                     " (S status, B box, X 'X' as the last byte, C port closed); last bytes " +
                     Shown(host.tap().tail()));
  }
  if (has_status && (statuses.empty() || !ExitLineFits(outcome, statuses.back()))) {
    broken.push_back("last status line " + Shown(statuses.empty() ? "" : statuses.back()) +
                     " is not the exit's for " + OutcomeName(outcome));
  }
  if (outcome == RunOutcome::kSuccess) {
    std::string ending;
    if (Copied(statuses)) {
      for (const std::string& command : CopyCommands()) ending += command;
    }
    ending += kFinish;
    // The tail holds at most 32 bytes, so the copy commands and "Z97" must fit within it to be
    // checked here.
    if (!std::string_view(host.tap().tail()).ends_with(ending)) {
      broken.push_back("a successful run's last bytes are " + Shown(host.tap().tail()) + ", not " +
                       Shown(ending));
    }
  }

  // The log holds every status line, the unit's bytes in them as \xNN.
  std::string logged;
  for (const std::string& status : statuses) logged += Displayable(status);
  if (log != logged) {
    // at stops at the first differing byte or at the shorter length, so substr(at, 60) never
    // starts past either end.
    size_t at = 0;
    while (at < log.size() && at < logged.size() && log[at] == logged[at]) ++at;
    broken.push_back("the log differs from the run's status lines from byte " + std::to_string(at) +
                     ": log " + Shown(log.substr(at, 60)) + ", status " +
                     Shown(logged.substr(at, 60)));
  }
  return broken;
}

std::string UnseenCopyFailure(const sim::OracleReport& report, sim::Mode mode_at_start,
                              const std::string& log) {
  // Without a "Perform copy" line in the log, there is no copy to excuse.
  if (log.find(text::kPerformCopy) == std::string::npos) return "";
  if (mode_at_start == sim::Mode::kBootLoader) {
    return "the boot loader, taken for normal firmware (its \"Ok\" to \"H0\" lost), ignored "
           "the copy";
  }
  // What the unit took after the last checksum request: the copy, whole.
  const std::vector<sim::ReceivedCommand>& received = report.commands;
  // Finds the last checksum request; base() points just past it, at the first command after it.
  // When there is no request, base() is begin() and the match starts at the first command.
  auto last_check = std::find_if(received.rbegin(), received.rend(), [](const auto& command) {
    return command.text == std::string(1, cmd::kChecksum);
  });
  auto next = last_check.base();
  for (const std::string& command : CopyCommands()) {
    // Each copy command must follow in order, with none missing or out of place.
    if (next == received.end() || next->text != command) {
      return "the copy's commands did not reach the unit whole";
    }
    ++next;
  }
  return "";
}

std::string ReadLogFile() {
  // Relative to the current directory; read in binary so the bytes compare exactly. A missing file
  // yields an empty string.
  std::ifstream in("solvaro_update.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

CheckedRun RunChecked(Rig& rig, Method method, uint32_t speed,
                      std::optional<uint64_t> stop_after_ms) {
  CheckingHost host(rig.tap(), method);
  // The stop time is measured from the rig clock's present moment, in microseconds.
  if (stop_after_ms) host.StopAt(rig.clock(), rig.clock().NowUs() + *stop_after_ms * 1000);
  RunOutcome outcome = RunUpdate(host, rig.port_name(), speed, rig.surroundings());
  // Closed before reading, so the file holds every line of the run.
  host.CloseLog();
  std::string log = ReadLogFile();
  std::vector<std::string> violations = CheckRun(host, outcome, log);
  return {outcome, std::move(violations), std::move(log)};
}

}  // namespace halvex::reliability
