/*
 * Wraps a device provider so that each serial device it opens is a TracedDevice, which forwards
 * every call to the real device and records opens, closes, line settings and the bytes in both
 * directions through TracingDevices. Each entry is timed as an offset from the provider's creation
 * and flushed once written. The free functions run before any trace exists: one refuses a trace
 * path that resolves to a log file, one refuses a path that cannot be created, and one builds the
 * header line that goes first.
 */
#include "ui/console/trace.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <system_error>

#include "base/safe_file.h"
#include "base/text.h"
#include "base/trace_format.h"
#include "images/images.h"
#include "images/release.h"

namespace halvex::console {
namespace {

namespace fs = std::filesystem;

// Where the separator is a backslash (Windows), names that differ only in
// case name one file.
constexpr bool kNamesFoldCase = fs::path::preferred_separator == '\\';

// `path` as one text per file it may name: absolute, with the links of its
// folders (and its own, when it leads somewhere) resolved.
std::string Resolved(const fs::path& path) {
  // If either step fails, the path as given is only normalized lexically, so "./a.log" and "a.log"
  // still compare equal as "a.log".
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (!error) absolute = fs::weakly_canonical(absolute, error);
  std::string text = (error ? path : absolute).lexically_normal().generic_string();
  // Case is folded so that "Run.LOG" and "run.log" match where the file system treats them as one
  // file.
  if (kNamesFoldCase) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return text;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  // Comparing the resolved text catches a trace that does not exist yet, which fs::equivalent
  // cannot.
  if (Resolved(a) == Resolved(b)) return true;
  std::error_code error;
  return fs::equivalent(a, b, error);  // false unless both are there: a hard link
}

// Any value other than 1 or 2 is traced as "none".
const char* ParityName(uint8_t parity) {
  switch (parity) {
    case 1:
      return "odd";
    case 2:
      return "even";
    default:
      return "none";
  }
}

// A device that passes every call on and traces what crosses it.
class TracedDevice final : public SerialDevice {
 public:
  TracedDevice(std::unique_ptr<SerialDevice> inner, TracingDevices& trace)
      : inner_(std::move(inner)), trace_(trace) {}
  ~TracedDevice() override {
    // The device is closed before the entry is written, so the "close" entry is timed after the
    // close has finished.
    inner_.reset();
    trace_.Entry("close");
  }
  TracedDevice(const TracedDevice&) = delete;
  TracedDevice& operator=(const TracedDevice&) = delete;

  bool SetEventMask(uint32_t mask) override { return inner_->SetEventMask(mask); }
  bool SetTimeouts(const Timeouts& timeouts) override { return inner_->SetTimeouts(timeouts); }

  bool SetLineSettings(const LineSettings& s) override {
    bool set = inner_->SetLineSettings(s);
    trace_.Entry("line " + std::to_string(s.baud_rate) + " baud, " + std::to_string(s.byte_size) +
                 " data bits, parity " + ParityName(s.parity) + ", " +
                 (s.stop_bits == 0 ? "1" : "2") + " stop bit" +
                 (set ? "" : " (refused by the device)"));
    return set;
  }

  // A write is traced at its start, when its bytes set out; a read at its
  // end, when its bytes have come.
  uint32_t Write(const uint8_t* data, uint32_t n) override {
    uint64_t at_us = trace_.NowUs();
    // Only the bytes actually written are traced: a 20-byte write that sends 10 traces those 10
    // with the note "short write: 10 of 20 bytes".
    uint32_t written = inner_->Write(data, n);
    std::string note;
    if (written != n) {
      note = "short write: " + std::to_string(written) + " of " + std::to_string(n) + " bytes";
    }
    trace_.Bytes(at_us, '>', data, written, note);
    return written;
  }

  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    uint32_t got = inner_->Read(buffer, n);
    // The time is taken after Read returns, so it marks when the bytes had arrived.
    trace_.Bytes(trace_.NowUs(), '<', buffer, got);
    return got;
  }

