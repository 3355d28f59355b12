// The checks the campaign relies on catch the faults they are for: each case
// acts out the end of a run the way a faulty updater would, on the rig's
// port, and the checks must name what is wrong.
#include "tests/reliability/run_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "serial/exchange.h"
#include "serial/serial_port.h"
#include "tests/reliability/rig.h"

namespace halvex::reliability {
namespace {

// The Rx erase exit's status line, and one of the box texts the rules allow for an erase failure.
constexpr char kEraseLine[] = "Status: Rx erase failed.\n";
constexpr char kEraseBox[] = "Erase Rx check failed";
// Must be the line ExpectedEnding and CheckRun compare against text::kPortGone, or the gone cases
// would not behave as they expect.
constexpr char kGoneLine[] = "Status: The serial port is gone: it was unplugged or switched off.\n";

// One acted-out exit: the outcome it claims, and what CheckRun must report about it.
struct Ending {
  const char* name;
  RunOutcome outcome;
  // Acts out the run's end; returns the log as the file would hold it.
  std::function<std::string(CheckingHost&, CSerialPort&)> act;
  const char* complaint;  // part of what the checks must say; "" when all is well
};

// Each case gets a fresh rig, so byte counts, marks and port state start from zero.
TEST(RunChecks, NameEveryBrokenPromise) {
  // A one-byte write, so ended_with_abort sees it as an abort rather than the end of a block.
  auto abort = [](CSerialPort& port) { port.PutByte('X'); };
  const Ending endings[] = {
      {"an erase failure as the table has it", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         // Status, box, 'X', close: the "SBXC" order the erase exit takes, so nothing is reported.
         host.Status(kEraseLine, 1);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         abort(port);
         port.Close();
         return std::string(kEraseLine);
       },
       ""},
      {"'X' left out", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         host.Status(kEraseLine, 1);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         // Without the 'X', the observed ending lacks it against the expected "SBXC".
         port.Close();
         return std::string(kEraseLine);
       },
       "ending SBC, the exit takes SBXC"},
      {"'X' before the box", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         host.Status(kEraseLine, 1);
         abort(port);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         port.Close();
         return std::string(kEraseLine);
       },
       "ending SXBC, the exit takes SBXC"},
      {"the port left open", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         host.Status(kEraseLine, 1);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         abort(port);
         // The port is never closed, so the observed ending also lacks C; the case only looks for
         // the open-port complaint.
         return std::string(kEraseLine);
       },
       "still open"},
      {"two boxes", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         host.Status(kEraseLine, 1);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         abort(port);
         port.Close();
         return std::string(kEraseLine);
       },
       "2 message boxes"},
      {"the box of another exit", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         host.Status(kEraseLine, 1);
         host.ShowMessageBox("Update successfully complete!", BoxStyle::kPlain);
         abort(port);
         port.Close();
         return std::string(kEraseLine);
       },
       "does not belong to the outcome erase failed"},
      {"a status line missing from the log", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         // Shown but missing from the returned log, so the log differs from byte 0.
         host.Status("Status: Erasing for rx9777\n", 1);
         host.Status(kEraseLine, 1);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         abort(port);
         port.Close();
         return std::string(kEraseLine);
       },
       "the log differs"},
      {"'X' after a section 0 checksum failure", RunOutcome::kChecksumFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         const std::string lines[] = {
             "Status: Verifying section 0 firmware checksum\n",
             "Status: Error verifying checksum. No remote checksum was received. Actual checksum "
             "is 0x225a3c5\n"};
         // "Verifying section 0" is the next-to-last status, so the expected ending drops 'X';
         // writing it anyway gives "SBXC".
         for (const std::string& line : lines) host.Status(line, 1);
         host.ShowMessageBox("Checksum error! Please lower the communication speed and try again.",
                             BoxStyle::kError);
         abort(port);
         port.Close();
         return lines[0] + lines[1];
       },
       "ending SBXC, the exit takes SBC"},
      {"an erase failure of a device gone, without 'X'", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         // Once the gone line is shown, the expected ending loses 'X'; the last status is still
         // the erase line, so "SBC" matches.
         host.Status(kGoneLine, 1);
         host.Status(kEraseLine, 1);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         port.Close();
         return std::string(kGoneLine) + kEraseLine;
       },
       ""},
      {"'X' written to a device said to be gone", RunOutcome::kEraseFailed,
       [&](CheckingHost& host, CSerialPort& port) {
         // The gone line's mark is taken before the 'X', so the tap has grown by exactly 1 byte
         // since then.
         host.Status(kGoneLine, 1);
         host.Status(kEraseLine, 1);
         host.ShowMessageBox(kEraseBox, BoxStyle::kPlain);
         abort(port);
         port.Close();
         return std::string(kGoneLine) + kEraseLine;
       },
       "1 bytes written after the device was gone"},
      {"a success that does not end with \"Z97\"", RunOutcome::kSuccess,
       [&](CheckingHost& host, CSerialPort& port) {
         // The port closes before the status line and the box, matching "CSB", so only the tail is
         // wrong.
         port.PutByte('e');
         port.Close();
         host.Status("Status: Total update complete.\n", 1);
         host.ShowMessageBox("Update successfully complete!", BoxStyle::kPlain);
         return std::string("Status: Total update complete.\n");
       },
       "not \"Z97\""},
      {"a read between the copy and \"Z97\"", RunOutcome::kSuccess,
       [&](CheckingHost& host, CSerialPort& port) {
         const std::string lines[] = {"Status: Perform copy\n",
                                      "Status: Update to section 0 is complete\n",
                                      "Status: Total update complete.\n"};
         host.Status(lines[0], 1);
         // The lone "C" between the copy and "Z97" breaks the expected tail of copy commands
         // followed directly by "Z97".
         for (const char* command : {"A020000", "aB00000", "L067E0A", "G39", "C", "Z97"}) {
           SendCommand(command, port);
         }
         host.Status(lines[1], 1);
         port.Close();
         host.Status(lines[2], 1);
         host.ShowMessageBox("Update successfully complete!", BoxStyle::kPlain);
         return lines[0] + lines[1] + lines[2];
       },
       "not \"A020000aB00000L067E0AG39Z97\""},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Rig rig(sim::Preset("current-unit"));
    CheckingHost host(rig.tap(), kMethodAuto);
    // Opened through the tap, so every byte the case writes is counted and marked.
    CSerialPort port(rig.clock(), rig.tap());
    ASSERT_EQ(port.Open(rig.port_name(), 9600, 0), kOpenOk);
    std::string log = ending.act(host, port);
    std::vector<std::string> broken = CheckRun(host, ending.outcome, log);
    std::string all;
    for (const std::string& line : broken) all += line + "\n";
    // An empty complaint requires no broken promise at all; otherwise the complaint must appear
    // somewhere in the joined lines.
    if (std::string(ending.complaint).empty()) {
      EXPECT_TRUE(broken.empty()) << all;
    } else {
      EXPECT_NE(all.find(ending.complaint), std::string::npos) << all;
    }
  }
}

}  // namespace
}  // namespace halvex::reliability
