/*
 * Records each host call as a HostEvent in call order, and keeps the latest status line, label and
 * position for each section; Status is also passed on to LoggingHost. StatusTexts and Boxes filter
 * the recorded events afterwards.
 */
#include "engine/recording_host.h"

namespace halvex {

void RecordingHost::Status(std::string_view text, int show) {
  events_.push_back({HostEvent::kStatus, std::string(text), show});
  LoggingHost::Status(text, show);
}

void RecordingHost::SetStatusLine(std::string_view text) {
  events_.push_back({HostEvent::kStatusLine, std::string(text), 0});
  status_line_ = text;
}

void RecordingHost::SetProgressLabel(Section section, std::string_view text) {
  events_.push_back({HostEvent::kLabel, std::string(text), section});
  labels_[section] = text;
}

void RecordingHost::SetProgressPosition(Section section, int position) {
  // The section goes in value and the position in its own field; the text stays empty.
  events_.push_back({HostEvent::kPosition, "", section, position});
  positions_[section] = position;
}

void RecordingHost::ShowMessageBox(std::string_view text, BoxStyle style) {
  // Only recorded, so nothing waits; the style is kept as an int in value.
  events_.push_back({HostEvent::kBox, std::string(text), static_cast<int>(style)});
}

std::vector<std::string> RecordingHost::StatusTexts() const {
  std::vector<std::string> texts;
  for (const HostEvent& e : events_) {
    if (e.kind == HostEvent::kStatus) texts.push_back(e.text);
  }
  return texts;
}

std::vector<HostEvent> RecordingHost::Boxes() const {
  std::vector<HostEvent> boxes;
  for (const HostEvent& e : events_) {
    if (e.kind == HostEvent::kBox) boxes.push_back(e);
  }
  return boxes;
}

}  // namespace halvex
