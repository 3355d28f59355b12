/*
 * Formats the argument commands at a fixed width, keeping only the digits each field holds.
 */
#include "protocol/commands.h"

#include "base/text.h"

namespace halvex::cmd {
std::string SetAddress(uint32_t address) {
  // Keeps the low 24 bits: 0x1234567 gives "A234567".
  return FormatText("A%06X", address & 0xFFFFFF);
}
std::string SetSecondAddress(uint32_t address) {
  return FormatText("a%06X", address & 0xFFFFFF);
}
std::string SetLength(uint32_t length) {
  return FormatText("L%06X", length & 0xFFFFFF);
}
std::string SetSpeed(uint32_t baud) {
  // Decimal, kept to six digits: 115200 gives "B115200".
  return FormatText("B%06u", baud % 1000000);
}
std::string Erase(uint32_t first_sector) {
  uint32_t sector = first_sector & 0xFF;
  // Sector 3 gives "S7903fc": the complement is lowercase.
  return FormatText("S79%02X%02x", sector, sector ^ 0xFF);
}

}  // namespace halvex::cmd
