// The console's side of the service history: each unit's record kept after
// its run, and --history, which shows the records.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "ui/console/options.h"
#include "ui/console/unit.h"

namespace halvex::console {

// The history --history-file names, or its usual place; empty, with `why`,
// when there is none.
std::filesystem::path HistoryFile(const Options& options, std::string* why);

class ServiceHistory {
 public:
  explicit ServiceHistory(const Options& options);

  // Appends `unit`'s record, once its run has ended and been reported. A
  // record that cannot be kept is said in one line on stderr, once for all
  // units, and changes no outcome. Thread-safe; blocks for one write.
  void Keep(const Unit& unit);

 private:
  const Options& options_;
  std::filesystem::path file_;
  std::string unavailable_;  // why there is no file
  std::once_flag said_;
};

// --history: the records as a table, oldest first (with --serial only that
// unit's, with --json the records themselves, one per line), to standard
// output; a damaged line is passed over with a warning on stderr naming it.
// Returns the exit code.
int ShowHistory(const Options& options);

}  // namespace halvex::console
