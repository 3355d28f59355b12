/*
 * Parses halvex-update's command line with CLI11 into Options, and gives help, version text and
 * refusals in the program's own words. ParseOptions declares every option and registers each
 * Pairing as a CLI11 excludes or needs rule. It then parses and runs its own checks in order: one
 * unit for --identify or --verify, a port unless listing, simulating or showing history, each port
 * resolved and distinct, then the test-image guard. Only the first error found is reported. It
 * goes to `err`, and with --json it also goes to `out` as refusal events. ParseOptions returns an
 * exit code when the program should end there, else nullopt. PortBaseName and TaggedFileName
 * derive the per-port names of logs and trace files.
 */
#include "ui/console/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "engine/displayable.h"
#include "engine/run_update.h"
#include "images/images.h"
#include "ui/common/choices.h"
#include "ui/console/exit_codes.h"

namespace halvex::console {
namespace {

// Goes through unsigned char, because std::tolower on a negative char value is undefined.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string VersionText() {
  // Snprintf stops at 95 characters, so a longer version line is cut short rather than
  // overflowing.
  char text[96];
  std::snprintf(text, sizeof text, "halvex-update %s, updater revision %06x", HALVEX_VERSION,
                static_cast<unsigned>(kUpdaterRevision));
  // The second line names the image set this build carries.
  return std::string(text) + "\nimages: " + ImageSetText(CarriedImageSet());
}

// Why a build with the stand-ins writes no unit on a port unless told so.
std::string TestImagesRefusal(const std::string& port) {
  // Names the port as the user gave it, so the suggested --allow-test-images applies to that exact
  // argument.
  return "this build carries test images, not the unit's firmware: a real HalvexA written with "
         "them does not start. To update a unit, build with its firmware (cmake "
         "-DHALVEX_IMAGE_DIR=FOLDER; see \"Building with the unit's firmware\" in README.md). "
         "If " +
         port + " serves a simulated unit, add --allow-test-images.";
}

std::string Footer() {
  std::string text =
      "Ports: a device path (/dev/ttyUSB0, /dev/ttyS0, \\\\.\\COM3), a name under /dev as\n"
      "--list-ports shows it (ttyUSB0, pts/3), or COM1 to COM16 as in the dialog (on Linux\n"
      "COM1 is /dev/ttyS0). --list-ports shows the ports present.\n"
      "\n"
      "Each run writes its log to solvaro_update.log in the current directory, and ends\n"
      "with a summary: the unit, what was written, the outcome and the log's full path.\n"
      "\n"
      "Several --port update several units at once, each on its own: its own log\n"
      "solvaro_update-NAME.log (NAME from the port's name: ttyUSB0, COM3, pts-3), its own\n"
      "--trace file (trace-NAME.txt for --trace trace.txt) and its own outcome; a\n"
      "summary ends the output, and the exit code is that of the first unit, in\n"
      "command-line order, that did not succeed. --simulate --units N does the same\n"
      "with N simulated units.\n"
      "\n"
      "Ctrl-C once during a run warns; a second Ctrl-C stops it the way a failure does.\n"
      "--identify and --verify change nothing, so the first Ctrl-C stops them.\n"
      "\n"
      "A build with test images instead of the unit's firmware (--version tells) writes to a\n"
      "port only with --allow-test-images, for a simulated unit: a real HalvexA would not start.\n"
      "\n"
      "--identify runs the update's first steps only: it reports the unit's identity, mode,\n"
      "FPGA and chip images, what Auto and Force would write and why, and how long each\n"
      "would take at each speed. It erases and writes nothing; the log is kept as for a run.\n"
      "\n"
      "--verify runs the same first steps, then reads the unit's checksum of each of the five\n"
      "images and compares it with this release's: it reports each image as matching, differing\n"
      "or giving no sum, and exits 0 only when all five match. It erases and writes nothing.\n"
      "\n"
      "--simulate serves a simulated HalvexA on a pseudo-terminal in this process, updates it\n"
      "in real time, then shows what it holds and whether it would boot. PRESET:\n"
      "  current-unit  (the default) current firmware and images: only section 0 is due\n"
      "  fresh-unit    blank, in its boot loader: everything is due\n"
      "  old-firmware, interrupted, other-model\n"
      "\n"
      "Each run of each unit appends one record to the service history: when, the port,\n"
      "the unit before (identity, chip versions, FPGA, mode), what was written, the outcome\n"
      "and exit code, and the log's path. Linux keeps it in ~/.local/share/halvex-updater/\n"
      "(or $XDG_DATA_HOME/halvex-updater/), Windows in %LOCALAPPDATA%\\HalvexUpdater\\, as\n"
      "history.jsonl; --history-file FILE keeps it elsewhere. --history shows it, oldest\n"
      "first; with --serial N one unit's records, with --json the records as kept.\n"
      "\n"
      "--json prints one object per line for every status, status line, progress label,\n"
      "progress position and message box, then "
      "{\"event\":\"end\",\"outcome\":...,\"exit_code\":...}.\n"
      "\n"
      "Examples:\n"
      "  halvex-update --list-ports\n"
      "  halvex-update --port /dev/ttyUSB0\n"
      "  halvex-update --port COM3 --speed 230K --method force\n"
      "  halvex-update --port /dev/ttyUSB0 --identify\n"
      "  halvex-update --port /dev/ttyUSB0 --verify\n"
      "  halvex-update --port /dev/ttyUSB0 --trace support-trace.txt\n"
      "  halvex-update --port ttyUSB0 --port ttyUSB1 --speed 230K\n"
      "  halvex-update --simulate                 # a unit with only its main firmware due\n"
      "  halvex-update --simulate fresh-unit --json\n"
      "  halvex-update --port pts/3 --allow-test-images   # a simulated unit (halvex-sim)\n"
      "  halvex-update --history --serial 4660           # one unit's service records\n"
      "\n"
      "Exit codes:\n";
  // The exit codes are appended from kExitCodes, one line each, with the number left-aligned in
  // four columns.
  for (const ExitInfo& info : kExitCodes) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-4d %s\n", static_cast<int>(info.code), info.meaning);
    text += line;
  }
  return text;
}

