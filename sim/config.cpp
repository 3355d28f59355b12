/*
 * Defines the named starting configurations of the simulated unit and the text forms the simulator
 * accepts for modes, fault kinds and fault specs. Each preset starts from UnitConfig's defaults,
 * the current unit, and changes only what differs; kPresets maps names to them for FindPreset,
 * Preset and PresetNames. ParseFault reads one spec of the form COMMAND[#N]:KIND[=ARG] and uses
 * Unescape for text arguments.
 */
#include "sim/config.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"

namespace halvex::sim {
namespace {

constexpr char kOccurrenceMark = '#';

UnitConfig CurrentUnit() {
  return UnitConfig{};
}

UnitConfig FreshUnit() {
  // Every image area blank and the unit in boot-loader mode, with its own wake answer and an empty
  // FPGA probe answer.
  UnitConfig config;
  config.sw_revision = 0x010118;
  config.mode = Mode::kBootLoader;
  config.copies = false;
  config.wake_answer = "\r\nBL>";
  config.fpga_probe_answer = "";
  config.section0 = config.scratch = config.fpga = Content::kBlank;
  config.rx = config.tx = config.ntx = Content::kBlank;
  return config;
}

UnitConfig OldFirmware() {
  // Every image is the older release except the scratch area, which is blank.
  UnitConfig config;
  config.sw_revision = 0x050106;
  config.copies = false;
  config.section0 = config.fpga = config.rx = config.tx = config.ntx = Content::kOld;
  config.scratch = Content::kBlank;
  return config;
}

UnitConfig Interrupted() {
  // Section 0 starts as kOther, which FillArea makes half an image.
  UnitConfig config;
  config.mode = Mode::kBootLoader;
  config.section0 = Content::kOther;
  return config;
}

UnitConfig OtherModel() {
  UnitConfig config;
  config.device_id = 0x15;
  return config;
}

struct NamedPreset {
  std::string_view name;
  UnitConfig (*make)();
};
constexpr NamedPreset kPresets[] = {
    {"current-unit", CurrentUnit}, {"fresh-unit", FreshUnit},   {"old-firmware", OldFirmware},
    {"interrupted", Interrupted},  {"other-model", OtherModel},
};

}  // namespace

const char* ModeName(Mode mode) {
  // Any mode other than kBootLoader is named "normal".
  return mode == Mode::kBootLoader ? "boot-loader" : "normal";
}

bool ParseMode(std::string_view name, Mode* mode) {
  for (Mode m : {Mode::kBootLoader, Mode::kNormal}) {
    if (name == ModeName(m)) {
      *mode = m;
      return true;
    }
  }
  return false;
}

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kSilence:
      return "silence";
    case FaultKind::kWrongAnswer:
      return "wrong";
    case FaultKind::kExtraBytes:
      return "extra";
    case FaultKind::kLateAnswer:
      return "late";
    case FaultKind::kMute:
      return "mute";
    case FaultKind::kEraseStall:
      return "stall";
    case FaultKind::kChecksumOffByOne:
      return "off-by-one";
    case FaultKind::kEraseFlood:
      return "flood";
  }
  return "silence";
}

