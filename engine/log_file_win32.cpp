#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <system_error>

#include "engine/log_file.h"

namespace halvex {
namespace {

std::string OpenFailure(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

}  // namespace

// The wide form reaches every directory, whatever its characters.
std::FILE* OpenForWriting(const std::filesystem::path& path, std::string* why) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never its target, so
  // that it can be refused below.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *why = OpenFailure(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) || GetFileType(handle) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = "it is not a regular file";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *why = "it is a link (reparse point), which is never followed";
  } else if (info.nNumberOfLinks != 1) {
    *why = "it has other names (hard links), which could be another file's";
  } else if (!SetEndOfFile(handle)) {
    *why = OpenFailure(GetLastError());
  } else {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
      *why = "cannot create it";
    } else if (std::FILE* file = _fdopen(fd, "w")) {
      return file;
    } else {
      *why = "cannot create it";
      _close(fd);  // closes the handle with it
      return nullptr;
    }
  }
  CloseHandle(handle);
  return nullptr;
}

}  // namespace halvex
