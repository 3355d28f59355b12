// The safe making of a file to write: a new file of this user's is put in
// place of whatever regular file had its name, so that nothing planted there,
// nor a link that comes and goes under the name while the file is made, is
// ever written through. The run's log, the console's trace and halvex-sim's
// report are all made this way.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvex {

// Why a name that holds neither a regular file nor a link cannot be used
// (a directory, a FIFO, a device).
inline constexpr char kNotARegularFile[] = "it is not a regular file";

// Makes `path` afresh for writing as text: a new, empty file of this user's
// (mode 0644 on Linux, whatever the umask) takes the name's place in one step,
// replacing an earlier regular file of that name, whose other names (hard
// links) keep their content. Refuses, with nullptr and a clause for the user
// in `why` ("it is a symbolic link, which is never followed"), a symbolic
// link or reparse point at the name, anything else that is not a regular
// file, and a file this user may not replace ("it belongs to another user
// ..."); such a thing is left as it was. Never blocks, and leaves no
// temporary file behind. The caller owns the handle.
std::FILE* OpenForWriting(const std::filesystem::path& path, std::string* why);

// What OpenForWriting would refuse at `path` before making anything, in its
// words: "" when it would go on to make the file. Makes nothing. A file this
// user may not replace shows only when the replacing is tried.
std::string RefusalAt(const std::filesystem::path& path);

// Appends `line` (one whole line, ending in a newline) to `path` in a single
// write, so that lines appended at once by other threads or programs never
// interleave with it; makes the file (mode 0644 on Linux) when there is none.
// When the file does not end in a newline (a line cut short), one goes
// before `line`, in the same write. Refuses, as OpenForWriting does, a link
// at the name and anything not a regular file, and on Linux a file of
// another user's. Returns "" once the whole line is written, else why.
// Blocks for one write to a local file (on Windows also while another
// program appends its line).
std::string AppendLine(const std::filesystem::path& path, std::string_view line);

// A name for the new file while it is made next to the one it replaces:
// hidden, of a fixed length whatever the name it stands for, and drawn at
// random so that nobody can plant something under it in advance.
std::string TemporaryFileName();

}  // namespace halvex