// "COM1" to "COM16" (any case) name the dialog's ports, "\\.\COMn"; any other
// text is a device path. Stores the port and returns "", or returns an error
// for the user and stores nothing.
std::string ResolvePort(const std::string& given, std::string* port) {
  // Checked first, since the relative-name test below reads given.front().
  if (given.empty()) return "--port: the port name is empty";
  std::string lower = Lower(given);
  // Any case of "com" followed by a digit takes the COM path; "COMX" or plain "COM" fall through
  // to a device path.
  if (lower.size() > 3 && lower.starts_with("com") &&
      std::isdigit(static_cast<unsigned char>(lower[3]))) {
    int number = 0;
    const char* end = lower.data() + lower.size();
    // The whole rest must parse as a number. "COM3x" fails on the end check and "COM03" on the
    // leading zero. "com17" is out of range. "com7" becomes \\.\COM7.
    auto [stop, error] = std::from_chars(lower.data() + 3, end, number);
    if (error != std::errc() || stop != end || lower[3] == '0' || number < 1 || number > 16) {
      return "--port: " + given +
             " is not one of COM1 to COM16; give any other port by its device path";
    }
    *port = "\\\\.\\COM" + std::to_string(number);
    return "";
  }
  // "ttyUSB0" and "pts/3" as --list-ports shows them: the devices under /dev.
  std::error_code error;
  // A name with no leading '/' or '.' and no backslash is relative. It gets "/dev/" only when
  // nothing by that name exists in the current directory, so "ttyUSB0" becomes "/dev/ttyUSB0".
  const bool relative =
      given.front() != '/' && given.front() != '.' && given.find('\\') == std::string::npos;
  *port = relative && !std::filesystem::exists(given, error) ? "/dev/" + given : given;
  return "";
}

