// The Windows device layer opens communications ports only: a named pipe, a
// share or a file would open as well, and a run would write the protocol to it.
#include <windows.h>
// windows.h first: the other headers build on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "serial/serial_device.h"
#include "serial/serial_port.h"

namespace halvex {
namespace {

TEST(Win32Device, OpensNothingButComPorts) {
  constexpr char kPipe[] = "\\\\.\\pipe\\halvex-port-test";
  HANDLE pipe =
      CreateNamedPipeA(kPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  for (const char* name : {kPipe, "\\\\server\\share\\COM1", "C:\\COM1.txt", "\\\\?\\COM1", "COM0",
                           "COM256", "\\\\.\\COM01", "COM1x", "CON"}) {
    CSerialPort port;
    EXPECT_EQ(port.Open(name, 9600, 0), kOpenDeviceFailed) << name;
    EXPECT_EQ(port.open_failure(), "not a COM port (COM1, \\\\.\\COM1)") << name;
  }
  CloseHandle(pipe);
}

// Another updater's claim on a port is a named object; the port is refused
// while it exists, even while that updater has the port closed.
TEST(Win32Device, AClaimedPortIsInUseAndClaimsOfOneProcessNest) {
  constexpr char kClaimName[] = "Global\\HalvexUpdater.COM7";
  HANDLE other = CreateMutexA(nullptr, FALSE, kClaimName);  // as another updater holds it
  ASSERT_NE(other, nullptr);
  CSerialPort port;
  EXPECT_EQ(port.Open("COM7", 9600, 0), kOpenDeviceFailed);
  EXPECT_EQ(port.open_failure(), "in use by another program");
  std::string reason;
  EXPECT_EQ(PlatformDevices().Claim("\\\\.\\COM7", &reason), nullptr);
  CloseHandle(other);

  std::unique_ptr<DeviceClaim> first = PlatformDevices().Claim("COM7", &reason);
  ASSERT_NE(first, nullptr) << reason;
  std::unique_ptr<DeviceClaim> second = PlatformDevices().Claim("\\\\.\\COM7", &reason);
  EXPECT_NE(second, nullptr) << reason;
  // What another updater finds now.
  HANDLE later = CreateMutexA(nullptr, FALSE, kClaimName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(later);
}

}  // namespace
}  // namespace halvex
