// Who may open a Linux serial device, for the device layer's refusal and the
// port list's mark.
#pragma once

#include <string>

namespace halvex {

// Why this user may not open the device at `path` and what to do about it:
// "permission denied: add your user to the group 'dialout' (sudo usermod -aG
// dialout $USER), then log in again". Reads the device's group; opens nothing.
std::string PermissionReason(const std::string& path);

}  // namespace halvex
