/*
 * Prints the serial ports that ListSerialPorts reports, as aligned text or as --json events. A
 * first pass finds the widest displayable path, so the second pass can line up every description
 * in one column. A port the user cannot open gets an indented second line with its reason. In
 * --json mode an empty list adds a "notice" event, and an "end" event with the success outcome
 * always closes the output.
 */
#include "ui/console/ports.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "engine/displayable.h"
#include "serial/port_list.h"
#include "ui/console/exit_codes.h"
#include "ui/console/json.h"

namespace halvex::console {
namespace {

constexpr char kNoPorts[] = "No serial ports found.";
// PortKind's values in --json.
constexpr const char* kKindNames[] = {"usb", "built_in", "simulated"};

}  // namespace

int ListPorts(const Options& options) {
  std::vector<PortInfo> ports = ListSerialPorts();
  size_t width = 0;
  // Widths are measured on the same displayable form that is printed, so the padding below matches
  // what reaches the terminal.
  for (const PortInfo& port : ports) width = std::max(width, Displayable(port.path).size());
  for (const PortInfo& port : ports) {
    if (options.json) {
      Json event = JsonEvent("port");
      event["path"] = JsonText(port.path);
      event["description"] = JsonText(port.description);
      // Indexes by the enum's value, so kKindNames must keep PortKind's order.
      event["kind"] = kKindNames[static_cast<int>(port.kind)];
      // An empty reason is sent as null rather than as an empty string.
      event["unavailable"] = port.unavailable.empty() ? Json(nullptr) : JsonText(port.unavailable);
      std::cout << JsonLine(event);
    } else {
      // An adapter names itself, and a pty's holder is any program: neither
      // may reach the terminal as control bytes.
      std::string path = Displayable(port.path);
      // The padding is width + 2 minus this path's length. With paths of 12 and 8 characters, the
      // shorter one gets 6 spaces, so both descriptions start at column 14.
      std::cout << path << std::string(width + 2 - path.size(), ' ')
                << Displayable(port.description) << "\n";
      if (!port.unavailable.empty()) {
        std::cout << std::string(width + 2, ' ')
                  << "cannot be opened by you: " << Displayable(port.unavailable) << "\n";
      }
    }
  }
  if (options.json) {
    if (ports.empty()) {
      Json notice = JsonEvent("notice");
      notice["text"] = kNoPorts;
      std::cout << JsonLine(notice);
    }
    Json end = JsonEvent("end");
    AddOutcome(end, kExitSuccess);
    std::cout << JsonLine(end);
  } else if (ports.empty()) {
    std::cout << kNoPorts << "\n";
  }
  return kExitSuccess;
}

}  // namespace halvex::console
