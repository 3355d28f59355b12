#include "base/safe_file.h"

#include <cstdint>
#include <random>

namespace halvex {

std::string TemporaryFileName() {
  std::random_device source;  // one each time: runs on several threads make their files at once
  uint64_t bits = (uint64_t{source()} << 32) ^ source();
  char name[32];
  std::snprintf(name, sizeof name, ".halvex-%016llx.tmp", static_cast<unsigned long long>(bits));
  return name;
}

}  // namespace halvex
