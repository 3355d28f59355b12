// The console's --json output: one JSON object per line, built field by field.
#pragma once

#include <string>
#include <string_view>

namespace halvex::console {

// `text` as a JSON string, quotes included. Bytes above 0x7F are read as
// Latin-1, so that whatever a unit answers gives valid JSON.
std::string JsonQuote(std::string_view text);

// A JSON object: {...fields in the order added}.
class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, long long value);
  // With three decimals: seconds to the millisecond.
  JsonObject& Real(std::string_view key, double value);
  JsonObject& Bool(std::string_view key, bool value);
  // `json` must be a complete JSON value; it is inserted as it is.
  JsonObject& Raw(std::string_view key, std::string_view json);
  std::string Object() const { return "{" + fields_ + "}"; }
  // The object and a newline.
  std::string Line() const { return Object() + "\n"; }

 private:
  std::string fields_;
};

// One event line: {"event":"<name>", ...fields in the order added}.
class JsonLine : public JsonObject {
 public:
  explicit JsonLine(std::string_view event) { Text("event", event); }
};

}  // namespace halvex::console
