#include "serial/serial_device.h"

namespace halvex {
namespace {
DeviceProvider* installed = nullptr;
}  // namespace

std::unique_ptr<DeviceClaim> DeviceProvider::Claim(const std::string&, std::string*) {
  return std::make_unique<DeviceClaim>();
}

DeviceProvider& TheDeviceProvider() { return installed ? *installed : PlatformDevices(); }

void InstallDeviceProvider(DeviceProvider* provider) { installed = provider; }

}  // namespace halvex
