// The steps of an update run, in the order RunUpdate takes them. Each step
// either returns nothing (the run goes on) or the end of the run, which the
// driver performs with EndRun. Internal to the engine.
#pragma once

#include "engine/run_state.h"

namespace halvex {

// connect.cpp
StepResult ConnectAt9600(RunState& run);  // step 3
StepResult ChangeSpeed(RunState& run);    // step 4

// identify.cpp
StepResult Identify(RunState& run);   // step 5
StepResult CheckMode(RunState& run);  // step 6

// fpga.cpp
StepResult ProbeFpga(RunState& run);   // step 8
StepResult UpdateFpga(RunState& run);  // step 9

// section0.cpp
StepResult EraseSection0(RunState& run);  // step 10

// chips.cpp
StepResult EraseChips(RunState& run);  // step 11
StepResult WriteChips(RunState& run);  // step 12

// section0.cpp
StepResult WriteSection0(RunState& run);  // step 13
void CopyFromScratch(RunState& run);      // step 14
RunEnd Complete(RunState& run);           // step 15

}  // namespace halvex
