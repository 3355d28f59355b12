// Which processes hold a Linux device open, found in /proc/*/fd by device
// number (so every name of the device counts), for the Linux device layer.
// Only the processes whose open files this user may look at are seen: its
// own, or every process for root. Another user's processes (ModemManager and
// the other services of the system among them, for a normal user) are not.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace halvex {

struct DeviceHolders {
  std::vector<std::string> seen;  // "name (pid N)" of other processes, in pid order
  bool some_unseen = false;       // processes were left out that this user may not look into
  bool held_here = false;         // this process holds it too, apart from its own descriptor
};

// The holders of `device`; `own_fd` is this process's descriptor of it, or
// -1. Reads /proc, in one look shared with the threads asking at the same
// moment and begun after this call (serial/shared_scan.h); a few milliseconds.
DeviceHolders FindDeviceHolders(dev_t device, int own_fd);

// "name (pid N)" for a process, with the name the kernel keeps for it (at
// most 15 bytes, unescaped: whoever shows it escapes it); "pid N" when that
// name cannot be read.
std::string DescribeProcess(pid_t pid);

// The one-line reason a device is refused as busy: "in use by another
// program", naming the holders seen, saying when a holder may be hidden from
// this user (unless this process holds it itself), and with a hint when
// ModemManager is (or may be) the holder.
std::string InUseReason(const DeviceHolders& holders);

}  // namespace halvex
