/*
 * Simulates the unit's side of a serial update protocol. Receive takes bytes in time order, and
 * Frame groups them into commands, judging each command's length from its first letter alone.
 * Execute carries each command out against a NOR flash and three registers (address, second
 * address, length). Answers are built as timed pieces, reshaped by the FaultPlan entry matched for
 * the command, and merged into a time-ordered byte queue that Advance or TakeOutput drain. A
 * download switches Receive to storing raw bytes until the length register's count is spent. Reset
 * returns to sleep at the power-on speed and drops queued output, but the flash, the command log
 * and the counters stay for Report.
 */
#include "sim/unit.h"

#include <algorithm>
#include <cstdio>

#include "images/images.h"
#include "protocol/commands.h"

namespace halvex::sim {
namespace {

// The speed after power-on and after each Reset.
constexpr uint32_t kPowerOnBaud = 9600;
// The only values a speed command can set; any other value leaves the speed as it is.
constexpr uint32_t kSpeeds[] = {9600, 14400, 19200, 38400, 57600, 115200, 230400};
// Execute answers nothing that arrives before the wake command's time plus this, other than the
// wake and abort commands.
constexpr uint64_t kWakeUpUs = 1'000'000;    // after "F2276", before 'e' is answered
constexpr uint64_t kCommandGapUs = 500'000;  // a partial command waits this long for more
constexpr char kNormalModeAnswer[] = "No";   // "H0" outside the boot loader
constexpr char kEraseProgress[] = ".";
// What one 'R' answers at most: the updater reads four bytes at a time, and
// "L" with 0xFFFFFF must not make the unit queue 16 MiB as text.
constexpr uint32_t kReadAnswerMax = 256;

// The commands with arguments, formatted with zeros: their first letters and
// lengths, and the erase command's fixed "S79".
struct ArgumentCommands {
  // Framing uses only the first letter and the size of these strings, and the erase check uses
  // their first three characters, so every argument of a kind must format to the width that zero
  // gives.
  std::string speed = cmd::SetSpeed(0);
  std::string address = cmd::SetAddress(0);
  std::string second_address = cmd::SetSecondAddress(0);
  std::string length = cmd::SetLength(0);
  std::string erase = cmd::Erase(0);
  std::string_view erase_prefix() const { return std::string_view(erase).substr(0, 3); }
};
// A function-local static is built once, on first use, so it never depends on the order in which
// other translation units' statics are initialised.
const ArgumentCommands& Formats() {
  static const ArgumentCommands formats;
  return formats;
}

// The length of the command that begins with `letter`, 0 for a byte that
// begins none. Asleep, the unit listens for the wake command alone.
size_t CommandLength(char letter, bool asleep) {
  // While asleep, Frame ignores every byte other than the wake command's first letter.
  if (asleep) return letter == cmd::kWake[0] ? std::string_view(cmd::kWake).size() : 0;
  const ArgumentCommands& f = Formats();
  // The first entry whose letter matches wins. Commands that Execute compares but that are absent
  // from this list are framed only through a listed command with the same first letter and length.
  for (std::string_view text :
       {std::string_view(cmd::kWake), std::string_view(f.speed), std::string_view(f.address),
        std::string_view(f.second_address), std::string_view(f.length), std::string_view(f.erase),
        std::string_view(cmd::kBootLoaderQuery), std::string_view(cmd::kFpgaProbe),
        std::string_view(cmd::kCopy), std::string_view(cmd::kIdentify),
        std::string_view(cmd::kDownload), std::string_view(cmd::kFpgaProbeEnd)}) {
    if (text.front() == letter) return text.size();
  }
  // A one-letter command is complete at its first byte, so Execute sees a text of size 1.
  for (char single : {cmd::kLinkCheck, cmd::kReadFlash, cmd::kChecksum, cmd::kAbort}) {
    if (single == letter) return 1;
  }
  return 0;
}

}  // namespace

// fault_matches_ holds one counter per FaultPlan command entry, each starting at zero.
SimUnit::SimUnit(const UnitConfig& config)
    : config_(config),
      fpga_area_(FpgaArea(config)),
      sw_revision_(config.sw_revision),
      mode_(config.mode),
      copies_(config.copies),
      baud_(kPowerOnBaud),
      fault_matches_(config.faults.commands.size(), 0) {
  // The spans are indexed by AreaId's value. The boot sector always starts with the current
  // content, and every other area starts with the content its config names.
  auto spans = AreaSpans(fpga_area_);
  FillArea(flash_, spans[static_cast<size_t>(AreaId::kBootSector)], Content::kCurrent);
  const std::pair<AreaId, Content> contents[] = {{AreaId::kSection0, config.section0},
                                                 {AreaId::kScratch, config.scratch},
                                                 {AreaId::kFpga, config.fpga},
                                                 {AreaId::kRx, config.rx},
                                                 {AreaId::kTx, config.tx},
                                                 {AreaId::kNtx, config.ntx}};
  for (auto [id, content] : contents) FillArea(flash_, spans[static_cast<size_t>(id)], content);
  // Unsolicited bytes are scheduled from time zero, with milliseconds turned into microseconds.
  // They bypass Answer, so muting and command faults do not touch them.
  for (const UnsolicitedBytes& u : config.faults.unsolicited) Schedule(u.at_ms * 1000, u.bytes);
  // A limit of 0 can never match in Receive, because the count is raised before it is compared, so
  // the unit is dead from the start.
  if (config.faults.power_loss_after_bytes == 0) PowerOff();
}

bool SimUnit::Receive(uint64_t at_us, uint8_t byte) {
  if (!powered_) return true;  // the line still takes bytes; nobody listens
  const FaultPlan& faults = config_.faults;
  // The stall starts only once, when the count of accepted bytes first equals stall_at_byte.
  // Example: with stall_at_byte 3 and stall_ms 50, the fourth byte, at t, sets the end to t +
  // 50000 µs and is itself refused.
  if (bytes_received_ == faults.stall_at_byte && !stall_started_) {
    stall_started_ = true;
    stall_until_us_ = at_us + uint64_t{faults.stall_ms} * 1000;
  }
  // Refused bytes are neither counted nor framed.
  if (at_us < stall_until_us_) return false;

  ++bytes_received_;
  // During a download, each byte goes to the flash, even one that looks like a command, so an
  // abort cannot end a download early.
  if (data_left_ > 0) {
    StoreData(byte);
  } else {
    Frame(at_us, byte);
  }
  // The byte that reaches the limit is still carried out. PowerOff's Reset then drops whatever
  // answer that byte queued.
  if (bytes_received_ == faults.power_loss_after_bytes) PowerOff();
  return true;
}

// Bytes sharing one time go out in a single PeerSend, so each answer piece reaches the line as one
// block at its own time.
void SimUnit::Advance(uint64_t now_us, VirtualLine& line) {
  while (!output_.empty() && output_.front().at_us <= now_us) {
    uint64_t at = output_.front().at_us;
    std::string bytes;
    for (; !output_.empty() && output_.front().at_us == at; output_.pop_front()) {
      bytes.push_back(static_cast<char>(output_.front().byte));
    }
    line.PeerSend(at, bytes);
  }
}

// Unlike Advance, this joins all due bytes into one string, whatever their times.
std::string SimUnit::TakeOutput(uint64_t now_us) {
  std::string bytes;
  for (; !output_.empty() && output_.front().at_us <= now_us; output_.pop_front()) {
    bytes.push_back(static_cast<char>(output_.front().byte));
  }
  return bytes;
}

uint64_t SimUnit::NextOutputUs() const {
  return output_.empty() ? kNever : output_.front().at_us;
}

// Only the last command counts, so a wake command after the abort or finish command makes the
// session open again. last[0] is valid because Frame never logs an empty command.
bool SimUnit::SessionOver() const {
  if (commands_.empty()) return false;
  const std::string& last = commands_.back().text;
  return last[0] == cmd::kAbort || last == cmd::kFinish;
}

// PowerOff resets the session first. StartFirmware then derives the mode and identity afresh from
// whatever the flash now holds.
void SimUnit::PowerCycle() {
  PowerOff();
  powered_ = true;
  StartFirmware();
}

// Emptying the counters together with the command faults keeps MatchFault's loop in step with its
// vector. Zeroing the end time ends a stall already under way, while stall_started_ stays set.
void SimUnit::ClearFaults() {
  config_.faults = FaultPlan{};
  fault_matches_.clear();
  stall_until_us_ = 0;
}

void SimUnit::PowerOff() {
  powered_ = false;
  Reset();
}

// The flash, the mode, the command log and the counters are left alone. Clearing data_left_ ends
// any download half done.
void SimUnit::Reset() {
  baud_ = kPowerOnBaud;
  session_ = Session::kAsleep;
  muted_ = false;
  address_ = second_address_ = length_ = 0;
  partial_.clear();
  data_left_ = 0;
  output_.clear();
}

// The mode comes from the boot sector and the section 0 home together. Identity and copying come
// from this build's release only when the home holds the current content; otherwise they come from
// the config.
void SimUnit::StartFirmware() {
  Content home = AreaContent(AreaId::kSection0);
  mode_ = Bootable(AreaContent(AreaId::kBootSector), home) ? Mode::kNormal : Mode::kBootLoader;
  if (home == Content::kCurrent) {
    // This build's firmware: the updater's own release, which copies.
    sw_revision_ = kUpdaterRevision;
    copies_ = true;
  } else {
    sw_revision_ = config_.sw_revision;
    copies_ = config_.copies;
  }
}

Content SimUnit::AreaContent(AreaId id) const {
  return Classify(flash_, AreaSpans(fpga_area_)[static_cast<size_t>(id)]);
}

// The gap is measured from the previous byte, so callers must give times in order, or the unsigned
// subtraction wraps. Example: a byte at 0 starts a 5-byte command, and the next byte at 600000 µs
// comes more than 500000 µs later, so the first byte is counted as ignored and the new byte starts
// a command of its own.
void SimUnit::Frame(uint64_t at_us, uint8_t byte) {
  if (!partial_.empty() && at_us - last_byte_us_ > kCommandGapUs) {
    ignored_bytes_ += partial_.size();
    partial_.clear();
  }
  last_byte_us_ = at_us;
  if (partial_.empty()) {
    partial_length_ = CommandLength(static_cast<char>(byte), session_ == Session::kAsleep);
    if (partial_length_ == 0) {
      ++ignored_bytes_;
      return;
    }
  }
  partial_.push_back(static_cast<char>(byte));
  if (partial_.size() == partial_length_) {
    // Clearing after the move is needed because a moved-from string is valid but its contents are
    // unspecified.
    std::string text = std::move(partial_);
    partial_.clear();
    Execute(at_us, text);
  }
}

// `text` is a whole command as framed: a one-letter command is its letter alone.
void SimUnit::Execute(uint64_t at_us, const std::string& text) {
  // Every framed command is logged, even one that then gets no answer or no effect.
  commands_.push_back({at_us, text});
  // Matching comes before dispatch, so fault counters also count commands dropped during wake-up.
  const CommandFault* fault = MatchFault(text);
  // The wake command is accepted in any session state. It restarts the wake-up delay, lifts a mute
  // and is answered at once.
  if (text == cmd::kWake) {
    session_ = Session::kWaking;
    awake_at_us_ = at_us + kWakeUpUs;
    muted_ = false;
    Answer(at_us, {{0, config_.wake_answer}}, fault);
    return;
  }
  // An abort works even during wake-up. It returns before Answer, so it is never answered.
  if (text[0] == cmd::kAbort) {
    Reset();  // the session is over
    return;
  }
  if (session_ == Session::kWaking) {
    // A command that arrives too early is logged and counted for faults but has no effect at all.
    if (at_us < awake_at_us_) return;  // still starting up: nothing is answered yet
    session_ = Session::kAwake;
  }

  const ArgumentCommands& f = Formats();
  // For a one-letter command the argument is empty.
  std::string_view argument = std::string_view(text).substr(1);
  std::vector<Piece> answer;
  uint32_t value = 0;
  if (text[0] == cmd::kLinkCheck) {
    answer = {{0, cmd::kOk}};
  } else if (text[0] == f.speed[0]) {
    if (ParseUnsigned(argument, 10, &value) &&
        std::find(std::begin(kSpeeds), std::end(kSpeeds), value) != std::end(kSpeeds)) {
      baud_ = value;
    }
  } else if (text == cmd::kIdentify) {
    answer = {{0, IdentityText(sw_revision_, config_.device_id, config_.serial_number)}};
  } else if (text[0] == f.address[0]) {
    // The address and length registers are read as hexadecimal; a value that does not parse keeps
    // the old one.
    if (ParseUnsigned(argument, 16, &value)) address_ = value;
  } else if (text[0] == f.second_address[0]) {
    if (ParseUnsigned(argument, 16, &value)) second_address_ = value;
  } else if (text[0] == f.length[0]) {
    if (ParseUnsigned(argument, 16, &value)) length_ = value;
  } else if (text[0] == cmd::kReadFlash) {
    // Two hex digits are sent per byte. Example: a length of 0x10 gives 32 characters, and
    // 0xFFFFFF is capped at 256 bytes, giving 512 characters.
    answer = {{0, HexText(address_, std::min(length_, kReadAnswerMax))}};
  } else if (text == cmd::kBootLoaderQuery) {
    answer = {{0, mode_ == Mode::kBootLoader ? cmd::kOk : kNormalModeAnswer}};
  } else if (text == cmd::kBootLoaderVersion) {
    // In normal mode this query gets no answer.
    if (mode_ == Mode::kBootLoader) answer = {{0, config_.boot_loader_version}};
  } else if (text == cmd::kFpgaProbe) {
    answer = {{0, config_.fpga_probe_answer}};
  } else if (text == cmd::kFpgaLocation) {
    answer = {{0, config_.fpga_location}};
  } else if (text[0] == f.erase[0]) {
    // Erase has already changed the flash by this point; a fault can reshape only the answer.
    answer = Erase(text);
  } else if (text == cmd::kDownload) {
    // A download has no answer. With a length of 0, nothing changes and framing goes on.
    data_left_ = length_;
    data_address_ = address_;
  } else if (text[0] == cmd::kChecksum) {
    // The off-by-one is applied here because Answer sees only the answer text, not the sum.
    bool off_by_one = fault && fault->kind == FaultKind::kChecksumOffByOne;
    uint32_t sum = flash_.Sum(address_, length_) + (off_by_one ? 1 : 0);
    char reply[16];
    // "CS=" plus 8 hex digits plus the terminating null is 12 bytes, which fits in 16.
    std::snprintf(reply, sizeof reply, "CS=%08x", static_cast<unsigned>(sum));
    answer = {{0, reply}};
  } else if (text == cmd::kCopy) {
    Copy();
  } else if (text == cmd::kFinish) {
    // Boot's Reset empties the output, and the return skips Answer, so the finish command is never
    // answered.
    Boot();
    return;
  }
  Answer(at_us, std::move(answer), fault);
}

// A sound erase command has the fixed first three characters, then a two-digit hex sector, then
// its complement. Example: sector 0x12 needs 0xED, since 0x12 ^ 0xFF = 0xED.
std::vector<SimUnit::Piece> SimUnit::Erase(const std::string& text) {
  uint32_t sector = 0, complement = 0;
  std::string_view view(text);
  if (view.substr(0, 3) != Formats().erase_prefix() ||
      !ParseUnsigned(view.substr(3, 2), 16, &sector) ||
      !ParseUnsigned(view.substr(5, 2), 16, &complement) || (sector ^ 0xFF) != complement) {
    return {};  // not a sound erase command: nothing erased, nothing said
  }
  // The length register counts sectors here, clipped at the flash's end. Example: sector
  // kSectorCount - 2 with a length of 5 gives 2 steps. A sector past the end gives 0 steps and
  // only the done answer.
  uint32_t steps =
      sector < NorFlash::kSectorCount ? std::min(length_, NorFlash::kSectorCount - sector) : 0;
  uint64_t pace_us = uint64_t{config_.erase_step_ms} * 1000;
  std::vector<Piece> progress;
  for (uint32_t i = 0; i < steps; ++i) {
    flash_.EraseSector(sector + i);
    // The i-th dot comes at (i + 1) paces. The done answer shares the last dot's time, and
    // Schedule puts it after that dot; with 0 steps it comes at once.
    progress.push_back({pace_us * (i + 1), kEraseProgress});
  }
  progress.push_back({pace_us * steps, cmd::kEraseDone});
  return progress;
}

void SimUnit::Copy() {
  // Only normal firmware that copies acts, and only with a nonzero length; otherwise nothing
  // changes.
  if (mode_ != Mode::kNormal || !copies_ || length_ == 0) return;
  std::vector<uint8_t> bytes(length_);
  // The source is read whole before any erase, so a source that overlaps the destination is copied
  // as it was.
  flash_.Read(second_address_, bytes.data(), length_);
  // The destination's sectors are erased first, whole.
  uint32_t first = (address_ & (kFlashSize - 1)) / cmd::kSectorSize;
  // These are the sectors from the start of the destination's first sector through its last byte.
  // Example: with sector size S, an offset of S - 1 and a length of 2 give (S - 1 + 2 + S - 1) / S
  // = 2 sectors. Indices wrap modulo the sector count.
  uint32_t sectors =
      (address_ % cmd::kSectorSize + length_ + cmd::kSectorSize - 1) / cmd::kSectorSize;
  for (uint32_t i = 0; i < std::min(sectors, NorFlash::kSectorCount); ++i) {
    flash_.EraseSector((first + i) % NorFlash::kSectorCount);
  }
  for (uint32_t i = 0; i < length_; ++i) flash_.Program(address_ + i, bytes[i]);
}

void SimUnit::StoreData(uint8_t byte) {
  const std::vector<uint64_t>& corrupt = config_.faults.corrupt_data_bytes;
  // The indices count download bytes since construction, across downloads and resets, because
  // Reset leaves data_bytes_received_ alone. The XOR flips the lowest bit.
  if (std::find(corrupt.begin(), corrupt.end(), data_bytes_received_) != corrupt.end()) {
    byte ^= 0x01;
  }
  flash_.Program(data_address_++, byte);
  --data_left_;
  ++data_bytes_received_;
}

// Digits are upper case, high half of the byte first. Example: 0x3A gives "3A".
std::string SimUnit::HexText(uint32_t address, uint32_t n) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::vector<uint8_t> bytes(n);
  flash_.Read(address, bytes.data(), n);
  std::string text;
  text.reserve(2 * size_t{n});
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

void SimUnit::Answer(uint64_t at_us, std::vector<Piece> pieces, const CommandFault* fault) {
  // A mute from a kMute fault holds until the next wake command and silences every answer, that
  // wake's own answer included.
  if (muted_) return;
  if (fault) {
    switch (fault->kind) {
      case FaultKind::kSilence:
        return;
      case FaultKind::kMute:
        muted_ = true;
        return;
      case FaultKind::kWrongAnswer:
        // The wrong text replaces the whole answer and goes out at its start, even for a command
        // that had no answer of its own.
        pieces = {{0, fault->text}};
        break;
      case FaultKind::kExtraBytes:
        // Extra bytes go out at the time of the last piece, or at the start when the answer was
        // empty.
        pieces.push_back({pieces.empty() ? 0 : pieces.back().after_us, fault->text});
        break;
      case FaultKind::kLateAnswer:
        for (Piece& piece : pieces) piece.after_us += uint64_t{fault->delay_ms} * 1000;
        break;
      case FaultKind::kEraseStall:
        // Stalled forever, only the first piece is sent: the first dot, or the done answer when
        // there were no steps. Otherwise every later piece is pushed back by the delay.
        if (fault->delay_ms == kForever) {
          pieces.resize(std::min<size_t>(pieces.size(), 1));
        } else {
          for (size_t i = 1; i < pieces.size(); ++i) {
            pieces[i].after_us += uint64_t{fault->delay_ms} * 1000;
          }
        }
        break;
      case FaultKind::kChecksumOffByOne:
        break;  // already in the sum
      case FaultKind::kEraseFlood:
        // The flood replaces the dots and the done answer with kEraseFloodBytes dots, one every
        // delay_ms, so no done answer follows.
        if (pieces.empty()) break;  // no erase: nothing to flood
        pieces.clear();
        for (uint32_t i = 0; i < kEraseFloodBytes; ++i) {
          pieces.push_back({uint64_t{fault->delay_ms} * 1000 * i, kEraseProgress});
        }
        break;
    }
  }
  for (const Piece& piece : pieces) {
    // The configured latency is added to every piece.
    Schedule(at_us + config_.latency_us + piece.after_us, piece.bytes);
  }
}

void SimUnit::Schedule(uint64_t at_us, std::string_view bytes) {
  // upper_bound puts new bytes after every byte with the same or an earlier time. Moving one past
  // each inserted byte keeps the new bytes in their own order, and the deque's returned iterator
  // stays valid where older ones would not.
  auto position = std::upper_bound(output_.begin(), output_.end(), at_us,
                                   [](uint64_t t, const OutByte& o) { return t < o.at_us; });
  for (char c : bytes) {
    position = output_.insert(position, OutByte{at_us, static_cast<uint8_t>(c)}) + 1;
  }
}

// Matching is by prefix. Every matching entry's counter is raised, even after an earlier entry was
// chosen, and the first entry in plan order with occurrence 0 (each time) or an occurrence equal
// to its count is returned. Example: for an entry on "e" with occurrence 2, the second 'e' is the
// one it matches.
const CommandFault* SimUnit::MatchFault(const std::string& text) {
  const CommandFault* chosen = nullptr;
  const std::vector<CommandFault>& faults = config_.faults.commands;
  for (size_t i = 0; i < faults.size(); ++i) {
    if (!text.starts_with(faults[i].command)) continue;
    uint32_t match = ++fault_matches_[i];
    if (!chosen && (faults[i].occurrence == 0 || faults[i].occurrence == match)) {
      chosen = &faults[i];
    }
  }
  return chosen;
}

// Unlike PowerCycle, this leaves the power on.
void SimUnit::Boot() {
  Reset();
  StartFirmware();
}

OracleReport SimUnit::Report() const {
  OracleReport report;
  report.sw_revision = sw_revision_;
  report.device_id = config_.device_id;
  report.serial_number = config_.serial_number;
  report.mode = mode_;
  report.powered = powered_;
  for (const AreaSpan& span : AreaSpans(fpga_area_)) {
    // Each area is classified now, from the flash as it stands.
    report.areas.push_back({span.id, span.name, span.address, span.length, Classify(flash_, span)});
  }
  report.commands = commands_;
  report.bytes_received = bytes_received_;
  report.data_bytes_received = data_bytes_received_;
  report.ignored_bytes = ignored_bytes_;
  // Unlike SessionOver, which looks only at the last command, these scan the whole history.
  for (const ReceivedCommand& c : commands_) {
    report.told_abort = report.told_abort || c.text[0] == cmd::kAbort;
    report.told_finish = report.told_finish || c.text == cmd::kFinish;
  }
  // This applies StartFirmware's rule to the freshly classified areas.
  report.bootable =
      Bootable(report.area(AreaId::kBootSector).content, report.area(AreaId::kSection0).content);
  return report;
}

}  // namespace halvex::sim
