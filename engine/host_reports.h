// HostReports: how a run shows what its exchanges report, through its host
// and in the run's own texts (engine/messages.h). Internal to the engine and
// its tests; one per run, used on the run's thread.
#pragma once

#include "engine/host.h"
#include "protocol/reports.h"

namespace halvex {

class HostReports final : public ExchangeReports {
 public:
  // The host must outlive the reports.
  explicit HostReports(Host& host) : host_(host) {}

  // "Status: Erasing N", logged and shown.
  void EraseProgress(int count) override;
  // "Status: Update data section N" on the status line (not logged), then the
  // section's label and bar.
  void TransferProgress(Section section, int percent) override;
  // "Comm Error", logged and shown.
  void ShortWrite() override;

 private:
  Host& host_;
};

// Sets the section's progress label ("Section 1 Download Progress - 45%") and
// its bar to `percent`.
void ShowSectionProgress(Host& host, Section section, int percent);

}  // namespace halvex
