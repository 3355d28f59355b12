/*
 * Writes and reads the support trace's lines. The writers give a tracer the pieces of a line:
 * HeaderLine, the time from EntryTime, and the body from BytesText or DataText. ParseTrace splits
 * text into lines. It sends a first line that starts with the header mark to ParseHeader, and
 * every other line that is neither blank nor a comment to ParseEntry. ParseEntry reads the time,
 * then sorts the rest by its first word or direction mark. The writers and readers share the
 * header start, the field separator and the hexadecimal column's width, so a change on one side
 * only breaks reading back.
 */
#include "base/trace_format.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace halvex::trace {
namespace {

constexpr std::string_view kHeaderStart = "# halvex-trace ";
constexpr std::string_view kFieldSeparator = "; ";
// The hexadecimal column of a bytes entry: three characters a byte, and one
// blank more before the text.
constexpr size_t kHexColumn = kBytesPerEntry * 3 + 1;

// substr clamps at the end, so a text shorter than `start` compares unequal.
bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number* value, int base = 10) {
  // from_chars takes no sign, no blank and no "0x" prefix, and it must consume the whole text; an
  // out-of-range value fails.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "SSS.UUUUUU" (leading blanks allowed) into microseconds; the rest after the
// blank that follows it into `rest`.
bool ParseTime(std::string_view line, uint64_t* us, std::string_view* rest) {
  // Traced: "     1.036802 < 4f" gives time "1.036802". The point is at 1, and 8 - 1 = 7 demands
  // exactly six decimals, so 1 s plus 036802 gives 1036802 µs.
  size_t start = line.find_first_not_of(' ');
  size_t blank = line.find(' ', start);
  if (start == std::string_view::npos || blank == std::string_view::npos) return false;
  std::string_view time = line.substr(start, blank - start);
  size_t point = time.find('.');
  uint64_t seconds = 0, micros = 0;
  if (point == std::string_view::npos || time.size() - point != 7 ||
      !ParseNumber(time.substr(0, point), &seconds) ||
      !ParseNumber(time.substr(point + 1), &micros)) {
    return false;
  }
  *us = seconds * 1'000'000 + micros;
  *rest = line.substr(blank + 1);
  return true;
}

// The bytes of a '>' or '<' entry's hexadecimal column; false when it holds none.
bool ParseHexColumn(std::string_view column, std::string* bytes) {
  bytes->clear();
  // Steps three characters a byte and stops at the first pair that is not hexadecimal, at a pair
  // not followed by a blank, or after 16 bytes. For example "4f 6b" followed by blanks yields 0x4f
  // 0x6b.
  for (size_t pos = 0; pos + 1 < column.size() && bytes->size() < kBytesPerEntry; pos += 3) {
    int high = HexValue(column[pos]), low = HexValue(column[pos + 1]);
    if (high < 0 || low < 0 || (pos + 2 < column.size() && column[pos + 2] != ' ')) break;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return !bytes->empty();
}

// "data N bytes, sum 0xS".
bool ParseData(std::string_view text, Entry* entry) {
  // For example "data 4096 bytes, sum 0x0007a3f1" gives length 4096 and sum 0x7a3f1.
  constexpr std::string_view kStart = "data ", kMiddle = " bytes, sum 0x";
  if (!StartsWith(text, kStart)) return false;
  size_t middle = text.find(kMiddle);
  return middle != std::string_view::npos &&
         ParseNumber(text.substr(kStart.size(), middle - kStart.size()), &entry->length) &&
         ParseNumber(text.substr(middle + kMiddle.size()), &entry->sum, 16);
}

bool ParseEntry(std::string_view line, Entry* entry) {
  std::string_view rest;
  if (!ParseTime(line, &entry->at_us, &rest)) return false;
  entry->text = std::string(rest);
  // Any " failed: " in the rest marks the failed kind; the text keeps what follows "open ".
  if (StartsWith(rest, "open ")) {
    entry->kind =
        rest.find(" failed: ") == std::string_view::npos ? Entry::kOpen : Entry::kOpenFailed;
    entry->text = std::string(rest.substr(5));
    return true;
  }
  if (StartsWith(rest, "line ")) {
    entry->kind = Entry::kLine;
    std::string_view speed = rest.substr(5);
    // Only the number before the first blank is read, such as 9600 from "9600 baud, 8 data bits,
    // ...".
    return ParseNumber(speed.substr(0, speed.find(' ')), &entry->baud);
  }
  if (rest == "close") {
    entry->kind = Entry::kClose;
    return true;
  }
  if (StartsWith(rest, "outcome ")) {
    entry->kind = Entry::kOutcome;
    entry->text = std::string(rest.substr(8));
    return true;
  }
  // Every other entry must begin with '>' or '<' and a blank.
  if (rest.size() < 2 || (rest[0] != '>' && rest[0] != '<') || rest[1] != ' ') return false;
  std::string_view body = rest.substr(2);
  if (rest[0] == '>' && ParseData(body, entry)) {
    entry->kind = Entry::kSentData;
  } else if (ParseHexColumn(body.substr(0, kHexColumn), &entry->bytes)) {
    entry->kind = rest[0] == '>' ? Entry::kSent : Entry::kReceived;
  } else {
    // A direction line whose column holds no bytes, such as "> short write: ...", is kept as a
    // note with its whole text rather than refused.
    entry->kind = Entry::kNote;
  }
  return true;
}

// "; key value" fields after the version.
void ParseHeaderFields(std::string_view fields, Header* header) {
  // A field with no blank, or with an unknown key, is skipped; a repeated key keeps its last
  // value.
  while (!fields.empty()) {
    size_t end = fields.find(kFieldSeparator);
    std::string_view field = fields.substr(0, end);
    // The last field has no separator after it.
    fields = end == std::string_view::npos ? "" : fields.substr(end + kFieldSeparator.size());
    size_t blank = field.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view key = field.substr(0, blank);
    std::string value(field.substr(blank + 1));
    if (key == "updater") header->updater = value;
    if (key == "revision") header->revision = value;
    if (key == "images") header->images = value;
    if (key == "port") header->port = value;
    if (key == "speed") ParseNumber(std::string_view(value), &header->speed);
    if (key == "method") header->method = value;
    if (key == "run") header->run = value;
    if (key == "started") header->started = value;
    if (key == "clock") header->clock = value;
    if (key == "unit") header->unit = value;
  }
}

bool ParseHeader(std::string_view line, Header* header) {
  // Any version number is accepted, not only kFormatVersion; a header without fields ("#
  // halvex-trace 2") leaves every other field at its default.
  std::string_view after = line.substr(kHeaderStart.size());
  size_t end = after.find(kFieldSeparator);
  if (!ParseNumber(after.substr(0, end), &header->version)) return false;
  if (end != std::string_view::npos) {
    ParseHeaderFields(after.substr(end + kFieldSeparator.size()), header);
  }
  return true;
}

}  // namespace

std::string HeaderLine(const Header& h) {
  // The version written is always kFormatVersion, whatever h.version holds.
  std::string line = std::string(kHeaderStart) + std::to_string(kFormatVersion);
  auto field = [&line](const char* key, const std::string& value) {
    // An empty value, or a speed of 0, is left out, so reading it back keeps the Header default.
    if (!value.empty()) line += std::string(kFieldSeparator) + key + " " + value;
  };
  field("updater", h.updater);
  field("revision", h.revision);
  field("images", h.images);
  field("port", h.port);
  field("speed", h.speed ? std::to_string(h.speed) : "");
  field("method", h.method);
  field("run", h.run);
  field("started", h.started);
  field("clock", h.clock);
  field("unit", h.unit);
  return line + "\n";
}

bool ParseTrace(std::string_view text, Trace* trace, std::string* error) {
  *trace = Trace{};
  uint32_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    // Every line is counted, skipped ones included, so line_number and the error's number match
    // the file.
    ++number;
    // Accepts CRLF line ends as well as LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1 && StartsWith(line, kHeaderStart)) {
      if (ParseHeader(line, &trace->header)) continue;
      *error = FormatText("line 1: a header of no known format: %s",
                          Escaped(line, EscapeStyle::kQuoted).c_str());
      return false;
    }
    // The front() call is reached only for a nonblank line, so it never reads an empty one.
    if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#') continue;
    Entry entry;
    entry.line_number = number;
    if (!ParseEntry(line, &entry)) {
      *error = FormatText("line %u: not a trace entry: %s", static_cast<unsigned>(number),
                          Escaped(line, EscapeStyle::kQuoted).c_str());
      return false;
    }
    trace->entries.push_back(std::move(entry));
  }
  return true;
}

