// RunUpdate: one whole update run, from waking the unit to the closing
// message box. Blocks the calling thread (the worker) for the whole run,
// minutes on a real unit; every outcome reaches the user through the host.
#pragma once

#include <cstdint>
#include <string>

#include "engine/host.h"
#include "images/images.h"
#include "serial/clock.h"
#include "serial/serial_device.h"

namespace halvex {

// How a run ended, for front ends that report it beyond the message box (the
// console's exit code). One value per kind of exit.
enum class RunOutcome {
  kSuccess,
  kConnectionFailed,  // no "Ok" at 9600 baud or after the speed change
  kRefused,           // another model, or an unknown one
  kFpgaLocationFailed,
  kEraseFailed,
  kDownloadFailed,
  kChecksumFailed,
  kInternalError,
  kStopped,  // the user stopped the run (Host::StopRequested)
};

// The log of a run on its own.
inline constexpr char kLogName[] = "solvaro_update.log";

// What a run takes from outside, handed to it by its caller and kept in its
// state: nothing is shared with another run unless its caller shares it. The
// clock takes every pause and reading of time, the provider opens the port,
// and the log is made afresh under `log_name` in the current directory (no
// log when it is empty: a run in virtual time that predicts how long an
// update takes).
struct RunSurroundings {
  Clock& clock;
  DeviceProvider& devices;
  std::string log_name = kLogName;
  // In place of the program's own images (BindImages), as a damaged program
  // file would carry them. Not owned.
  const Images* images = nullptr;
};

// `port_name` is a device name ("\\.\COM3", "/dev/ttyUSB0"); `line_speed` is
// 230400, 115200, 57600 or 14400. The run opens and closes the port itself
// through `surroundings`, opens its log and hands it to the host, and shows
// exactly one message box. Images that are not the release's (a damaged
// program file) end it with "Internal error" before anything is sent. Runs
// with surroundings of their own may go on at once on several threads.
RunOutcome RunUpdate(Host& host, const char* port_name, uint32_t line_speed,
                     const RunSurroundings& surroundings);

}  // namespace halvex
