// The run's log: one file in the current directory made afresh by every run,
// the safe way every file the updater writes is made (base/safe_file.h).
#pragma once

#include <cstdio>
#include <string>

#include "base/safe_file.h"

namespace halvex {

// Makes the file `name` (a file name, no folder) afresh in the current
// directory for writing as text, however deep the directory, as
// OpenForWriting does. Returns nullptr when the file cannot be made, with why
// not ("cannot create PATH: it is a symbolic link, ...") in `why`. The caller
// owns the handle.
std::FILE* OpenLogFile(const std::string& name, std::string* why);

}  // namespace halvex
