/*
 * Prepare builds a fresh VirtualRig and an ObservingHost over it; Run, Identify and Verify then
 * let an optional callback set the host up, drive the matching engine call against the rig's port,
 * and hand the outcome to Record, which closes the log and gathers the log file, the commands the
 * unit heard and its report. ObservingHost hooks status texts, status lines and boxes to store the
 * line state beside each event and to request a stop at a chosen text or after a delay of rig
 * time. EndingOf, StateAt, OnlyBox and PortFreeAgain read what was kept once a run is over, and
 * the free functions build expected logs and command lists.
 */
#include "tests/engine/run_fixture.h"

#include <fstream>
#include <sstream>

#include "protocol/commands.h"
#include "protocol/exchanges.h"

namespace halvex::testing {

LineState ObservingHost::Now() const {
  const auto& commands = rig_.unit().commands();
  // The abort counts as sent only while 'X' is the last command the unit heard, so any later
  // command clears it.
  return {rig_.line().port_open(), !commands.empty() && commands.back().text == "X"};
}

bool ObservingHost::StopRequested() {
  // stop_time_us_ starts at UINT64_MAX, so the rig clock never reaches it until NoteStopAfter sets
  // a moment; from then on, every poll at or after that time asks to stop.
  return RecordingHost::StopRequested() || rig_.clock().NowUs() >= stop_time_us_;
}

void ObservingHost::NoteStopAfter(std::string_view text) {
  if (stop_after_.empty() || !text.starts_with(stop_after_)) return;
  stop_time_us_ = rig_.clock().NowUs() + stop_delay_us_;
  // Clearing the prefix makes later matches return early. With a delay of 2000 us and a first
  // match at 10000 us, the stop time stays 12000 us.
  stop_after_.clear();
}

void ObservingHost::Status(std::string_view text, int show) {
  RecordingHost::Status(text, show);
  // resize keeps states_ as long as events(), filling other events' slots with default states, and
  // the last slot takes the line state now.
  states_.resize(events().size(), LineState{});
  states_.back() = Now();
  NoteStopAfter(text);
  if (!stop_at_.empty() && text.starts_with(stop_at_)) RequestStop();
  if (!count_at_.empty() && text.starts_with(count_at_)) {
    counted_bytes_ = rig_.unit().Report().bytes_received;
    // The byte count is taken only at the first match, since the prefix is cleared.
    count_at_.clear();
  }
}

void ObservingHost::SetStatusLine(std::string_view text) {
  RecordingHost::SetStatusLine(text);
  NoteStopAfter(text);
  if (!stop_at_.empty() && text.starts_with(stop_at_)) RequestStop();
}

void ObservingHost::ShowMessageBox(std::string_view text, BoxStyle style) {
  RecordingHost::ShowMessageBox(text, style);
  states_.resize(events().size(), LineState{});
  states_.back() = Now();
}

void RunTest::Prepare(const sim::UnitConfig& config, Method method, bool record_trace) {
  // The host is dropped before the rig because it holds a reference to it, and the old rig goes
  // before a new one is built.
  host_.reset();
  rig_.reset();
  rig_ = std::make_unique<VirtualRig>(config);
  rig_->line().SetRecordTrace(record_trace);
  host_ = std::make_unique<ObservingHost>(*rig_, method);
}

RunRecord RunTest::Run(const sim::UnitConfig& config, Method method, uint32_t speed,
                       bool record_trace, const std::function<void(ObservingHost&)>& prepare) {
  Prepare(config, method, record_trace);
  if (prepare) prepare(*host_);
  return Record(RunUpdate(*host_, rig_->port_name(), speed, rig_->surroundings()));
}

RunRecord RunTest::Identify(const sim::UnitConfig& config, UnitSurvey* survey, Method method,
                            uint32_t speed, const std::function<void(ObservingHost&)>& prepare) {
  Prepare(config, method, false);
  if (prepare) prepare(*host_);
  *survey = RunIdentify(*host_, rig_->port_name(), speed, rig_->surroundings());
  return Record(survey->outcome);
}

RunRecord RunTest::Verify(const sim::UnitConfig& config, UnitCheck* check, Method method,
                          const std::function<void(ObservingHost&)>& prepare) {
  Prepare(config, method, true);
  if (prepare) prepare(*host_);
  *check = RunVerify(*host_, rig_->port_name(), 115200, rig_->surroundings());
  return Record(check->outcome);
}

RunRecord RunTest::Record(RunOutcome outcome) {
  RunRecord record;
  record.outcome = outcome;
  // The log is read only after CloseLog, as the worker would leave it.
  host_->CloseLog();  // what the worker does after the run
  // Read as the text file it is (line ends as the platform writes them).
  std::ifstream log(dir_.path() / "solvaro_update.log");
  std::stringstream contents;
  contents << log.rdbuf();
  record.log = contents.str();
  for (const sim::ReceivedCommand& command : rig_->unit().commands()) {
    record.commands.push_back(command.text);
  }
  record.report = rig_->unit().Report();
  return record;
}

std::string RunTest::EndingOf(const std::string& status) const {
  const auto& events = host_->events();
  const auto& states = host_->states();
  std::vector<size_t> shown;  // the exit's status line, then its box
  if (!status.empty()) {
    // Searching from the end takes only the last status text equal to `status`. Every box then
    // follows in order.
    for (size_t i = events.size(); i-- > 0;) {
      if (events[i].kind == HostEvent::kStatus && events[i].text == status) {
        shown.push_back(i);
        break;
      }
    }
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == HostEvent::kBox) shown.push_back(i);
  }
  std::string ending;
  bool aborted = false, closed = false;
  // X and C are each noted once, before the letter of the first shown event whose state has them,
  // and the closing note(Now()) catches what happened after the last event. For example, status,
  // then a box after 'X', then a close at the end gives "SXBC".
  auto note = [&](const LineState& state) {
    if (!aborted && state.abort_sent) ending += 'X', aborted = true;
    if (!closed && !state.port_open) ending += 'C', closed = true;
  };
  for (size_t i : shown) {
    note(states[i]);
    ending += events[i].kind == HostEvent::kBox ? 'B' : 'S';
  }
  note(host_->Now());
  return ending;
}

