// The host of an update run: everything the run shows, logs or asks goes
// through these operations, which a front end implements (the Win32 dialog,
// the Qt dialog, the console). Each call completes before the run goes on;
// all are called on the run's thread.
#pragma once

#include <cstdio>
#include <string_view>

#include "protocol/reports.h"

namespace halvex {

struct Identity;    // protocol/replies.h
struct UnitSurvey;  // engine/run_identify.h

enum class BoxStyle {
  kError,  // error icon with an OK button
  kPlain,  // plain OK box
};

enum Method : int { kMethodAuto = 0, kMethodForce = 1 };

class Host {
 public:
  virtual ~Host() = default;

  // show == 1: the text becomes the status line. In every case, when a log
  // file is set, the text is appended to it as it is (no newline added, a
  // '%' stays a '%'), but for bytes a terminal would act on, written as \xNN.
  virtual void Status(std::string_view text, int show) = 0;
  // Shows the text on the status line without logging it.
  virtual void SetStatusLine(std::string_view text) = 0;
  virtual void SetProgressLabel(Section section, std::string_view text) = 0;
  // position: 0 to 100.
  virtual void SetProgressPosition(Section section, int position) = 0;
  // Modal: returns when the user has dismissed it. (Not "MessageBox", which
  // windows.h defines as a macro.)
  virtual void ShowMessageBox(std::string_view text, BoxStyle style) = 0;
  // kMethodAuto or kMethodForce, as the user chose.
  virtual Method UpdateMethod() = 0;
  // The run opens the log and hands it over; from then on the host owns it
  // and closes it after the run. nullptr when no log could be opened.
  virtual void SetLogFile(std::FILE* log) = 0;
  virtual std::FILE* LogFile() = 0;
  // The run goes on without a log; `why` says why ("cannot create PATH: it is
  // a symbolic link, which is never followed"). Front ends that can say so do.
  virtual void LogUnavailable(std::string_view /*why*/) {}
  // The port would not open; `line` is the status line just shown that says
  // why. The run goes on to find no unit, whose own line replaces it before
  // the closing box ("Failed to connect"): dialogs show it again then.
  virtual void PortUnavailable(std::string_view /*line*/) {}
  // True once the user has asked a running update to stop (a console's second
  // Ctrl-C). The run looks at it in every wait and between blocks, and then
  // ends the way a failure does, within a second; once the last image's
  // check has begun the run finishes instead. It is asked often (every poll
  // of a reply wait) and must answer at once. Dialogs never ask.
  virtual bool StopRequested() { return false; }
  // The unit has answered the identity read: `identity` as it came and the
  // `model` it names ("HalvexA", "HalvexB", ..., "unknown"). Told by every
  // session, before another model is refused; the dialogs show nothing of it.
  virtual void Identified(const Identity& /*identity*/, const char* /*model*/) {}
  // The update has identified a HalvexA and knows what it will write: `plan`
  // as an identification reports it (the FPGA location not yet asked). Told
  // once, after the FPGA probe and before the first erase; front ends that
  // show more than the status lines use it, the dialogs do not.
  virtual void Planned(const UnitSurvey& /*plan*/) {}
  // The update begins the work on `image`, named as in the plan ("FPGA",
  // "rx", "tx", "ntx", "section 0"): the FPGA's location, erase and
  // download, a chip's or section 0's download.
  virtual void Writing(std::string_view /*image*/) {}
};

}  // namespace halvex
