#include "ui/console/json.h"

#include "base/text.h"

namespace halvex::console {

Json JsonText(std::string_view bytes) {
  return BytesAsCharacters(bytes);
}

Json JsonEvent(std::string_view name) {
  return {{"event", std::string(name)}};
}

std::string JsonLine(const Json& value) {
  // Every text goes through JsonText, so nothing is ever replaced; but a
  // text that did not must not end a run.
  const std::string dumped = value.dump(-1, ' ', true, Json::error_handler_t::replace);
  // The library writes 0x08 and 0x0C as \b and \f; the console always wrote
  // them as \u00XX, and \n, \r, \t by their short names.
  return SpelledOutEscapes(dumped, "nrt") + "\n";
}

}  // namespace halvex::console