  int32_t BytesWaiting() override { return inner_->BytesWaiting(); }

 private:
  std::unique_ptr<SerialDevice> inner_;
  TracingDevices& trace_;
};

}  // namespace

std::string TraceNamesALog(const fs::path& trace, const std::vector<std::string>& logs) {
  for (const std::string& log : logs) {
    if (SameFile(trace, log)) {
      return "--trace: " + trace.string() + " is the log " + log +
             "; the trace needs a file of its own";
    }
  }
  return "";
}

std::string TraceCannotBeMade(const fs::path& path) {
  std::string refusal = RefusalAt(path);
  return refusal.empty() ? "" : "--trace: cannot create " + path.string() + ": " + refusal;
}

trace::Header RunTraceHeader(const std::string& port, uint32_t speed, Method method,
                             const std::string& run, const std::string& unit) {
  trace::Header header;
  header.updater = std::string("halvex-update ") + HALVEX_VERSION;
  // The revision is shown as six zero-padded hex digits.
  header.revision = FormatText("%06x", static_cast<unsigned>(kUpdaterRevision));
  header.images = ImageSetText(CarriedImageSet());
  header.port = port;
  header.speed = speed;
  header.method = method == kMethodForce ? "force" : "auto";
  header.run = run;
  // If gmtime fails, `started` stays empty.
  char started[32] = "";
  std::time_t now = std::time(nullptr);
  // Made on the main thread, before any run starts: gmtime's buffer is its own.
  if (const std::tm* utc = std::gmtime(&now)) {
    std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", utc);
  }
  header.started = started;
  header.clock = "system";
  header.unit = unit;
  return header;
}

TracingDevices::TracingDevices(DeviceProvider& inner, Clock& clock, std::FILE* out)
    : inner_(inner), clock_(clock), out_(out), origin_us_(clock.NowUs()) {}

std::unique_ptr<SerialDevice> TracingDevices::Open(const std::string& name, std::string* reason) {
  std::string why;
  std::unique_ptr<SerialDevice> device = inner_.Open(name, &why);
  // The inner provider's reason is passed on whether or not the open succeeded.
  if (reason) *reason = why;
  if (!device) {
    Entry("open " + name + " failed: " + why);
    return nullptr;
  }
  Entry("open " + name);
  // The wrapper keeps a reference to this provider, so the provider must outlive the device.
  return std::make_unique<TracedDevice>(std::move(device), *this);
}

void TracingDevices::Entry(const std::string& text) {
  Write(NowUs(), text);
  std::fflush(out_);
}

void TracingDevices::Header(const trace::Header& header) {
  std::fputs(trace::HeaderLine(header).c_str(), out_);
  std::fflush(out_);
}

void TracingDevices::Write(uint64_t at_us, const std::string& text) {
  // Write does not flush; Entry and Bytes flush once their entries are written.
  std::fprintf(out_, "%s%s\n", trace::EntryTime(at_us - origin_us_).c_str(), text.c_str());
}

void TracingDevices::Bytes(uint64_t at_us, char direction, const uint8_t* data, uint32_t n,
                           const std::string& note) {
  // Only writes are summarized as a length and a sum; reads are always dumped in full.
  if (direction == '>' && n > trace::kBytesPerEntry) {
    Write(at_us, trace::DataText(n, trace::SumOf(data, n)));
  } else {
    // Each pass moves kBytesPerEntry further and hands over all the bytes that remain, and every
    // chunk carries the same time.
    for (uint32_t start = 0; start < n; start += trace::kBytesPerEntry) {
      Write(at_us, trace::BytesText(direction, data + start, n - start));
    }
  }
  // A note comes after the bytes, on its own entry headed by the same direction sign.
  if (!note.empty()) Write(at_us, std::string(1, direction) + " " + note);
  std::fflush(out_);
}

}  // namespace halvex::console
