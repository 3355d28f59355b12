// The files a run writes: its log, one file in the current directory made
// afresh by every run, and (for the console) the support trace. Both are
// opened so that a link planted in their place never redirects the writing.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace halvex {

// Creates (truncating) the file `name` (a file name, no folder) in the current
// directory for writing as text, however deep the directory. Returns nullptr
// when the file cannot be used, with why not ("cannot create PATH: it is a
// symbolic link, ...") in `why`. The caller owns the handle.
std::FILE* OpenLogFile(const std::string& name, std::string* why);

// Opens `path` for writing as text and empties it, creating it when it does
// not exist (mode 0644 on Linux, whatever the umask). Refuses, with nullptr
// and a clause for the user in `why` ("it is a symbolic link, which is never
// followed"), a symbolic link or reparse point at the last component and
// anything but a regular file of one name: a link planted there must never
// make the writing truncate another file. Never blocks (a FIFO is refused
// whether or not it has a reader). The caller owns the handle.
std::FILE* OpenForWriting(const std::filesystem::path& path, std::string* why);

}  // namespace halvex
