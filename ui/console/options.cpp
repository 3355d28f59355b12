#include "ui/console/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "images/images.h"
#include "ui/console/exit_codes.h"
#include "ui/console/json.h"

namespace halvex::console {
namespace {

constexpr uint32_t kSpeeds[] = {230400, 115200, 57600, 14400};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string VersionText() {
  char text[96];
  std::snprintf(text, sizeof text, "halvex-update %s, updater revision %06x", HALVEX_VERSION,
                static_cast<unsigned>(kUpdaterRevision));
  return text;
}

std::string Footer() {
  std::string text =
      "Ports: a device path (/dev/ttyUSB0, /dev/ttyS0, \\\\.\\COM3), or COM1 to COM16 as in\n"
      "the dialog (on Linux COM1 is /dev/ttyS0). --list-ports shows the ports present.\n"
      "\n"
      "The run writes its log to solvaro_update.log in the current directory.\n"
      "Ctrl-C once during a run warns; a second Ctrl-C stops it the way a failure does.\n"
      "\n"
      "Examples:\n"
      "  halvex-update --list-ports\n"
      "  halvex-update --port /dev/ttyUSB0\n"
      "  halvex-update --port COM3 --speed 230400 --method force\n"
      "  halvex-update --port /dev/ttyUSB0 --trace support-trace.txt\n"
      "  halvex-update --simulate                 # a unit with only its main firmware due\n"
      "  halvex-update --simulate fresh-unit --json\n"
      "\n"
      "Exit codes:\n";
  for (const ExitInfo& info : kExitCodes) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-4d %s\n", static_cast<int>(info.code), info.meaning);
    text += line;
  }
  return text;
}

// "COM1" to "COM16" (any case) name the dialog's ports, "\\.\COMn"; any other
// text is a device path. Returns an error text, or "" when `given` is usable.
std::string ResolvePort(const std::string& given, std::string* port) {
  if (given.empty()) return "--port: the port name is empty";
  std::string lower = Lower(given);
  if (lower.size() > 3 && lower.starts_with("com") &&
      std::isdigit(static_cast<unsigned char>(lower[3]))) {
    int number = 0;
    const char* end = lower.data() + lower.size();
    auto [stop, error] = std::from_chars(lower.data() + 3, end, number);
    if (error != std::errc() || stop != end || lower[3] == '0' || number < 1 || number > 16) {
      return "--port: " + given +
             " is not one of COM1 to COM16; give any other port by its device path";
    }
    *port = "\\\\.\\COM" + std::to_string(number);
    return "";
  }
  *port = given;
  return "";
}

}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options* options,
                                std::ostream& out, std::ostream& err) {
  CLI::App app("Updates the firmware of a Solvaro HalvexA video processor over a serial line.",
               "halvex-update");
  app.footer(Footer());
  app.set_version_flag("--version", VersionText(), "Show the version and the updater revision");

  std::string port, speed = std::to_string(options->speed), method = "auto";
  auto* port_option =
      app.add_option("--port", port, "The unit's serial port: a device path, or COM1 to COM16")
          ->option_text("PORT");
  app.add_option("--speed", speed, "Line speed in baud: 230400, 115200, 57600 or 14400")
      ->option_text("BAUD (default 115200)");
  app.add_option("--method", method, "auto: update what is due; force: write every image")
      ->option_text("auto|force (default auto)");
  auto* list_option = app.add_flag("--list-ports", options->list_ports,
                                   "List the serial ports present, with descriptions, and exit");
  app.add_option("--trace", options->trace_file,
                 "Write every byte in both directions, with its time, to FILE (for support)")
      ->option_text("FILE");
  app.add_flag("--json", options->json,
               "Print one JSON object per line for every status, progress and message box, "
               "then an \"end\" object with the outcome and the exit code");
  auto* simulate_option =
      app.add_option("--simulate", options->preset,
                     "Update a simulated unit served on a pseudo-terminal in this process, then "
                     "show its verdict (Linux). PRESET: current-unit (default), fresh-unit, "
                     "other-model")
          ->expected(0, 1)
          ->default_str(kDefaultPreset)
          ->option_text("[PRESET]");
  port_option->excludes(simulate_option);
  list_option->excludes(port_option)->excludes(simulate_option);

  std::string error;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return kExitSuccess;
  } catch (const CLI::Success&) {
    out << app.help();
    return kExitSuccess;
  } catch (const CLI::ParseError& parse_error) {
    error = parse_error.what();
  }

  options->simulate = simulate_option->count() > 0;
  if (error.empty()) {
    std::string speed_text = speed;
    uint32_t value = 0;
    auto [end, failed] =
        std::from_chars(speed_text.data(), speed_text.data() + speed_text.size(), value);
    bool known = failed == std::errc() && end == speed_text.data() + speed_text.size() &&
                 std::find(std::begin(kSpeeds), std::end(kSpeeds), value) != std::end(kSpeeds);
    if (known) {
      options->speed = value;
    } else {
      error = "--speed: " + speed +
              " is not a line speed of the unit; use 230400, 115200, 57600 or 14400";
    }
  }
  if (error.empty()) {
    std::string chosen = Lower(method);
    if (chosen == "auto" || chosen == "force") {
      options->method = chosen == "force" ? kMethodForce : kMethodAuto;
    } else {
      error = "--method: " + method + " is not a method; use auto or force";
    }
  }
  if (error.empty() && !options->list_ports && !options->simulate) {
    if (port_option->count() == 0) {
      error =
          "no port given: name the unit's port with --port PORT (--list-ports shows them), "
          "or try --simulate";
    } else {
      error = ResolvePort(port, &options->port);
      options->port_shown = port;
    }
  }
  if (error.empty()) return std::nullopt;

  err << "halvex-update: " << error << "\nRun halvex-update --help for the options.\n";
  // After a parse error CLI11 has stored no option: look for --json itself.
  if (std::find(argv + 1, argv + argc, std::string_view("--json")) != argv + argc) {
    out << JsonLine("error").Text("text", error).Line()
        << JsonLine("end")
               .Text("outcome", ExitName(kExitBadArguments))
               .Number("exit_code", kExitBadArguments)
               .Line();
  }
  return kExitBadArguments;
}

}  // namespace halvex::console
