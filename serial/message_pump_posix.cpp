#include "serial/exchange.h"

namespace halvex {

// A POSIX worker thread has no window message queue: there is nothing to handle.
void PumpMessage() {}

}  // namespace halvex
