// The claim between updaters on a Linux device (device_claim_posix.cpp), for
// the Linux device layer and its tests. A claim keeps other updaters from the
// device while this process has it closed (the run's speed change, the
// console's check before the run); only an updater that could open the
// device itself can hold one that others honour.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

namespace halvex {

// Held while a process keeps its claim; the system ends it with the process.
class ClaimSocket;

struct ClaimResult {
  std::shared_ptr<ClaimSocket> claim;  // null when refused
  int error = 0;                       // errno's value when refused: EBUSY when claimed
  std::string holder;                  // "name (pid N)" of the claim's holder, when known
};

// This process's claim on the character device `node` (stat of `path`),
// shared by every holder in this process; taken unless another process holds
// a claim on it and could open the device itself.
ClaimResult TakeClaim(const std::string& path, const struct stat& node);

// Every claim on the device is a listening abstract Unix socket whose name is
// this followed by a random suffix; others' claims are found by it.
std::string ClaimNamePrefix(dev_t device);

}  // namespace halvex
