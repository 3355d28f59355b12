#include "ui/console/json.h"

namespace halvex::console {

Json JsonText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // U+0080 to U+00FF in UTF-8.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

Json JsonEvent(std::string_view name) {
  return {{"event", std::string(name)}};
}

std::string JsonLine(const Json& value) {
  // Every text goes through JsonText, so nothing is ever replaced; but a
  // text that did not must not end a run.
  const std::string dumped = value.dump(-1, ' ', true, Json::error_handler_t::replace);
  // The library writes 0x08 and 0x0C as \b and \f. Outside strings a compact
  // document has no backslash, so each one met here starts an escape.
  std::string line;
  line.reserve(dumped.size() + 1);
  for (size_t i = 0; i < dumped.size(); ++i) {
    if (dumped[i] != '\\' || i + 1 == dumped.size()) {
      line += dumped[i];
      continue;
    }
    const char escaped = dumped[++i];
    if (escaped == 'b') {
      line += "\\u0008";
    } else if (escaped == 'f') {
      line += "\\u000c";
    } else {
      line += '\\';
      line += escaped;
    }
  }
  return line + "\n";
}

}  // namespace halvex::console
