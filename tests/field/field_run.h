// What the field tests and their recorder share: a host that keeps what a
// run shows, and the run a trace's header names (an update or an
// identification, at its port, speed and method).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/trace_format.h"
#include "engine/host.h"
#include "engine/run_update.h"

namespace halvex::field {

class FieldHost final : public Host {
 public:
  explicit FieldHost(Method method) : method_(method) {}

  void Status(std::string_view text, int) override { statuses_.emplace_back(text); }
  void SetStatusLine(std::string_view) override {}
  void SetProgressLabel(Section, std::string_view) override {}
  void SetProgressPosition(Section, int) override {}
  void ShowMessageBox(std::string_view text, BoxStyle) override { box_ = text; }
  Method UpdateMethod() override { return method_; }
  void SetLogFile(std::FILE* log) override {
    if (log) std::fclose(log);
  }
  std::FILE* LogFile() override { return nullptr; }

  const std::vector<std::string>& statuses() const { return statuses_; }
  const std::string& box() const { return box_; }

 private:
  Method method_;
  std::vector<std::string> statuses_;
  std::string box_;
};

// The method a header names; auto when it names none.
Method MethodOf(const trace::Header& header);

// Runs what `header` names against `surroundings` (no log): RunIdentify
// for "identify", RunVerify for "verify", else RunUpdate, at `speed`. Returns the outcome's name as
// halvex-update gives it ("success", "checksum_failed").
std::string RunAsTraced(const trace::Header& header, const char* port, uint32_t speed,
                        const RunSurroundings& surroundings, FieldHost& host);

}  // namespace halvex::field
