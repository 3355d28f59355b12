// The steps of an update run, in the order RunUpdate takes them. Each step
// either returns nothing (the run goes on) or the end of the run, which the
// driver performs with EndRun. Internal to the engine.
#pragma once

#include <optional>

#include "engine/run_state.h"
#include "protocol/exchanges.h"

namespace halvex {

// run_update.cpp
// Steps 1 and 2: `images` checked against the release and summed, and with
// kCurrentDirectory the log opened and handed to the host.
StepResult SetUp(RunState& run, const RunSurroundings& surroundings);

// connect.cpp
StepResult ConnectAt9600(RunState& run);  // step 3
StepResult ChangeSpeed(RunState& run);    // step 4

// identify.cpp
StepResult Identify(RunState& run);   // step 5
StepResult CheckMode(RunState& run);  // step 6

// fpga.cpp
StepResult ProbeFpga(RunState& run);   // step 8
StepResult UpdateFpga(RunState& run);  // step 9
// Whether section 1 is written: for a unit of this revision, with the force flag.
bool FpgaDue(uint32_t revision, bool force);
// "Z35": the first sector of the unit's FPGA area, or nothing when the answer
// (in `answer`, as received) is neither "00" nor "99".
std::optional<uint32_t> AskFpgaLocation(RunState& run, Reply* answer);

// section0.cpp
StepResult EraseSection0(RunState& run);  // step 10

// chips.cpp
StepResult EraseChips(RunState& run);  // step 11
StepResult WriteChips(RunState& run);  // step 12
// Whether a chip in this state is erased and written, with the force flag.
bool ChipDue(uint32_t state, bool force);

// section0.cpp
// Step 13. From its check on, the run no longer looks at a stop request.
StepResult WriteSection0(RunState& run);
StepResult CopyFromScratch(RunState& run);  // step 14
RunEnd Complete(RunState& run);             // step 15

}  // namespace halvex
