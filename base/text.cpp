#include "base/text.h"

#include <cstdio>

namespace halvex {
namespace {

// The name a C literal gives `byte`, or nullptr.
const char* LiteralName(char byte) {
  switch (byte) {
    case '\\':
      return "\\\\";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

bool StandsAsItself(char c, EscapeStyle style) {
  auto byte = static_cast<unsigned char>(c);
  switch (style) {
    case EscapeStyle::kLine:
      return IsPrintable(byte) || c == '\n' || c == '\t';
    case EscapeStyle::kQuoted:
      return IsPrintable(byte) && c != '"' && c != '\\';
    case EscapeStyle::kLiteral:
      return IsPrintable(byte) && c != '\\';
  }
  return false;
}

}  // namespace

std::string Escaped(std::string_view bytes, EscapeStyle style) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    if (StandsAsItself(c, style)) {
      text += c;
    } else if (const char* name = LiteralName(c); style == EscapeStyle::kLiteral && name) {
      text += name;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, style == EscapeStyle::kLiteral ? "\\x%02X" : "\\x%02x",
                    static_cast<unsigned char>(c));
      text += escape;
    }
  }
  return text;
}

std::string BytesAsCharacters(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {  // two bytes of UTF-8: 110000xx 10xxxxxx
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace halvex
