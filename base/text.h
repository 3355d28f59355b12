// Text for people and files: printf into a string; and from bytes that may
// be anything, the one test of a printable byte, the one escaper with the few
// styles output uses, and the bytes as characters for a JSON writer.
#pragma once

#include <string>
#include <string_view>

namespace halvex {

// Formatted like printf, into a string of any length.
[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);

// True for a byte a terminal shows as itself: printable ASCII, blank
// included, and nothing it would act on.
constexpr bool IsPrintable(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

// How Escaped writes a byte that may not stand as itself.
enum class EscapeStyle {
  // A status or log line: newlines and tabs kept, every other byte that is
  // not printable as \xNN ("\x1b[2J" for ESC [ 2 J).
  kLine,
  // A reply quoted in a message: also '"' and '\\' as \xNN, so the quotes
  // around it stay the only ones.
  kQuoted,
  // A C string literal, as the simulator's options read it back: '\\', CR,
  // LF and tab by name, every other byte that is not printable as \xNN in
  // capitals ("Ok\r\n\x00\xFF").
  kLiteral,
};

// `bytes` with every byte that may not stand as itself in `style` escaped;
// plain text comes back unchanged.
std::string Escaped(std::string_view bytes, EscapeStyle style);

// `bytes` as UTF-8 text of one character per byte, the character of that
// number (Latin-1), for a JSON writer that shows each one outside printable
// ASCII as \u00XX: a unit's reply may hold any byte and is not UTF-8.
std::string BytesAsCharacters(std::string_view bytes);

// A compact JSON document (no backslash outside its strings) with each short
// escape of a control byte (\b \f \n \r \t) that `kept` does not hold
// spelled out as \u00XX, the way the unit's bytes have always been written.
std::string SpelledOutEscapes(std::string_view json, std::string_view kept);

}  // namespace halvex
