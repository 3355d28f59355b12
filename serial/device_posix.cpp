// Placeholder until the termios device layer lands.
#include "serial/serial_device.h"

namespace halvex {
namespace {
class PosixDevices final : public DeviceProvider {
 public:
  std::unique_ptr<SerialDevice> Open(const std::string&, std::string* reason) override {
    if (reason) *reason = "not implemented";
    return nullptr;
  }
};
}  // namespace

DeviceProvider& PlatformDevices() {
  static PosixDevices devices;
  return devices;
}

}  // namespace halvex