// Two ports that are the same device (a symbolic link and its target, or the
// same COM name twice) would be two runs on one line; two whose files would
// share a name would write over each other's log.
std::string CheckDistinct(const std::vector<std::string>& ports,
                          const std::vector<std::string>& shown) {
  // Devices are compared by their lowercased canonical path, falling back to the text as given
  // when canonicalization fails. File clashes are compared by their lowercased base name.
  std::vector<std::string> devices, tags;
  for (const std::string& port : ports) {
    std::error_code error;
    std::filesystem::path device = std::filesystem::weakly_canonical(port, error);
    devices.push_back(Lower(error ? port : device.string()));
    tags.push_back(Lower(PortBaseName(port)));
  }
  // Pairs are checked with j before i, so a message names the earlier port first; the first clash
  // found is returned.
  for (size_t i = 0; i < ports.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (devices[i] == devices[j]) {
        return "--port: " + shown[j] + " and " + shown[i] +
               " name the same device; give each unit's port once";
      }
      if (tags[i] == tags[j]) {
        return "--port: " + shown[j] + " and " + shown[i] + " would share the log file " +
               TaggedFileName(kLogName, PortBaseName(ports[i]));
      }
    }
  }
  return "";
}

// CLI11's `check`, refusing in the words users have always read: the value,
// then `words` (CLI11 puts the option's name before them).
CLI::Validator InOurWords(CLI::Validator check, std::string words) {
  // CheckedTransformer rewrites `value` in place, for example "230K" to its baud, so the original
  // text is kept for the message. An empty result means the check passed.
  return CLI::Validator(
      [check = std::move(check), words = std::move(words)](std::string& value) {
        const std::string given = value;
        return check(value).empty() ? std::string() : given + words;
      },
      "");
}

// The dialog's speed labels ("230K") and the baud rates they stand for.
std::vector<std::pair<std::string, std::string>> SpeedNames() {
  // Kept parallel to kLineSpeeds, indexed by the same position; kLineSpeeds must not list more
  // speeds than there are labels here.
  const char* const labels[] = {"230K", "115K", "57.6K", "14.4K"};
  std::vector<std::pair<std::string, std::string>> names;
  // CheckedTransformer accepts either a label or the baud it maps to, so "115K" and "115200" both
  // pass.
  for (size_t i = 0; i < kLineSpeeds.size(); ++i) {
    names.emplace_back(labels[i], std::to_string(kLineSpeeds[i]));
  }
  return names;
}

// The help shows each option's value as named, never CLI11's lists of what an
// option excludes or needs: the refusals say those.
class HelpFormatter final : public CLI::Formatter {
 public:
  // An option with no option text shows its name alone, with no trailing space.
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text().empty() ? "" : " " + option->get_option_text();
  }
};

// Two options that CLI11 refuses together, or the first without the
// second, and what users have always read then.
struct Pairing {
  // kExcludes: the two must not both be given. kNeeds: the first requires the second.
  enum Rule { kExcludes, kNeeds };
  CLI::Option* option;
  Rule rule;
  CLI::Option* other;
  // Several pairings share one message, so every pair it covers is refused in the same words.
  const char* words;
};

// What a refusal of CLI11's for a pairing says: the words of the first
// pairing the command line breaks.
std::string InOurWords(std::span<const Pairing> pairings, const CLI::ParseError& refusal) {
  // The rule is broken when the first option is given and the other's presence matches kExcludes.
  // Both given breaks kExcludes; only the first given breaks kNeeds.
  for (const Pairing& pairing : pairings) {
    bool given = pairing.option->count() > 0, other_given = pairing.other->count() > 0;
    if (given && other_given == (pairing.rule == Pairing::kExcludes)) return pairing.words;
  }
  // If no pairing matches, CLI11's own message stands.
  return refusal.what();
}

}  // namespace

const char* RunKind(const Options& options) {
  // --identify is tested first; the pairings keep it and --verify from both being set.
  return options.identify ? "identify" : options.verify ? "verify" : "update";
}

std::string PortBaseName(const std::string& port) {
  size_t slash = port.find_last_of("/\\");
  // With no separator, the port is its own base name.
  if (slash == std::string::npos) return port;
  std::string base = port.substr(slash + 1);
  // A pty's number alone says little: "pts-3" for /dev/pts/3.
  const bool number = !base.empty() && base.find_first_not_of("0123456789") == std::string::npos;
  size_t parent = slash == 0 ? std::string::npos : port.find_last_of("/\\", slash - 1);
  // A lone leading separator, as in "/3", has no parent, so the digits stand alone. A trailing
  // separator leaves an empty base.
  if (number && slash > 0) {
    const size_t from = parent == std::string::npos ? 0 : parent + 1;
    return port.substr(from, slash - from) + "-" + base;
  }
  return base;
}

