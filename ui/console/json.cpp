#include "ui/console/json.h"

#include <cstdio>

namespace halvex::console {

std::string JsonQuote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (byte < 0x20 || byte > 0x7E) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

JsonLine::JsonLine(std::string_view event) : text_("{\"event\":" + JsonQuote(event)) {}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  return Raw(key, JsonQuote(value));
}

JsonLine& JsonLine::Number(std::string_view key, long long value) {
  return Raw(key, std::to_string(value));
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
  return Raw(key, value ? "true" : "false");
}

JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
  text_ += ',';
  text_ += JsonQuote(key);
  text_ += ':';
  text_ += json;
  return *this;
}

}  // namespace halvex::console
