#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "history/history_file.h"

namespace halvex {
namespace {

// The user's home: $HOME, else the password database's.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

// An XDG_DATA_HOME that is not an absolute path is passed over, as the base
// directory rules ask.
std::filesystem::path DefaultHistoryFile(std::string* why) {
  std::filesystem::path data;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else if (std::string home = HomeFolder(); !home.empty()) {
    data = std::filesystem::path(home) / ".local" / "share";
  } else {
    *why = "neither XDG_DATA_HOME nor a home folder is set";
    return {};
  }
  return data / "halvex-updater" / "history.jsonl";
}

}  // namespace halvex