bool ReadTraceFile(const std::string& path, Trace* trace, std::string* error) {
  // Binary mode keeps CR bytes as they are, and ParseTrace strips them itself.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) {
    *error = "cannot read " + path;
    return false;
  }
  if (ParseTrace(text.str(), trace, error)) return true;
  *error = path + ": " + *error;
  return false;
}

std::string EntryTime(uint64_t us) {
  // For example 51000000 gives "    51.000000 "; %6llu right-aligns the seconds in six columns.
  return FormatText("%6llu.%06llu ", static_cast<unsigned long long>(us / 1000000),
                    static_cast<unsigned long long>(us % 1000000));
}

std::string BytesText(char direction, const uint8_t* data, uint32_t n) {
  std::string hex, text;
  // Bytes past kBytesPerEntry are not shown.
  for (uint32_t i = 0; i < n && i < kBytesPerEntry; ++i) {
    hex += FormatText("%02x ", data[i]);
    // An unprintable byte is shown as '.', so only the hexadecimal column is read back.
    text += IsPrintable(data[i]) ? static_cast<char>(data[i]) : '.';
  }
  // For example two bytes give "4f 6b ", six characters padded with blanks to 49.
  hex.resize(kHexColumn, ' ');  // two blanks before the text
  return std::string(1, direction) + " " + hex + text;
}

std::string DataText(uint32_t length, uint32_t sum) {
  // Writes the sum as eight lowercase hexadecimal digits, which ParseData reads in base 16.
  return FormatText("> data %u bytes, sum 0x%08x", static_cast<unsigned>(length),
                    static_cast<unsigned>(sum));
}

uint32_t SumOf(const uint8_t* data, uint32_t n) {
  uint32_t sum = 0;
  // Wraps modulo 2^32. For example 4096 bytes of 0xFF sum to 0xFF000.
  for (uint32_t i = 0; i < n; ++i) sum += data[i];
  return sum;
}

}  // namespace halvex::trace
