// The termios2 calls of the pty server, kept in one file because
// <asm/termbits.h> (any line speed, 14400 included) clashes with <termios.h>.
#pragma once

#include <cstdint>
#include <memory>

struct termios2;

namespace halvex::sim {

// The line speed a tty's settings hold, 0 when they cannot be read. On a pty
// master these are its slave's settings: the speed the updater chose.
uint32_t TtySpeed(int fd);

// Makes the tty raw (8 data bits, no parity, one stop bit, no flow control,
// no echo) at `baud`, once its pending output has gone out. False on failure.
bool SetTtyRaw(int fd, uint32_t baud);

// A tty's settings as they were when this was made, given back to it when
// this ends; the fd must stay open until then. Holds nothing (and gives
// nothing back) when they cannot be read.
class SavedTtySettings {
 public:
  explicit SavedTtySettings(int fd);
  ~SavedTtySettings();
  SavedTtySettings(const SavedTtySettings&) = delete;
  SavedTtySettings& operator=(const SavedTtySettings&) = delete;

  bool saved() const { return settings_ != nullptr; }

 private:
  int fd_;
  std::unique_ptr<termios2> settings_;
};

}  // namespace halvex::sim
