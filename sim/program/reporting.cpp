/*
 * Builds the text printed after serving. One unit gets its report alone, as text or JSON. Several
 * units each get a heading naming the port and whether the run ended, or one JSON line pairing
 * port and report.
 */
#include "sim/program/reporting.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace halvex::sim {

std::string ServedReports(const Servers& servers, bool json) {
  std::string text;
  for (const auto& server : servers) {
    OracleReport report = server->Report();
    if (servers.size() == 1) {
      text += json ? report.Json() + "\n" : report.Text();
    } else if (json) {
      nlohmann::ordered_json line = {{"port", BytesAsCharacters(server->port_name())},
                                     {"report", JsonOf(report)}};
      text += SpelledOutEscapes(line.dump(-1, ' ', true), "") + "\n";
    } else {
      text += "\nunit on " + server->port_name() +
              (server->run_ended() ? "" : " (its run did not end)") + ":\n" + report.Text();
    }
  }
  return text;
}

}  // namespace halvex::sim
