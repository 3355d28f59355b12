#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "base/safe_file.h"

namespace halvex {
namespace {

// A temporary name already taken (by chance, or planted) is passed over for
// another, this many times at most.
constexpr int kNameTries = 16;

constexpr char kLink[] = "it is a link (reparse point), which is never followed";

// The byte whose lock gives an appender its turn: far past any content.
constexpr uint64_t kTurnByte = 0x7FFFFFFF00000000;

std::string Message(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

// A handle closed when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Why what is at `path` may not be replaced, looked at without following a
// link; "" for a file on a disk, or nothing. Only an earlier file is ever
// replaced: a link or a directory there is somebody's on purpose, and a
// device name (NUL, CON, COM1) is no file at all.
std::string RefusalOf(const std::filesystem::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never its target;
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened to be seen.
  ScopedHandle there(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (there.get() == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? "" : Message(error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(there.get()) != FILE_TYPE_DISK) return kNotARegularFile;
  if (!GetFileInformationByHandle(there.get(), &info)) return Message(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kLink;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kNotARegularFile;
  return "";
}

// This appender's turn at the file, for its lifetime: blocks while another
// appender has it (for one write of theirs).
class AppendersTurn {
 public:
  explicit AppendersTurn(HANDLE file) : file_(file) {
    at_.Offset = static_cast<DWORD>(kTurnByte & 0xFFFFFFFF);
    at_.OffsetHigh = static_cast<DWORD>(kTurnByte >> 32);
    taken_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at_) != 0;
  }
  ~AppendersTurn() {
    if (taken_) UnlockFileEx(file_, 0, 1, 0, &at_);
  }
  AppendersTurn(const AppendersTurn&) = delete;
  AppendersTurn& operator=(const AppendersTurn&) = delete;
  bool taken() const { return taken_; }

 private:
  HANDLE file_;
  OVERLAPPED at_{};
  bool taken_ = false;
};

}  // namespace

// As on Linux, the file is made under a temporary name next to its own
// (CREATE_NEW: never anything that was there) and moved over the name in one
// step, so that nothing can come under the name in between and any failure
// leaves an earlier file as it was. The wide calls reach every directory,
// whatever its characters.
std::FILE* OpenForWriting(const std::filesystem::path& path, std::string* why) {
  if (std::string refusal = RefusalAt(path); !refusal.empty()) {
    *why = refusal;
    return nullptr;
  }

  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int tries = 0; handle == INVALID_HANDLE_VALUE && tries < kNameTries; ++tries) {
    temporary = folder / TemporaryFileName();
    // FILE_SHARE_DELETE lets the file be moved to its name while it is open here.
    handle =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
        error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    *why = Message(error);
    return nullptr;
  }

  std::string failure;
  std::FILE* file = nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    failure = "cannot create it";
    CloseHandle(handle);
  } else if ((file = _fdopen(fd, "w")) == nullptr) {
    failure = "cannot create it";
    _close(fd);  // closes the handle with it
  } else if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Something that may not be replaced may have come in the name's place meanwhile.
    DWORD moved = GetLastError();
    failure = RefusalOf(path);
    if (failure.empty()) failure = Message(moved);
  } else {
    return file;
  }
  if (file != nullptr) std::fclose(file);
  DeleteFileW(temporary.c_str());
  *why = failure;
  return nullptr;
}

// A handle with FILE_APPEND_DATA and without FILE_WRITE_DATA writes at the
// file's end whatever else appends to it meanwhile. Not every file system
// (nor Wine) makes such a write one piece against a writer in another
// process, so each append also holds a lock on a byte far past any content:
// appenders take turns, and readers are never kept out. The lock goes with
// the handle, even when a program dies holding it. FILE_FLAG_OPEN_REPARSE_POINT
// opens a link that came under the name after the look at it as itself,
// which the attributes then show.
std::string AppendLine(const std::filesystem::path& path, std::string_view line) {
  if (std::string refusal = RefusalAt(path); !refusal.empty()) return refusal;
  ScopedHandle file(CreateFileW(path.c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return Message(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return kNotARegularFile;
  if (!GetFileInformationByHandle(file.get(), &info)) return Message(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kLink;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kNotARegularFile;

  AppendersTurn turn(file.get());
  if (!turn.taken()) return Message(GetLastError());
  // Taken in turn: the size and the last byte are those this append follows.
  if (!GetFileInformationByHandle(file.get(), &info)) return Message(GetLastError());
  std::string text;
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = 0;
    DWORD read = 0;
    if (!ReadFile(file.get(), &last, 1, &read, &at) || read != 1) return Message(GetLastError());
    if (last != '\n') text = "\n";
  }
  text += line;
  DWORD written = 0;
  if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    return Message(GetLastError());
  }
  if (written != text.size()) {
    return "only " + std::to_string(written) + " of " + std::to_string(text.size()) +
           " bytes could be written";
  }
  return "";
}

std::string RefusalAt(const std::filesystem::path& path) {
  if (path.empty()) return Message(ERROR_FILE_NOT_FOUND);
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return kNotARegularFile;
  return RefusalOf(path);
}

}  // namespace halvex
