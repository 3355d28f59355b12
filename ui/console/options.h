// The command line of halvex-update: the dialog's three choices (port, line
// speed, method) and the console's own options.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/host.h"

namespace halvex::console {

struct Options {
  // One per --port, in command-line order: as CSerialPort opens it
  // ("/dev/ttyUSB0", "\\.\COM3" for COM3) and as the user gave it ("COM3").
  std::vector<std::string> ports;
  std::vector<std::string> ports_shown;
  uint32_t speed = 115200;      // the dialog's default, 115K
  Method method = kMethodAuto;  // the dialog's default
  bool list_ports = false;
  bool identify = false;   // survey the unit and predict the update; change nothing
  bool verify = false;     // read each image's sum and compare it with the release's
  std::string trace_file;  // "" for no trace
  bool json = false;
  bool simulate = false;
  std::string preset;  // with simulate
  uint32_t units = 1;  // with simulate: how many simulated units
  // The port serves a simulated unit: a build with test images may write them there.
  bool allow_test_images = false;
  // The service history: every run appends to it; --history shows it.
  std::string history_file;  // "" for the default place
  bool history = false;
  std::optional<uint32_t> serial;  // with --history: one unit's records only
  bool pace_pty = false;           // a write on a pty lasts its bytes' line time
};

// What the runs do, as traces and service records name it: "identify",
// "verify" or "update".
const char* RunKind(const Options& options);

// The name that tells a unit's files apart when several are updated at once:
// the port's base name ("ttyUSB0" for /dev/ttyUSB0, "COM3" for \\.\COM3),
// with its folder's when it is a number alone ("pts-3" for /dev/pts/3).
std::string PortBaseName(const std::string& port);

// `file` with "-" and `tag` before its extension: "trace-ttyUSB0.txt".
std::string TaggedFileName(const std::string& file, const std::string& tag);

// The preset --simulate serves when none is named.
inline constexpr char kDefaultPreset[] = "current-unit";

// Parses the command line into `options`. Returns nothing when the program
// should go on; otherwise the exit code, after printing help or the version
// to `out`, or the error to `err` (and, with --json, an "end" event to `out`).
std::optional<int> ParseOptions(int argc, const char* const* argv, Options* options,
                                std::ostream& out, std::ostream& err);

}  // namespace halvex::console
