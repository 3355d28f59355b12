// The simulated HalvexA: the unit's side of the protocol as a byte-stream
// state machine with a 16 MiB NOR flash, independent of how bytes reach it.
// In-process it is the peer of a VirtualLine; halvex-sim serves it on a pty.
//
// CONTRACT SKETCH (to be completed by the simulator's issue; keep these names):
//   sim::UnitConfig  — identity, mode, boot loader text, probe/location
//                      answers, chip versions, erase pace, initial flash,
//                      and a sim::FaultPlan; named presets via
//                      sim::Preset("current-unit" | "fresh-unit" | "other-model" ...).
//   sim::SimUnit     — SimUnit(const UnitConfig&); implements halvex::LinePeer;
//                      PowerCycle(); Report() -> sim::OracleReport.
//   sim::OracleReport — per area (section 0 home, FPGA area, rx, tx, ntx):
//                      holds this build's image or not; commands received in
//                      order; bootable verdict.
#pragma once
