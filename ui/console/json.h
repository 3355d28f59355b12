// The console's --json output: one JSON object per line, built field by field.
#pragma once

#include <string>
#include <string_view>

namespace halvex::console {

// `text` as a JSON string, quotes included. Bytes above 0x7F are read as
// Latin-1, so that whatever a unit answers gives valid JSON.
std::string JsonQuote(std::string_view text);

// One event line: {"event":"<name>", ...fields in the order added}.
class JsonLine {
 public:
  explicit JsonLine(std::string_view event);
  JsonLine& Text(std::string_view key, std::string_view value);
  JsonLine& Number(std::string_view key, long long value);
  JsonLine& Bool(std::string_view key, bool value);
  // `json` must be a complete JSON value; it is inserted as it is.
  JsonLine& Raw(std::string_view key, std::string_view json);
  // The object with its closing brace and a newline.
  std::string Line() const { return text_ + "}\n"; }

 private:
  std::string text_;
};

}  // namespace halvex::console
