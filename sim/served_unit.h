// What a unit's side of the line offers to the transports that serve it: a
// peer of a virtual line that can also be served on a pty (PtyServer). The
// simulated unit and the replayed unit are both such units.
#pragma once

#include <cstdint>
#include <string>

#include "serial/virtual_line.h"

namespace halvex::sim {

class ServedUnit : public LinePeer {
 public:
  // The bytes due by `now_us`, in order, taken from the unit's output; and
  // when the next byte is due (kNever when none is).
  virtual std::string TakeOutput(uint64_t now_us) = 0;
  virtual uint64_t NextOutputUs() const = 0;
  // The updater has begun a session: the unit took a command from it.
  virtual bool SessionBegan() const = 0;
  // The updater has said the session is over ('X' or "Z97"), or nothing more
  // is to come from it: the run ends once its port closes.
  virtual bool SessionOver() const = 0;
};

}  // namespace halvex::sim
