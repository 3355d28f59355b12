// The steps of an update run, in the order RunUpdate takes them. Each step
// either returns nothing (the run goes on) or the end of the run, which the
// driver performs with EndRun. Internal to the engine.
#pragma once

#include <optional>

#include "engine/run_state.h"
#include "protocol/exchanges.h"

namespace halvex {

// run_update.cpp
// The run's own images checked against the release and summed (a damaged
// program file ends the run here), then the log made under the surroundings'
// log name, none when it is empty, and handed to the host.
StepResult SetUp(RunState& run);

// connect.cpp
StepResult ConnectAt9600(RunState& run);  // wake the unit at 9600 baud
StepResult ChangeSpeed(RunState& run);    // move the line to the chosen speed

// identify.cpp
StepResult Identify(RunState& run);   // refuse other models, read the chip versions
StepResult CheckMode(RunState& run);  // boot loader or normal firmware: the write mode

// fpga.cpp
StepResult ProbeFpga(RunState& run);   // "Z6a": a unit whose FPGA image fails is forced
StepResult UpdateFpga(RunState& run);  // section 1 when due
// Units older than this get the FPGA image whatever they answer.
inline constexpr uint32_t kOldestFpgaRevision = 0x020219;
// Whether section 1 is written: for a unit of this revision, with the force flag.
bool FpgaDue(uint32_t revision, bool force);
// "Z35": the first sector of the unit's FPGA area, or nothing when the answer
// (in `answer`, as received) is neither "00" nor "99".
std::optional<uint32_t> AskFpgaLocation(RunState& run, Reply* answer);

// run_identify.cpp
// The identification's steps after the set-up, up to "Z35" and its status
// line, filling in `survey`. Nothing to go on (the port still open), or the
// end of the session, which the caller performs: a stop as ReadingEnded
// makes it.
StepResult SurveyUnit(RunState& run, UnitSurvey& survey);
// The end of a session that wrote nothing: a stop ends it without a box, 'X'
// and the port closed before `stopped_line`; any other end as it is.
RunEnd ReadingEnded(const RunEnd& end, const char* stopped_line);

// section0.cpp
StepResult EraseSection0(RunState& run);  // the sectors section 0 is written to

// chips.cpp
StepResult EraseChips(RunState& run);  // the areas of the chips that are due
StepResult WriteChips(RunState& run);  // each chip that is due, downloaded and verified
// Whether a chip in this state is erased and written, with the force flag.
bool ChipDue(uint32_t state, bool force);

// section0.cpp
// Section 0 downloaded and verified. From its check on, the run no longer
// looks at a stop request.
StepResult WriteSection0(RunState& run);
StepResult CopyFromScratch(RunState& run);  // in scratch mode, the unit copies section 0 home
RunEnd Complete(RunState& run);             // the closing status line and box

}  // namespace halvex
