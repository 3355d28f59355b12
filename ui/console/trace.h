// TracingDevices: a device provider that lets another provider open the
// devices and writes everything that crosses them to a text file, for
// support: each open and close, the line settings, and every byte in both
// directions with its time (seconds from the provider's creation, on the
// run's clock); a write of image data as its length and byte sum. A run is
// handed it as its device provider. The format (base/trace_format.h,
// docs/trace-format.md) is what halvex-sim --replay reads back.
//
//        0.000000 open /dev/ttyUSB0
//        0.000051 line 9600 baud, 8 data bits, parity none, 1 stop bit
//        0.000090 > 46                                               F
//        1.036802 < 4f 6b                                            Ok
//        9.120000 > data 4096 bytes, sum 0x0007a3f1
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/trace_format.h"
#include "engine/host.h"
#include "serial/clock.h"
#include "serial/serial_device.h"

namespace halvex::console {

// Checks of a trace file made before anything is made, so that a run
// refused by any of them has made or emptied no file. Each gives "" when the
// trace may be made, else why not, for the user.

// `trace` names one of `logs` (file names in the current directory) by any
// name: relative or absolute, through "./" or a linked folder, or as a hard
// link. Trace and log would be written into one file.
std::string TraceNamesALog(const std::filesystem::path& trace,
                           const std::vector<std::string>& logs);
// A trace cannot be made at `path`, as OpenForWriting would find when it
// makes it (RefusalAt): its folder is missing, or in its place is a name that
// is never written through (a symbolic link, a FIFO, a directory).
std::string TraceCannotBeMade(const std::filesystem::path& path);

// The header of a trace of one run: this program and its images, the run's
// choices (`run`: "update", "identify" or "verify"), now as its start, the
// system's clock, and `unit` when who answers is known ("simulated:
// --preset current-unit"; "" when not).
trace::Header RunTraceHeader(const std::string& port, uint32_t speed, Method method,
                             const std::string& run, const std::string& unit);

class TracingDevices final : public DeviceProvider {
 public:
  // `inner` opens the devices; `clock` is the run's; `out` receives the
  // trace, flushed after every entry so that a run cut short leaves it whole.
  // None is owned; all must outlive every device opened here.
  TracingDevices(DeviceProvider& inner, Clock& clock, std::FILE* out);

  std::unique_ptr<SerialDevice> Open(const std::string& name, std::string* reason) override;
  // The inner provider's claim; not traced.
  std::unique_ptr<DeviceClaim> Claim(const std::string& name, std::string* reason) override {
    return inner_.Claim(name, reason);
  }

  uint64_t NowUs() { return clock_.NowUs(); }
  // Writes the header line; first, before any entry.
  void Header(const trace::Header& header);
  // Writes one entry: the time, then `text`.
  void Entry(const std::string& text);
  // Writes how the run ended, by its outcome's name ("success", "refused").
  void Outcome(const std::string& name) { Entry("outcome " + name); }
  // Writes `data` as entries of 16 bytes, in hexadecimal and as text, each
  // headed by the time `at_us` (on the run's clock) and `direction` ('>'
  // to the unit, '<' from it); then `note`, when there is one. A write of
  // more than 16 bytes is one entry of its length and byte sum.
  void Bytes(uint64_t at_us, char direction, const uint8_t* data, uint32_t n,
             const std::string& note = "");

 private:
  void Write(uint64_t at_us, const std::string& text);

  DeviceProvider& inner_;
  Clock& clock_;
  std::FILE* out_;
  uint64_t origin_us_;
};

}  // namespace halvex::console
