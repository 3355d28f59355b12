/*
 * Gives DeviceProvider's default Claim, an empty claim that holds nothing.
 */
#include "serial/serial_device.h"

namespace halvex {

std::unique_ptr<DeviceClaim> DeviceProvider::Claim(const std::string&, std::string*) {
  return std::make_unique<DeviceClaim>();
}

}  // namespace halvex
