#include "protocol/commands.h"

#include <cstdio>

namespace halvex::cmd {
namespace {

std::string Format(const char* format, uint32_t a, uint32_t b = 0) {
  char text[16];
  int n = std::snprintf(text, sizeof text, format, a, b);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

std::string SetAddress(uint32_t address) { return Format("A%06X", address & 0xFFFFFF); }
std::string SetSecondAddress(uint32_t address) { return Format("a%06X", address & 0xFFFFFF); }
std::string SetLength(uint32_t length) { return Format("L%06X", length & 0xFFFFFF); }
std::string SetSpeed(uint32_t baud) { return Format("B%06u", baud % 1000000); }
std::string Erase(uint32_t first_sector) {
  uint32_t sector = first_sector & 0xFF;
  return Format("S79%02X%02x", sector, sector ^ 0xFF);
}

}  // namespace halvex::cmd
