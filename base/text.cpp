#include "base/text.h"

#include <cstdarg>
#include <cstdio>

namespace halvex {
namespace {

// The name a C literal gives `byte`, or nullptr.
const char* LiteralName(char byte) {
  // Consulted by Escaped only in kLiteral; in kLine, tab and newline already stand as themselves.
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

// For example '"' stays as itself in kLine and kLiteral, but becomes \x22 in kQuoted.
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

// The control byte a JSON short escape stands for, or 0.
char ShortEscapeByte(char letter) {
  // Returns 0 for '"', '\\', '/' and 'u', which SpelledOutEscapes then copies unchanged.
  switch (letter) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

}  // namespace

std::string FormatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  va_copy(measure, args);
  // The measuring pass reads a copy, because a va_list cannot be walked twice; the length it
  // returns leaves out the terminating zero.
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  // An empty result, or a format error (a negative length), gives an empty string.
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    // The size plus one lets vsnprintf write its terminating zero into the string's own terminator
    // slot.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  return text;
}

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
      // For example byte 0xFF gives "\xFF" in kLiteral and "\xff" in the other styles; CR gives
      // "\x0d" outside kLiteral.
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
      // Here byte >> 6 is 2 or 3, so the lead byte is 0xC2 or 0xC3; for example 0xE9 becomes 0xC3
      // 0xA9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string SpelledOutEscapes(std::string_view json, std::string_view kept) {
  std::string text;
  text.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    // A backslash that is the last byte has no letter after it and is copied as it is.
    if (json[i] != '\\' || i + 1 == json.size()) {
      text += json[i];
      continue;
    }
    char letter = json[++i];  // a backslash here always starts an escape
    if (char byte = ShortEscapeByte(letter); byte && kept.find(letter) == std::string_view::npos) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(byte));
      text += escape;
    } else {
      text += '\\';
      text += letter;
    }
  }
  return text;
}

}  // namespace halvex