HostEvent RunTest::OnlyBox() const {
  std::vector<HostEvent> boxes = host_->Boxes();
  EXPECT_EQ(boxes.size(), 1u);
  // The EXPECT has already failed the test; the empty box with style -1 only gives callers
  // something to read.
  return boxes.empty() ? HostEvent{HostEvent::kBox, "", -1} : boxes.front();
}

bool RunTest::PortFreeAgain() const {
  CSerialPort port(rig_->clock(), rig_->line());
  return port.Open(rig_->port_name(), 9600, 0) == kOpenOk;
}

LineState RunTest::StateAt(const std::string& prefix) const {
  const auto& events = host_->events();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == HostEvent::kStatus && events[i].text.starts_with(prefix)) {
      return host_->states()[i];
    }
  }
  // Fails the test and returns a state with the port closed and no abort.
  ADD_FAILURE() << "no status text begins with " << prefix;
  return {};
}

sim::CommandFault Fault(const char* command, uint32_t occurrence, sim::FaultKind kind,
                        std::string text) {
  return {command, occurrence, kind, std::move(text), sim::kForever};
}

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each line keeps its '\n'; a last piece without one is kept as it is, and an empty log gives no
  // lines.
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    lines.push_back(log.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string> ErasingLines(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back("Status: Erasing " + std::to_string(i) + "\n");
  return lines;
}

std::vector<std::string> TransferCommands(uint32_t start, uint32_t end, uint32_t block) {
  std::vector<std::string> commands = {cmd::SetLength(block)};
  // The first SetLength is always emitted, and a new one only for a final short block. With start
  // 0, end 5 and block 4, end becomes 6, giving SetLength(4), SetAddress(0), download,
  // SetLength(2), SetAddress(4), download.
  if (end % 2 == 1) ++end;  // the pad byte
  for (uint32_t address = start; address < end; address += block) {
    if (end - address < block) {
      block = end - address;
      commands.push_back(cmd::SetLength(block));
    }
    commands.push_back(cmd::SetAddress(address));
    commands.push_back(cmd::kDownload);
  }
  return commands;
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace halvex::testing
