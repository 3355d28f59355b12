#include "serial/serial_device.h"

namespace halvex {
namespace {
DeviceProvider* installed = nullptr;
}  // namespace

DeviceProvider& TheDeviceProvider() { return installed ? *installed : PlatformDevices(); }

void InstallDeviceProvider(DeviceProvider* provider) { installed = provider; }

}  // namespace halvex
