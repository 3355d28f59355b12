// What `halvex-update --verify` shows after the session and how it exits:
// the unit as the identification found it and, per image, whether the
// unit's sum is this release's, as text for people or as one "verify" event
// of --json; both end with how long the check took.
#pragma once

#include <string>

#include "engine/run_verify.h"
#include "ui/console/exit_codes.h"

namespace halvex::console {

// The exit of a session that did not read every image (10, 11, 130, ...);
// else 0 when every image matched, kExitFirmwareDiffers when one differed or
// gave no sum, and kExitFpgaLocationFailed when only the FPGA image was left
// unread for want of its place.
ExitCode CheckExitCode(const UnitCheck& check);

// In one sentence, without a newline: whether the unit holds this release,
// and if not which images say so ("tx differs"); "" for a session that read
// no image.
std::string CheckVerdict(const UnitCheck& check);

// The report as text: for a HalvexA its identity, mode, FPGA place and one
// line per image, then the verdict; for another model what it is. Bytes a
// unit sent show as \xNN. Always ends with the time the check took.
std::string CheckText(const UnitCheck& check);

// The same as one --json "verify" line.
std::string CheckJson(const UnitCheck& check);

}  // namespace halvex::console
