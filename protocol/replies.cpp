/*
 * Reads the unit's replies with two cursor helpers, TakeHex and TakeChar, which consume from the
 * front of a string_view passed by reference and leave it as it was when they fail. ParseIdentity
 * walks a table of digit limits and member pointers, ParseChecksum strips a fixed prefix, and
 * ParseChipVersion reads a fixed count of characters as decimal digits.
 */
#include "protocol/replies.h"

namespace halvex {
namespace {

constexpr size_t kRevisionDigits = 6;
constexpr size_t kDeviceIdDigits = 2;
constexpr size_t kSerialDigits = 4;
constexpr size_t kChecksumDigits = 8;
constexpr size_t kChipVersionChars = 8;
constexpr std::string_view kChecksumPrefix = "CS=";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes one to `max_digits` hexadecimal digits from the front of `text`.
std::optional<uint32_t> TakeHex(std::string_view& text, size_t max_digits) {
  uint32_t value = 0;
  size_t taken = 0;
  // Stops at max_digits, at the end or at a non-digit: "1A2.x" with six allowed gives 0x1A2 = 418
  // and leaves ".x". At most eight digits fill 32 bits, so value cannot overflow.
  while (taken < max_digits && taken < text.size() && HexDigit(text[taken]) >= 0) {
    value = value * 16 + static_cast<uint32_t>(HexDigit(text[taken]));
    ++taken;
  }
  if (taken == 0) return std::nullopt;
  text.remove_prefix(taken);
  return value;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

Identity ParseIdentity(std::string_view reply) {
  struct Field {
    size_t max_digits;
    uint32_t Identity::*value;
  };
  static constexpr Field kFields[] = {{kRevisionDigits, &Identity::revision},
                                      {kDeviceIdDigits, &Identity::device_id},
                                      {kSerialDigits, &Identity::serial}};
  Identity identity;
  for (const Field& field : kFields) {
    // A point is needed only between fields: "123456.0A.00FF" fills all three, while "1234567.0A"
    // stops after the revision because the seventh digit is not a point, so fields is 1.
    if (identity.fields > 0 && !TakeChar(reply, '.')) break;
    std::optional<uint32_t> value = TakeHex(reply, field.max_digits);
    if (!value) break;
    identity.*field.value = *value;
    ++identity.fields;
  }
  return identity;
}

std::optional<uint32_t> ParseChecksum(std::string_view reply) {
  if (!reply.starts_with(kChecksumPrefix)) return std::nullopt;
  reply.remove_prefix(kChecksumPrefix.size());
  // Bytes after the eighth digit are ignored: "CS=00ff1234x" gives 0x00FF1234.
  return TakeHex(reply, kChecksumDigits);
}

ChipVersion ParseChipVersion(std::string_view reply) {
  ChipVersion version;
  uint32_t value = 0;
  size_t used = reply.size() < kChipVersionChars ? reply.size() : kChipVersionChars;
  for (size_t i = 0; i < used; ++i) {
    value = value * 10 + static_cast<uint32_t>(static_cast<unsigned char>(reply[i]) - '0');
  }
  version.value = static_cast<int32_t>(value);
  version.complete = used == kChipVersionChars;
  return version;
}

}  // namespace halvex
