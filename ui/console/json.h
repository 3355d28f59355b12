// The console's --json output: one JSON document per line, made with
// nlohmann-json. Objects keep their fields in the order they are set.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace halvex::console {

using Json = nlohmann::ordered_json;

// `bytes` as a JSON string. Bytes above 0x7F are read as Latin-1, so that
// whatever a unit answers gives valid JSON; JsonLine writes them as \u00XX.
Json JsonText(std::string_view bytes);

// {"event":`name`}: how every line of the output starts.
Json JsonEvent(std::string_view name);

// `value` on one line, then a newline: ASCII only, every control byte but
// \n, \r and \t written as \u00XX, as the console has always written them.
std::string JsonLine(const Json& value);

}  // namespace halvex::console
