// RunUpdate: one whole update run, from waking the unit to the closing
// message box. Blocks the calling thread (the worker) for the whole run,
// minutes on a real unit; every outcome reaches the user through the host.
#pragma once

#include <cstdint>

#include "engine/host.h"
#include "images/images.h"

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

// Where a run keeps its log: in the current directory, or nowhere (a run in
// virtual time that predicts how long an update takes).
enum class RunLog { kCurrentDirectory, kNone };

// `port_name` is a device name ("\\.\COM3", "/dev/ttyUSB0"); `line_speed` is
// 230400, 115200, 57600 or 14400. The run opens and closes the port itself,
// opens the log in the current directory and hands it to the host, and shows
// exactly one message box. Images that are not the release's (a damaged
// program file) end it with "Internal error" before anything is sent.
RunOutcome RunUpdate(Host& host, const char* port_name, uint32_t line_speed);
// The same with `images` in place of the program's own (BindImages), as a
// damaged program file would carry them, and the log kept as `log` says.
RunOutcome RunUpdate(Host& host, const char* port_name, uint32_t line_speed, const Images& images,
                     RunLog log = RunLog::kCurrentDirectory);

}  // namespace halvex
