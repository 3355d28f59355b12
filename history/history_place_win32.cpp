/*
 * Finds the default history file on Windows: LOCALAPPDATA when it is set and non-empty, else the
 * shell's local application data folder. HalvexUpdater and history.jsonl are appended to it.
 */
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>

#include "history/history_file.h"

namespace halvex {
namespace {

// The known folder of local application data, which %LOCALAPPDATA% names.
std::filesystem::path LocalAppDataFolder() {
  PWSTR folder = nullptr;
  std::filesystem::path path;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK) path = folder;
  // Freed whether or not the lookup succeeded; path already holds its own copy.
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

std::filesystem::path DefaultHistoryFile(std::string* why) {
  std::filesystem::path data;
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  data =
      local != nullptr && local[0] != L'\0' ? std::filesystem::path(local) : LocalAppDataFolder();
  // Empty only when both sources give nothing.
  if (data.empty()) {
    *why = "LOCALAPPDATA is not set";
    return {};
  }
  return data / "HalvexUpdater" / "history.jsonl";
}

}  // namespace halvex
