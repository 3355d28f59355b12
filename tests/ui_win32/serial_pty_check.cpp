// serial_pty_check: the Win32 serial layer on a real device. e2e.sh maps a COM
// port of the Wine prefix to a pty served by halvex-sim and runs:
//   serial_pty_check open PORT MISSING       Open's result codes
//   serial_pty_check line PORT BAUD PARITY   opens with these settings and
//                                            closes; the script reads them off the pty
//   serial_pty_check timeouts PORT           reads on a silent line end within their time-outs
//   serial_pty_check run PORT BAUD           a whole update run, printing each
//                                            status text and the message box
//   serial_pty_check gone PORT               prints "ready" once the port is open;
//                                            the script then closes the pty's
//                                            other side: writes and reads fail,
//                                            the port knows the device is gone
//                                            and its waits end at once
// Prints "ok: ..." or "FAIL: ..." per check; exits 1 when one failed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/logging_host.h"
#include "engine/run_update.h"
#include "serial/clock.h"
#include "serial/exchange.h"
#include "serial/serial_device.h"
#include "serial/serial_port.h"

namespace halvex {
namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

void CheckOpen(CSerialPort& port, const char* name, int32_t expected, bool open_after) {
  int32_t result = port.Open(name, 9600, 0);
  Check(result == expected && port.IsOpen() == open_after,
        "Open(\"" + std::string(name) + "\") = " + std::to_string(result) + ", expected " +
            std::to_string(expected) + (port.IsOpen() ? ", open" : ", closed"));
}

int OpenCodes(const char* port_name, const char* missing) {
  CSerialPort port;
  CheckOpen(port, "", 16, false);
  CheckOpen(port, missing, 8, false);
  CheckOpen(port, port_name, 0, true);
  CheckOpen(port, port_name, 0, true);  // reopened: the old handle is closed first
  CheckOpen(port, "", 16, false);       // an open port is closed all the same
  CheckOpen(port, port_name, 0, true);
  CheckOpen(port, missing, 8, false);
  return failures ? 1 : 0;
}

int Line(const char* port_name, uint32_t baud_rate, uint32_t parity_mode) {
  CSerialPort port;
  Check(port.Open(port_name, baud_rate, parity_mode) == kOpenOk,
        "Open at " + std::to_string(baud_rate) + " parity mode " + std::to_string(parity_mode));
  return failures ? 1 : 0;
}

// Milliseconds spent by `step`.
template <typename Step>
uint64_t TimeMs(Step step) {
  uint64_t start = SystemClock().NowUs();
  step();
  return (SystemClock().NowUs() - start) / 1000;
}

int Timeouts(const char* port_name) {
  CSerialPort port;
  Check(port.Open(port_name, 115200, 0) == kOpenOk, "Open");
  uint8_t buffer[128];
  uint32_t got = 1;
  // A read of n bytes gives up after n + 20 ms.
  uint64_t ms = TimeMs([&] { got = port.Read(buffer, 100); });
  Check(got == 0 && ms >= 90 && ms < 1000, "Read(100) on a silent line: " + std::to_string(got) +
                                               " bytes after " + std::to_string(ms) +
                                               " ms (time-out 120 ms)");
  Check(port.BytesWaiting() == 0, "BytesWaiting() on a silent line is 0");
  char reply[21];
  int32_t count = -1;
  ms = TimeMs([&] { count = ReadReply(reply, port, 20); });
  Check(count == 0 && reply[0] == '\0' && ms >= 450 && ms < 3000,
        "ReadReply(20) on a silent line: " + std::to_string(count) + " after " +
            std::to_string(ms) + " ms (50 polls of 10 ms)");
  return failures ? 1 : 0;
}

// The device gone under an open port, as when an adapter is pulled out: a
// failed WriteFile or ReadFile reports nothing moved, never a count.
int Gone(const char* port_name) {
  CSerialPort port;
  Check(port.Open(port_name, 115200, 0) == kOpenOk, "Open");
  std::printf("ready\n");
  std::fflush(stdout);
  const uint8_t block[64] = {};
  uint32_t written = 0;
  uint64_t start = SystemClock().NowUs();
  // Until the other side is gone the pty takes the bytes.
  while ((written = port.Write(block, sizeof block)) != 0 &&
         SystemClock().NowUs() - start < 20'000'000) {
  }
  Check(written == 0, "Write(64) on a device gone: " + std::to_string(written));
  uint8_t buffer[16];
  uint32_t got = port.Read(buffer, sizeof buffer);
  Check(got == 0, "Read(16) on a device gone: " + std::to_string(got));
  Check(port.BytesWaiting() == 0, "BytesWaiting() on a device gone is 0");
  Check(port.gone(), "the port knows the device is gone");
  char reply[21];
  int32_t count = -1;
  uint64_t ms = TimeMs([&] {
    count = ReadReply(reply, port, 20);
    port.Pause(1000);
  });
  Check(count == 0 && ms < 100,
        "a reply wait and a pause on a device gone end at once: " + std::to_string(ms) + " ms");
  return failures ? 1 : 0;
}

// Prints what a user would see: each status text shown and the message box.
class PrintingHost final : public LoggingHost {
 public:
  void SetStatusLine(std::string_view) override {}
  void SetProgressLabel(Section, std::string_view) override {}
  void SetProgressPosition(Section, int) override {}
  void ShowMessageBox(std::string_view text, BoxStyle style) override {
    std::printf("box%s: %.*s\n", style == BoxStyle::kError ? " (error)" : "",
                static_cast<int>(text.size()), text.data());
  }
  Method UpdateMethod() override { return kMethodAuto; }

 protected:
  void ShowStatus(std::string_view text) override {
    std::printf("status: %.*s", static_cast<int>(text.size()), text.data());
  }
};

int Run(const char* port_name, uint32_t line_speed) {
  PrintingHost host;
  RunUpdate(host, port_name, line_speed, {SystemClock(), PlatformDevices()});
  host.CloseLog();
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: serial_pty_check open PORT MISSING | line PORT BAUD PARITY | "
               "timeouts PORT | run PORT BAUD | gone PORT\n");
  return 2;
}

int Main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
  const char* port_name = argv[2];
  if (command == "open" && argc == 4) return OpenCodes(port_name, argv[3]);
  if (command == "line" && argc == 5) {
    return Line(port_name, std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
  }
  if (command == "timeouts" && argc == 3) return Timeouts(port_name);
  if (command == "gone" && argc == 3) return Gone(port_name);
  if (command == "run" && argc == 4) return Run(port_name, std::strtoul(argv[3], nullptr, 10));
  return Usage();
}

}  // namespace
}  // namespace halvex

int main(int argc, char** argv) {
  return halvex::Main(argc, argv);
}
