// The revision order, the model table and the write mode rule of the
// identification step.
#pragma once

#include <cstdint>

#include "engine/run_state.h"

namespace halvex {

// What the run found of the unit and what each method would write, as an
// identification reports it (run_identify.cpp).
void Describe(const RunState& run, UnitSurvey& survey);

// Revisions are MMDDYY in hexadecimal digits. Returns -1 when `a` is older than
// `b`, 1 when newer, 0 when equal: year pairs first, then month, then day.
int CompareRev(uint32_t a, uint32_t b);

// The model a unit's identity names: "HalvexA", "HalvexB", ..., "Norvel", or
// "unknown" (also for an identity that did not come whole).
const char* ModelName(const Identity& identity);

// Boot loader mode always writes directly; normal firmware from 042307 on takes
// section 0 into its scratch area.
WriteMode WriteModeFor(bool boot_loader, uint32_t revision);

}  // namespace halvex
