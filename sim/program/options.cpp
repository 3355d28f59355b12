/*
 * Builds halvex-sim's command line with CLI11 and checks what no single option can check alone.
 * Unit, flash, pace and fault options do not write a field: each pushes a closure onto the
 * options' settings list, so they are applied later, in command-line order, over whatever preset
 * is chosen. Serving and replay options write their fields directly. Each option's check rejects
 * bad text before its function runs, so the functions parse again and ignore failure. ConfigOf
 * builds one unit by parsing that unit's --unit strings with a fresh app, then applying the
 * preset, the common settings and the unit's own settings in that order.
 */
#include "sim/program/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "sim/program/help.h"

namespace halvex::sim {
namespace {

// True only when ParseUnsigned accepts the text in base 16 and the value is at most `max`; e.g.
// "FFFF" with max 0xFFFF passes, "10000" fails on the bound.
bool ParseHexUpTo(const std::string& text, uint32_t max, uint32_t* value) {
  return ParseUnsigned(text, 16, value) && *value <= max;
}

// Decimal digits only (no sign, blank, "0x" or exponent), from 0 to `max`.
bool ParseDecimalUpTo(std::string_view text, uint64_t max, uint64_t* value) {
  // from_chars stops at the first non-digit, so `end` must reach the text's end for "12a" to fail;
  // a value past uint64_t gives result_out_of_range and fails rather than clamping. The empty test
  // comes before front(), which an empty view must not be asked for.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && text.front() != '-' && text.front() != '+' && error == std::errc() &&
         end == text.data() + text.size() && *value <= max;
}

// Every number option is checked as text before CLI11 converts it, which
// would take "0x10", " 5" or "-1" and clamp what overflows.
CLI::Validator DecimalUpTo(uint64_t max) {
  // The lambda only judges the text and leaves it as it is; "N" is the name the help shows for the
  // value.
  return CLI::Validator(
      [max](std::string& text) -> std::string {
        uint64_t value = 0;
        return ParseDecimalUpTo(text, max, &value)
                   ? ""
                   : "not a decimal number from 0 to " + std::to_string(max);
      },
      "N");
}

// --units: as many as a service bench has adapters, and then some.
constexpr uint32_t kMaxUnits = 64;

// --unsolicited MS:TEXT: at most a day after the start.
constexpr uint64_t kUnsolicitedMaxMs = 86'400'000;

// Splits at the first colon, so TEXT may hold colons: "1000:a:b" gives 1000 ms and the bytes
// "a:b". Fails on a missing colon, an MS past a day or a bad escape, and only then leaves `bytes`
// unchanged.
bool ParseUnsolicited(const std::string& spec, UnsolicitedBytes* bytes) {
  size_t colon = spec.find(':');
  uint64_t ms = 0;
  std::string text;
  // The colon test comes first, since colon + 1 would wrap to 0 when find returns npos.
  if (colon == std::string::npos ||
      !ParseDecimalUpTo(std::string_view(spec).substr(0, colon), kUnsolicitedMaxMs, &ms) ||
      !Unescape(spec.substr(colon + 1), &text)) {
    return false;
  }
  *bytes = {ms, text};
  return true;
}

// Validators: "" when the text is fine, else why not.
CLI::Validator HexUpTo(uint32_t max) {
  // The bound is printed in hexadecimal for the message, e.g. 0xFFFFFF reads "not hexadecimal up
  // to FFFFFF"; 16 bytes hold any 32-bit value in hex and its terminator.
  return CLI::Validator(
      [max](std::string& text) -> std::string {
        uint32_t value = 0;
        char limit[16];
        std::snprintf(limit, sizeof limit, "%X", static_cast<unsigned>(max));
        return ParseHexUpTo(text, max, &value) ? "" : std::string("not hexadecimal up to ") + limit;
      },
      "HEX");
}

// Accepts the text only when Unescape does; the unescaped bytes are thrown away here and made
// again by Unescaped once the option's function runs.
const CLI::Validator kEscapedText(
    [](std::string& text) -> std::string {
      std::string bytes;
      return Unescape(text, &bytes) ? "" : "bad escape (\\r \\n \\t \\\\ \\xHH)";
    },
    "TEXT");

// Unescape's result is ignored: kEscapedText has already accepted the same text before this runs.
std::string Unescaped(const std::string& text) {
  std::string bytes;
  Unescape(text, &bytes);
  return bytes;
}

// Falls back to kBlank only if ParseContent fails, which the IsMember check on every flash option
// keeps from happening.
Content ContentOf(const std::string& name) {
  Content content = Content::kBlank;
  ParseContent(name, &content);
  return content;
}

// Also used by ConfigOf on a fresh app for each --unit string, so every option here must leave its
// effect only in o.settings or o.preset. Closures capture parsed values, not the text, so each
// value is converted once at parse time.
void AddUnitOptions(CLI::App& app, ProgramOptions& o) {
  // Captures `o` by reference: `o` must outlive every parse of `app`.
  auto set = [&o](std::function<void(UnitConfig&)> apply) {
    o.settings.push_back(std::move(apply));
  };
  std::vector<std::string> presets(PresetNames().begin(), PresetNames().end());
  const std::vector<std::string> contents = {"blank", "old", "current", "other"};
  // Yields 0 on failure, which the HexUpTo check on each caller rules out.
  auto hex = [](const std::string& text) {
    uint32_t value = 0;
    ParseHexUpTo(text, UINT32_MAX, &value);
    return value;
  };

  // The preset is kept as a name rather than a closure, because it is the base that ConfigOf
  // builds first and every setting goes over.
  app.add_option("--preset", o.preset, "the unit to start from (default current-unit)")
      ->check(CLI::IsMember(presets));

  auto* unit = "Unit";
  app.add_option_function<std::string>(
         "--revision",
         [=](const std::string& v) { set([r = hex(v)](UnitConfig& c) { c.sw_revision = r; }); },
         "SW revision MMDDYY in hexadecimal, e.g. 042019")
      ->check(HexUpTo(0xFFFFFF))
      ->group(unit);
  app.add_option_function<std::string>(
         "--device-id",
         [=](const std::string& v) {
           set([i = hex(v)](UnitConfig& c) { c.device_id = static_cast<uint8_t>(i); });
         },
         "device id in hexadecimal: 16 is a HalvexA, 15 a HalvexB")
      ->check(HexUpTo(0xFF))
      ->group(unit);
  app.add_option_function<std::string>(
         "--serial",
         [=](const std::string& v) {
           set([s = hex(v)](UnitConfig& c) { c.serial_number = static_cast<uint16_t>(s); });
         },
         "serial number in hexadecimal, e.g. 0457")
      ->check(HexUpTo(0xFFFF))
      ->group(unit);
  app.add_option_function<std::string>(
         "--mode",
         [=](const std::string& v) {
           // Normal is only the fallback; the IsMember check admits just the two names ParseMode
           // is given.
           Mode mode = Mode::kNormal;
           ParseMode(v, &mode);
           set([mode](UnitConfig& c) { c.mode = mode; });
         },
         "boot-loader or normal: what it runs at first (later boots follow its flash)")
      ->check(CLI::IsMember({"boot-loader", "normal"}))
      ->group(unit);
  // With a negated flag CLI11 passes a count that is not positive for --no-copies, so `on` is true
  // only when --copies wins.
  app.add_flag_function(
         "--copies,!--no-copies",
         [=](int64_t n) { set([on = n > 0](UnitConfig& c) { c.copies = on; }); },
         "whether its normal firmware carries out \"G39\" (firmware 042307 and newer)")
      ->group(unit);
  app.add_option_function<std::string>(
         "--boot-loader-version",
         [=](const std::string& v) {
           set([t = Unescaped(v)](UnitConfig& c) { c.boot_loader_version = t; });
         },
         "its answer to \"H1\" in the boot loader (at most 10 characters)")
      ->check(kEscapedText)
      ->group(unit);
  app.add_option_function<std::string>(
         "--wake-answer",
         [=](const std::string& v) {
           set([t = Unescaped(v)](UnitConfig& c) { c.wake_answer = t; });
         },
         "what it says to \"F2276\" (the updater discards it)")
      ->check(kEscapedText)
      ->group(unit);
  app.add_option_function<std::string>(
         "--fpga-probe-answer",
         [=](const std::string& v) {
           set([t = Unescaped(v)](UnitConfig& c) { c.fpga_probe_answer = t; });
         },
         "its answer to \"Z6a\": Ok when its FPGA image is sound; \"\" for none")
      ->check(kEscapedText)
      ->group(unit);
  app.add_option_function<std::string>(
         "--fpga-location",
         [=](const std::string& v) {
           set([t = Unescaped(v)](UnitConfig& c) { c.fpga_location = t; });
         },
         "its answer to \"Z35\": 00 (FPGA area at 0x100000) or 99 (at 0xC00000)")
      ->check(kEscapedText)
      ->group(unit);

  auto* flash =
      "Flash (blank, old, current or other: erased, an older release, this build's image, "
      "or this build's image with its second half erased)";
  app.add_option_function<std::string>(
         "--flash",
         [=](const std::string& v) {
           set([k = ContentOf(v)](UnitConfig& c) {
             // Sets all areas but the scratch area. A later area option still wins, since settings
             // apply in order: "--flash old --rx blank" leaves rx blank and the rest old.
             c.section0 = c.fpga = c.rx = c.tx = c.ntx = k;
           });
         },
         "section 0, FPGA and the three chip areas at once")
      ->check(CLI::IsMember(contents))
      ->group(flash);
  // A pointer to a UnitConfig member lets one loop add the six area options, each closure writing
  // its own field through c.*f.
  struct AreaOption {
    const char* name;
    Content UnitConfig::*field;
    const char* help;
  };
  for (AreaOption a :
       {AreaOption{"--section0", &UnitConfig::section0, "the section 0 home at 0x020000"},
        {"--scratch", &UnitConfig::scratch, "the scratch area at 0xB00000"},
        {"--fpga", &UnitConfig::fpga, "the FPGA area at its location"},
        {"--rx", &UnitConfig::rx, "the rx chip area at 0x7C0000 (its version at 0x7CDE16)"},
        {"--tx", &UnitConfig::tx, "the tx chip area at 0x820000 (its version at 0x82DE16)"},
        {"--ntx", &UnitConfig::ntx, "the ntx chip area at 0x880000 (its version at 0x88DE16)"}}) {
    app.add_option_function<std::string>(
           a.name,
           [=](const std::string& v) {
             set([k = ContentOf(v), f = a.field](UnitConfig& c) { c.*f = k; });
           },
           a.help)
        ->check(CLI::IsMember(contents))
        ->group(flash);
  }

  auto* pace = "Pace";
  // The value reaches uint32_t only after DecimalUpTo has accepted its text, so "-1" or "0x10"
  // never get converted.
  app.add_option_function<uint32_t>(
         "--erase-step-ms",
         [=](uint32_t ms) { set([ms](UnitConfig& c) { c.erase_step_ms = ms; }); },
         "time per sector erased, one progress byte each (default 250)")
      ->check(DecimalUpTo(UINT32_MAX))
      ->group(pace);
  app.add_option_function<uint32_t>(
         "--latency-us", [=](uint32_t us) { set([us](UnitConfig& c) { c.latency_us = us; }); },
         "from the last byte of a command to its answer (default 2000)")
      ->check(DecimalUpTo(UINT32_MAX))
      ->group(pace);

  auto* faults = "Faults";
  // Each spec becomes its own fault, appended in order, so repeats accumulate. ParseFault's error
  // is ignored here because the check below has already rejected any spec it would fail on.
  app.add_option_function<std::vector<std::string>>(
         "--fault",
         [=](const std::vector<std::string>& specs) {
           for (const std::string& spec : specs) {
             CommandFault fault;
             std::string error;
             ParseFault(spec, &fault, &error);
             set([fault](UnitConfig& c) { c.faults.commands.push_back(fault); });
           }
         },
         "COMMAND[#N]:KIND[=ARG], repeatable: the N-th command beginning with COMMAND (every one "
         "without #N) gets KIND: silence | wrong=TEXT | extra=TEXT | late=MS | mute (nothing more "
         "until the session ends) | stall=MS|forever (an erase) | off-by-one (a checksum) | "
         "flood=MS (an erase: a progress byte every MS, never its K). "
         "E.g. e#2:extra=Ok  B:mute  S79:stall=forever  C:wrong=CS=zz  Z6a:late=600")
      ->check(CLI::Validator(
          [](std::string& spec) -> std::string {
            CommandFault fault;
            std::string error;
            return ParseFault(spec, &fault, &error) ? "" : error;
          },
          "SPEC"))
      ->group(faults);
  app.add_option_function<std::vector<std::string>>(
         "--unsolicited",
         [=](const std::vector<std::string>& specs) {
           for (const std::string& spec : specs) {
             UnsolicitedBytes u;
             // The check below has already accepted each spec, so `u` is always filled in.
             ParseUnsolicited(spec, &u);
             set([u](UnitConfig& c) { c.faults.unsolicited.push_back(u); });
           }
         },
         "MS:TEXT, repeatable: sends TEXT MS milliseconds after the simulator started")
      ->check(CLI::Validator(
          [](std::string& spec) -> std::string {
            UnsolicitedBytes u;
            return ParseUnsolicited(spec, &u)
                       ? ""
                       : "expected MS:TEXT, MS from 0 to " + std::to_string(kUnsolicitedMaxMs);
          },
          "MS:TEXT"))
      ->group(faults);
  app.add_option_function<std::vector<uint64_t>>(
         "--corrupt-data-byte",
         [=](const std::vector<uint64_t>& indexes) {
           set([indexes](UnitConfig& c) {
             // Appended, not replaced: repeated options and several --unit strings add up, and a
             // duplicate index is kept twice.
             c.faults.corrupt_data_bytes.insert(c.faults.corrupt_data_bytes.end(), indexes.begin(),
                                                indexes.end());
           });
         },
         "N, repeatable: stores the N-th download data byte (from 0, over all downloads) with bit "
         "0 flipped")
      ->check(DecimalUpTo(UINT64_MAX))
      ->group(faults);
  app.add_option_function<uint64_t>(
         "--stall-at-byte",
         [=](uint64_t n) { set([n](UnitConfig& c) { c.faults.stall_at_byte = n; }); },
         "from the N-th byte received (from 0) the unit takes no input for --stall-ms")
      ->check(DecimalUpTo(UINT64_MAX))
      ->group(faults);
  app.add_option_function<uint32_t>(
         "--stall-ms", [=](uint32_t ms) { set([ms](UnitConfig& c) { c.faults.stall_ms = ms; }); },
         "how long the input stall lasts")
      ->check(DecimalUpTo(UINT32_MAX))
      ->group(faults);
  app.add_option_function<uint64_t>(
         "--power-loss-after-bytes",
         [=](uint64_t n) { set([n](UnitConfig& c) { c.faults.power_loss_after_bytes = n; }); },
         "the power fails right after N bytes received: the unit answers nothing more")
      ->check(DecimalUpTo(UINT64_MAX))
      ->group(faults);
}

// These fields are written directly and are added only to the main app, so a --unit string cannot
// take them.
void AddProgramOptions(CLI::App& app, ProgramOptions& o) {
  auto* serving = "Serving";
  app.add_option("--tty", o.pty.tty,
                 "serve this tty (e.g. a serial port wired to the updater's) "
                 "instead of a new pseudo-terminal; never a session's terminal, and "
                 "given its settings back at the end")
      ->group(serving);
  app.add_option("--port-file", o.port_file,
                 "also write the device path to FILE, made afresh (never written through a "
                 "link)")
      ->group(serving);
  app.add_flag("--json", o.json, "print the report as one JSON object")->group(serving);
  app.add_option("--timeout", o.timeout_s,
                 "give up after SECONDS without the run ending (default 900)")
      ->check(DecimalUpTo(UINT32_MAX))
      ->group(serving);
  app.add_option("--close-grace-ms", o.pty.close_grace_ms,
                 "a port closed this long after a session began ends the run (default 2000)")
      ->check(DecimalUpTo(UINT32_MAX))
      ->group(serving);
  app.add_flag("--pace-line", o.pty.pace_line,
               "give the line its time: each byte takes as long as on a serial line at the "
               "unit's speed (10 bit-times: 9600 baud until the updater changes the speed, "
               "then the speed it asked for), one after another, in either direction; without "
               "it bytes take no time. For timing an updater that makes its writes on a "
               "pseudo-terminal last as long (halvex-update --pace-pty)")
      ->group(serving);
  // The decimal check rejects forms like "0x2" that CLI11 would convert; Range then rejects 0,
  // which the decimal check allows.
  app.add_option("--units", o.units, "serve N units at once, each on a pty of its own (default 1)")
      ->check(DecimalUpTo(kMaxUnits) & CLI::Range(1U, kMaxUnits))
      ->group(serving);
  // Each spec is stored by unit number, in the order given, for ConfigOf to parse later. A number
  // above --units is caught in ParseCommandLine, since --units may come later on the line.
  app.add_option_function<std::vector<std::string>>(
         "--unit",
         [&o](const std::vector<std::string>& specs) {
           for (const std::string& spec : specs) {
             size_t colon = spec.find(':');
             uint64_t number = 0;
             ParseDecimalUpTo(std::string_view(spec).substr(0, colon), kMaxUnits, &number);
             // Everything after the first colon is kept as one string, so "3:--fault B:mute" gives
             // unit 3 the options "--fault B:mute".
             o.unit_overrides[static_cast<uint32_t>(number)].push_back(spec.substr(colon + 1));
           }
         },
         "K:OPTIONS, repeatable: unit K (from 1) takes these unit, flash, pace and fault "
         "options over the others, e.g. --unit '2:--preset fresh-unit' --unit '3:--fault B:mute'")
      ->check(CLI::Validator(
          [](std::string& spec) -> std::string {
            size_t colon = spec.find(':');
            uint64_t number = 0;
            // K must be decimal, from 1 to kMaxUnits, and followed by a colon; the function above
            // relies on all three.
            bool ok =
                colon != std::string::npos &&
                ParseDecimalUpTo(std::string_view(spec).substr(0, colon), kMaxUnits, &number) &&
                number > 0;
            return ok ? "" : "expected K:OPTIONS, K a unit from 1";
          },
          "K:OPTIONS"))
      ->group(serving);

  auto* replay = "Replay";
  app.add_option("--replay", o.replay,
                 "serve the unit a support trace (halvex-update --trace FILE) shows instead of a "
                 "simulated one: it answers as the traced unit did while the updater sends what "
                 "the trace shows; the first departure ends the replay (exit code 4)")
      ->option_text("TRACE")
      ->check(CLI::ExistingFile)
      ->group(replay);
  app.add_option("--timing-tolerance", o.timing_tolerance_ms,
                 "with --replay: a write that comes more than MS ms (and 5 % of the traced time "
                 "since the write before it) earlier or later than the trace shows is a "
                 "departure (default: timing is not checked)")
      ->option_text("MS")
      ->check(DecimalUpTo(UINT32_MAX))
      ->group(replay);
}

}  // namespace

// Options are added before parse, and the cross-option rules are checked after it, since each
// needs the whole line.
bool ParseCommandLine(int argc, char** argv, ProgramOptions* options, int* exit_code) {
  CLI::App app{
      "halvex-sim: a simulated HalvexA unit on a pseudo-terminal.\n"
      "Prints \"port: PATH\" as its first line; point the updater at PATH. Serves one "
      "update run in real time, then prints what the unit holds and whether it would "
      "boot, and exits (0 after a run, 1 on --timeout or a signal, 2 on bad arguments "
      "(a session's terminal as --tty among them), "
      "3 when no device could be had). With --units N it serves N units at once, prints one "
      "\"port: PATH\" line for each, and reports every unit once all runs have ended. With "
      "--replay TRACE it serves the unit the trace shows and prints \"replay: N exchanges "
      "matched\" (exit code 0) or the first departure from the trace (exit code 4)."};
  app.footer(
      "Presets: current-unit (only section 0 due), fresh-unit (boot loader, blank: everything "
      "due), old-firmware (normal, old images: everything due, direct), interrupted (boot loader "
      "after a cut update), other-model (a HalvexB). The other options change the preset's unit.\n"
      "Texts take \\r \\n \\t \\\\ \\xHH.\n"
      "\n"
      "Example: a fresh unit in one terminal, updated from another with the pts/N of its "
      "\"port:\" line (a build with test images writes them only with --allow-test-images):\n"
      "    halvex-sim --preset fresh-unit\n"
      "    halvex-update --port pts/N --speed 230K --allow-test-images\n"
      "Or in one shell:\n"
      "    halvex-sim --port-file /tmp/port & sleep 1\n"
      "    halvex-update --port \"$(cat /tmp/port)\" --allow-test-images");
  app.formatter(HelpFormatter(TerminalColumns()));
  AddUnitOptions(app, *options);
  AddProgramOptions(app, *options);
  try {
    // CLI11 raises help and bad arguments alike as ParseError; app.exit prints either and returns
    // 0 only for help, which ends the program with kRunEnded.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    *exit_code = app.exit(e) == 0 ? kRunEnded : kBadArguments;
    return false;
  }

  // E.g. "--units 2 --unit 3:--fault B:mute" fails here.
  for (const auto& [number, args] : options->unit_overrides) {
    if (number > options->units) {
      std::fprintf(stderr, "halvex-sim: --unit %u: there are only %u units\n", number,
                   options->units);
      *exit_code = kBadArguments;
      return false;
    }
  }
  // A unit counts as chosen by any unit option, an explicit --preset, more than one unit or any
  // --unit.
  const bool unit_chosen = !options->settings.empty() || app.count("--preset") > 0 ||
                           options->units > 1 || !options->unit_overrides.empty();
  if (!options->replay.empty() && (unit_chosen || options->json)) {
    std::fprintf(stderr,
                 "halvex-sim: --replay serves the one unit its trace shows: it takes no unit, "
                 "flash, pace or fault options, no --units and no --json\n");
    *exit_code = kBadArguments;
    return false;
  }
  if (options->pty.pace_line && !options->pty.tty.empty()) {
    std::fprintf(stderr,
                 "halvex-sim: --pace-line paces a pseudo-terminal; a tty's line takes "
                 "its own time\n");
    *exit_code = kBadArguments;
    return false;
  }
  if (options->units > 1 && !options->pty.tty.empty()) {
    std::fprintf(stderr, "halvex-sim: --tty serves one unit; --units takes pseudo-terminals\n");
    *exit_code = kBadArguments;
    return false;
  }
  return true;
}

// `own` starts from the common preset, so a --preset inside a --unit string replaces it for this
// unit alone. Own settings apply last and win: with a common "--flash old" and unit 2 given "--rx
// blank", unit 2 has rx blank and its other areas old.
UnitConfig ConfigOf(const ProgramOptions& common, uint32_t number, std::string* error) {
  ProgramOptions own;
  own.preset = common.preset;
  auto found = common.unit_overrides.find(number);
  if (found != common.unit_overrides.end()) {
    for (const std::string& args : found->second) {
      // A fresh app per string, each parsing into the same `own`, so several --unit strings for
      // one unit add up in order. A string that fails leaves its message in `error`, and the loop
      // goes on.
      CLI::App app{"unit " + std::to_string(number)};
      AddUnitOptions(app, own);
      try {
        app.parse(args);
      } catch (const CLI::ParseError& e) {
        *error = "--unit " + std::to_string(number) + ":" + args + ": " + e.what();
      }
    }
  }
  UnitConfig config = Preset(own.preset);
  for (const auto& apply : common.settings) apply(config);
  for (const auto& apply : own.settings) apply(config);
  return config;
}

}  // namespace halvex::sim
