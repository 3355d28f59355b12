// What the exchanges tell whoever drives them while they run. They show
// nothing themselves: the engine turns each report into the status line,
// label or bar the user sees. Every call comes on the caller's thread and
// must return promptly.
#pragma once

namespace halvex {

// Which progress bar: section 1 is the FPGA image, section 0 the interface
// chip images followed by the main firmware.
enum Section : int { kSection0 = 0, kSection1 = 1 };

class ExchangeReports {
 public:
  virtual ~ExchangeReports() = default;
  // The unit sent another erase progress byte; `count` of them came before.
  virtual void EraseProgress(int count) = 0;
  // A transfer into `section` has reached `percent` (0 to 100) of its total.
  virtual void TransferProgress(Section section, int percent) = 0;
  // A block went out short: the transfer fails.
  virtual void ShortWrite() = 0;
};

}  // namespace halvex
