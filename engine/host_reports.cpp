/*
 * Maps an exchange's reports onto host calls in the run's own texts: erase counts and short writes
 * go through Status with show 1, so they are logged and shown, while transfer progress only
 * replaces the status line, then sets the section's label and bar.
 */
#include "engine/host_reports.h"

#include "base/text.h"
#include "engine/messages.h"
#include "protocol/exchanges.h"

namespace halvex {

void HostReports::EraseProgress(int count) {
  host_.Status(FormatText(text::kErasingProgress, count), 1);
}

void HostReports::TransferProgress(Section section, int percent) {
  host_.SetStatusLine(FormatText(text::kTransferStatus, static_cast<int>(section)));
  ShowSectionProgress(host_, section, percent);
}

void HostReports::ShortWrite() {
  host_.Status(text::kCommError, 1);
}

void ShowSectionProgress(Host& host, Section section, int percent) {
  host.SetProgressLabel(section,
                        FormatText(text::kProgressLabel, static_cast<int>(section), percent));
  host.SetProgressPosition(section, percent);
}

}  // namespace halvex