std::string TaggedFileName(const std::string& file, const std::string& tag) {
  size_t dot = file.find_last_of('.');
  size_t slash = file.find_last_of("/\\");
  // The tag goes after the whole name when there is no dot, the dot leads the name, or the dot
  // lies in a directory part or right after the last separator. For example ".log" gives ".log-x"
  // and "dir.d/trace" gives "dir.d/trace-x".
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2)) {
    return file + "-" + tag;
  }
  // Otherwise the tag goes before the extension: "trace.txt" with "ttyUSB0" gives
  // "trace-ttyUSB0.txt".
  return file.substr(0, dot) + "-" + tag + file.substr(dot);
}

std::optional<int> ParseOptions(int argc, const char* const* argv, Options* options,
                                std::ostream& out, std::ostream& err) {
  CLI::App app("Updates the firmware of a Solvaro HalvexA video processor over a serial line.",
               "halvex-update");
  app.footer(Footer());
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", VersionText(), "Show the version and the updater revision");

  // Ports are collected as typed; they are resolved after parsing, into options->ports.
  std::vector<std::string> ports;
  // Parsed as text and mapped to a Method after parsing; "auto" unless given.
  std::string method = "auto";
  auto* port_option =
      app.add_option("--port", ports,
                     "The unit's serial port: a device path, or COM1 to COM16; once per unit "
                     "to update several at once")
          ->option_text("PORT")
          ->allow_extra_args(false);
  app.add_option("--speed", options->speed,
                 "230K, 115K (the default), 57.6K or 14.4K as in the dialog, or in baud: "
                 "230400, 115200, 57600 or 14400")
      ->option_text("SPEED")
      ->transform(InOurWords(CLI::CheckedTransformer(SpeedNames(), CLI::ignore_case),
                             " is not a line speed of the unit; use 230K, 115K, 57.6K or 14.4K "
                             "(230400, 115200, 57600 or 14400 baud)"));
  app.add_option("--method", method, "auto (the default): what is due; force: every image")
      ->option_text("METHOD")
      ->transform(InOurWords(CLI::IsMember({"auto", "force"}, CLI::ignore_case),
                             " is not a method; use auto or force"));
  auto* list_option =
      app.add_flag("--list-ports", options->list_ports, "List the serial ports present, and exit");
  app.add_option("--trace", options->trace_file, "Write every byte on the line to FILE")
      ->option_text("FILE");
  auto* identify_option =
      app.add_flag("--identify", options->identify,
                   "Report the unit, what an update would write and how long it would take; "
                   "change nothing");
  auto* verify_option = app.add_flag(
      "--verify", options->verify,
      "Check that the unit holds this release, by each image's checksum; change nothing");
  app.add_flag("--json", options->json, "One JSON object per line, for scripts");
  // Accepts zero or one value, so a bare --simulate gets kDefaultPreset.
  auto* simulate_option =
      app.add_option("--simulate", options->preset, "Update a simulated unit (Linux)")
          ->expected(0, 1)
          ->default_str(kDefaultPreset)
          ->option_text("[PRESET]");
  auto* units_option =
      app.add_option("--units", options->units, "With --simulate: update N simulated units at once")
          ->option_text("N")
          ->check(CLI::Range(1, 64));
  app.add_flag("--allow-test-images", options->allow_test_images,
               "The port serves a simulated unit: write this build's test images to it");
  app.add_option("--history-file", options->history_file,
                 "Keep the service history in FILE instead of its usual place")
      ->option_text("FILE");
  auto* history_option =
      app.add_flag("--history", options->history, "Show the service history, and exit");
  auto* serial_option =
      app.add_option("--serial", options->serial, "With --history: only the unit with serial N")
          ->option_text("N");
  app.add_flag("--pace-pty", options->pace_pty,
               "A pseudo-terminal's writes last as long as on a serial line at --speed (for a "
               "simulated unit that paces its line, halvex-sim --pace-line)");

  const Pairing pairings[] = {
      {list_option, Pairing::kExcludes, port_option,
       "--list-ports takes neither --port nor --simulate"},
      {list_option, Pairing::kExcludes, simulate_option,
       "--list-ports takes neither --port nor --simulate"},
      {units_option, Pairing::kNeeds, simulate_option,
       "--units takes --simulate: name real units with one --port each"},
      {list_option, Pairing::kExcludes, identify_option,
       "--list-ports and --identify exclude each other"},
      {list_option, Pairing::kExcludes, verify_option,
       "--list-ports and --verify exclude each other"},
      {identify_option, Pairing::kExcludes, verify_option,
       "--identify and --verify exclude each other"},
      {port_option, Pairing::kExcludes, simulate_option,
       "--port and --simulate exclude each other: update a real unit or a simulated one"},
      {serial_option, Pairing::kNeeds, history_option, "--serial takes --history"},
      {history_option, Pairing::kExcludes, port_option,
       "--history only shows the history: it takes no --port, --simulate or --list-ports"},
      {history_option, Pairing::kExcludes, simulate_option,
       "--history only shows the history: it takes no --port, --simulate or --list-ports"},
      {history_option, Pairing::kExcludes, list_option,
       "--history only shows the history: it takes no --port, --simulate or --list-ports"},
      {history_option, Pairing::kExcludes, identify_option,
       "--history excludes --identify and --verify"},
      {history_option, Pairing::kExcludes, verify_option,
       "--history excludes --identify and --verify"},
  };
  // Every pairing is registered with CLI11, and the same table later turns CLI11's refusal into
  // our words.
  for (const Pairing& pairing : pairings) {
    if (pairing.rule == Pairing::kNeeds) {
      pairing.option->needs(pairing.other);
    } else {
      pairing.option->excludes(pairing.other);
    }
  }

  std::string error;
  try {
    // In CLI11, CallForVersion derives from Success and ExcludesError and RequiresError derive
    // from ParseError, so each must be caught before its base class.
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    // Help and --version end the program with success, before any further check.
    return kExitSuccess;
  } catch (const CLI::Success&) {
    out << app.help();
    return kExitSuccess;
  } catch (const CLI::ExcludesError& refusal) {
    error = InOurWords(pairings, refusal);
  } catch (const CLI::RequiresError& refusal) {
    error = InOurWords(pairings, refusal);
  } catch (const CLI::ParseError& parse_error) {
    error = parse_error.what();
  }

  // Taken from the option's count, since a bare --simulate leaves no value to test.
  options->simulate = simulate_option->count() > 0;
  // Any text other than exactly "force" becomes Auto.
  options->method = method == "force" ? kMethodForce : kMethodAuto;
  bool port_given = port_option->count() > 0;
  // One unit only, whether several ports or several simulated units were asked for.
  if (error.empty() && (options->identify || options->verify) &&
      (ports.size() > 1 || options->units > 1)) {
    error = std::string(options->identify ? "--identify" : "--verify") +
            " takes one unit: one --port, or --simulate without --units";
  }
  // A port is needed only when not listing ports, simulating or showing history.
  if (error.empty() && !options->list_ports && !options->simulate && !options->history) {
    if (!port_given) {
      error =
          "no port given: name the unit's port with --port PORT (--list-ports shows them), "
          "or try --simulate";
    } else {
      // Every port gets an entry, an empty one after a failure, so options->ports stays parallel
      // to ports_shown; only the first error is kept.
      for (const std::string& given : ports) {
        std::string resolved;
        if (error.empty()) error = ResolvePort(given, &resolved);
        options->ports.push_back(resolved);
      }
      options->ports_shown = ports;
      // Ports are checked for distinctness only when all of them resolved.
      if (error.empty()) error = CheckDistinct(options->ports, options->ports_shown);
    }
  }
  // --identify and --verify write nothing, so they need no word from the user.
  if (error.empty() && port_given && !options->allow_test_images && !options->identify &&
      !options->verify && CarriedImageSet() == ImageSet::kStandIns) {
    // Names the first port, as given.
    error = TestImagesRefusal(ports.front());
  }
  if (error.empty()) return std::nullopt;

  // Displayable makes the error safe to print, since it can quote what the user typed.
  err << "halvex-update: " << Displayable(error) << "\nRun halvex-update --help for the options.\n";
  // After a parse error CLI11 has stored no option: look for --json itself.
  if (std::find(argv + 1, argv + argc, std::string_view("--json")) != argv + argc) {
    out << RefusalEvents(error, kExitBadArguments);
  }
  // Every refusal that reaches this point exits with kExitBadArguments.
  return kExitBadArguments;
}

}  // namespace halvex::console
