// The Windows device layer opens communications ports only: a named pipe, a
// share or a file would open as well, and a run would write the protocol to it.
#include <windows.h>
// windows.h first: the other headers build on it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace halvex