bool ParseFault(std::string_view spec, CommandFault* fault, std::string* error) {
  *fault = CommandFault{};
  size_t colon = spec.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    *error = "a fault reads COMMAND[#N]:KIND[=ARG]: " + std::string(spec);
    return false;
  }
  std::string_view command = spec.substr(0, colon);
  // rfind takes the last '#'; "CMD#2:late=50" gives command CMD, occurrence 2, kind late, 50 ms. A
  // '#' with no digits after it or nothing before it is an error.
  if (size_t hash = command.rfind(kOccurrenceMark); hash != std::string_view::npos) {
    if (!ParseUnsigned(command.substr(hash + 1), 10, &fault->occurrence) || hash == 0) {
      *error = "bad occurrence in fault: " + std::string(spec);
      return false;
    }
    command = command.substr(0, hash);
  }
  fault->command = std::string(command);

  std::string_view kind = spec.substr(colon + 1);
  std::string_view argument;
  bool has_argument = false;
  if (size_t equals = kind.find('='); equals != std::string_view::npos) {
    argument = kind.substr(equals + 1);
    kind = kind.substr(0, equals);
    has_argument = true;
  }
  for (FaultKind k : {FaultKind::kSilence, FaultKind::kWrongAnswer, FaultKind::kExtraBytes,
                      FaultKind::kLateAnswer, FaultKind::kMute, FaultKind::kEraseStall,
                      FaultKind::kChecksumOffByOne, FaultKind::kEraseFlood}) {
    if (kind != FaultKindName(k)) continue;
    fault->kind = k;
    bool wants_text = k == FaultKind::kWrongAnswer || k == FaultKind::kExtraBytes;
    bool wants_ms =
        k == FaultKind::kLateAnswer || k == FaultKind::kEraseStall || k == FaultKind::kEraseFlood;
    // The argument must be present exactly when the kind needs one: "mute=5" and "late" both fail,
    // while "extra=" passes with empty text.
    if (has_argument != (wants_text || wants_ms)) {
      *error = std::string("fault kind '") + FaultKindName(k) +
               (has_argument ? "' takes no argument: " : "' needs an argument: ") +
               std::string(spec);
      return false;
    }
    if (wants_text && !Unescape(argument, &fault->text)) {
      *error = "bad escape in fault text: " + std::string(spec);
      return false;
    }
    // Only stall accepts the word forever, mapped to kForever before any number is parsed.
    if (k == FaultKind::kEraseStall && argument == "forever") {
      fault->delay_ms = kForever;
    } else if (wants_ms && !ParseUnsigned(argument, 10, &fault->delay_ms)) {
      *error = "bad milliseconds in fault: " + std::string(spec);
      return false;
    }
    return true;
  }
  *error = "unknown fault kind '" + std::string(kind) +
           "' (silence, wrong, extra, late, mute, stall, off-by-one, flood)";
  return false;
}

std::string IdentityText(uint32_t sw_revision, uint8_t device_id, uint16_t serial_number) {
  char text[24];
  // Example: revision 0x010118, device 0x15 and serial 7 give "010118.15.0007"; wider values only
  // widen their field and still fit the buffer.
  int n = std::snprintf(text, sizeof text, "%06x.%02x.%04x", static_cast<unsigned>(sw_revision),
                        static_cast<unsigned>(device_id), static_cast<unsigned>(serial_number));
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

bool ParseUnsigned(std::string_view text, int base, uint32_t* value) {
  // from_chars takes no leading '+', spaces or 0x prefix and reports overflow as an error; the end
  // check rejects trailing characters.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

uint32_t FpgaArea(const UnitConfig& config) {
  // Any location other than "99", an empty one included, selects the low area.
  return config.fpga_location == "99" ? kFpgaAreaHigh : kFpgaAreaLow;
}

const std::vector<std::string_view>& PresetNames() {
  // Built once, on the first call, in kPresets order; the views point at string literals, so they
  // stay valid.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> list;
    for (const NamedPreset& preset : kPresets) list.push_back(preset.name);
    return list;
  }();
  return names;
}

std::optional<UnitConfig> FindPreset(std::string_view name) {
  for (const NamedPreset& preset : kPresets) {
    if (preset.name == name) return preset.make();
  }
  return std::nullopt;
}

UnitConfig Preset(std::string_view name) {
  std::optional<UnitConfig> config = FindPreset(name);
  if (!config) {
    std::fprintf(stderr, "sim::Preset: no preset named '%.*s'\n", static_cast<int>(name.size()),
                 name.data());
    // FindPreset is the form that reports an unknown name instead of aborting.
    std::abort();
  }
  return *config;
}

bool Unescape(std::string_view text, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes->push_back(text[i]);
      continue;
    }
    // A backslash at the very end is an error.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'r':
        bytes->push_back('\r');
        break;
      case 'n':
        bytes->push_back('\n');
        break;
      case 't':
        bytes->push_back('\t');
        break;
      case '\\':
        bytes->push_back('\\');
        break;
      case 'x': {
        uint32_t value = 0;
        // substr clips at the end, so a trailing "\x4" yields one digit and fails; i then skips
        // the two digits taken.
        std::string_view digits = text.substr(i + 1, 2);
        if (digits.size() != 2 || !ParseUnsigned(digits, 16, &value)) return false;
        bytes->push_back(static_cast<char>(value));
        i += 2;
        break;
      }
      // Any other escape fails the whole text, leaving bytes holding what was decoded so far.
      default:
        return false;
    }
  }
  return true;
}

std::string Escape(std::string_view bytes) {
  return Escaped(bytes, EscapeStyle::kLiteral);
}

}  // namespace halvex::sim
