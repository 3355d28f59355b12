// The reason a run could not open its port, kept for a dialog's status line.
// When the port does not open, the run still goes on to its connection
// check, whose own status line would replace the reason long before the
// closing box, which says only "Failed to connect". A dialog notes every
// status text it shows and puts the reason back when the box comes. Used on
// the run's thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/messages.h"

namespace halvex {

class OpenFailureLine {
 public:
  // Keeps `status` when it is the line of a port that could not be opened.
  void Note(std::string_view status) {
    std::string_view format = text::kPortOpenFailed;
    if (status.starts_with(format.substr(0, format.find('%')))) line_ = status;
  }
  // The line kept; "" while every open of the run succeeded.
  const std::string& line() const { return line_; }
  // Before each run.
  void Clear() { line_.clear(); }

 private:
  std::string line_;
};

}  // namespace halvex
