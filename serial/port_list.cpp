// The port list's order, the same on every platform.
#include "serial/port_list.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace halvex {
namespace {

// Orders "/dev/ttyS2" before "/dev/ttyS10": runs of digits compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b) {
  // Separate indices are needed because digit runs of unequal length may be the same number, as
  // "02" and "2", and each index skips its own run.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t i_end = a.find_first_not_of("0123456789", i);
      size_t j_end = b.find_first_not_of("0123456789", j);
      std::string_view x = std::string_view(a).substr(i, i_end - i);
      std::string_view y = std::string_view(b).substr(j, j_end - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      // With leading zeros stripped, a longer run is the larger number: "10" beats "2" on size
      // alone; runs of equal length fall to character order, which matches numeric order.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = i_end == std::string::npos ? a.size() : i_end;
      j = j_end == std::string::npos ? b.size() : j_end;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // Once one side ends, the shorter remainder is less: "ttyS" sorts before "ttyS1".
  return a.size() - i < b.size() - j;
}

}  // namespace

void OrderPorts(std::vector<PortInfo>& ports) {
  // Stable, so ports that compare equal keep the order they were found in.
  std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return NaturalLess(a.path, b.path);
  });
}

}  // namespace halvex
