#include "sim/oracle.h"

#include <cstdio>

namespace halvex::sim {
namespace {

constexpr size_t kTextLineWidth = 100;

std::string Format(const char* format, auto... args) {
  char text[160];
  int n = std::snprintf(text, sizeof text, format, args...);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string Identity(const OracleReport& report) {
  return IdentityText(report.sw_revision, report.device_id, report.serial_number);
}

std::string JsonString(std::string_view bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text.push_back('\\');
      text.push_back(c);
    } else if (byte < 0x20 || byte >= 0x7F) {
      text += Format("\\u%04x", static_cast<unsigned>(byte));
    } else {
      text.push_back(c);
    }
  }
  return text + "\"";
}

const char* Bool(bool value) {
  return value ? "true" : "false";
}

// The commands on wrapped lines, a run of one command shown once with its count.
std::string CommandLines(const std::vector<ReceivedCommand>& commands) {
  std::string text, line;
  for (size_t i = 0; i < commands.size();) {
    size_t run = 1;
    while (i + run < commands.size() && commands[i + run].text == commands[i].text) ++run;
    std::string item = Escape(commands[i].text) + (run > 1 ? Format("*%zu", run) : "");
    if (!line.empty() && line.size() + 1 + item.size() > kTextLineWidth) {
      text += "  " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
    i += run;
  }
  if (!line.empty()) text += "  " + line + "\n";
  return text;
}

}  // namespace

std::string OracleReport::Text() const {
  std::string text = "unit: " + Identity(*this) + ", mode " + ModeName(mode) +
                     (powered ? "" : ", power lost") + "\n";
  text += "areas:\n";
  for (const AreaReport& a : areas) {
    text += Format("  %-12s 0x%06X %8u bytes  %s\n", a.name.c_str(),
                   static_cast<unsigned>(a.address), static_cast<unsigned>(a.length),
                   a.holds_image() ? "holds this build's image" : ContentName(a.content));
  }
  text += Format("commands: %zu received (%llu bytes, %llu of them download data, %llu ignored)\n",
                 commands.size(), static_cast<unsigned long long>(bytes_received),
                 static_cast<unsigned long long>(data_bytes_received),
                 static_cast<unsigned long long>(ignored_bytes));
  text += CommandLines(commands);
  text += std::string("told: 'X' ") + (told_abort ? "yes" : "no") + ", \"Z97\" " +
          (told_finish ? "yes" : "no") + "\n";
  text += bootable ? "verdict: bootable\n"
                   : "verdict: NOT bootable (no complete main firmware in section 0)\n";
  return text;
}

std::string OracleReport::Json() const {
  std::string json = "{\"identity\":" + JsonString(Identity(*this));
  json += Format(",\"sw_revision\":\"%06x\",\"device_id\":%u,\"serial_number\":%u",
                 static_cast<unsigned>(sw_revision), static_cast<unsigned>(device_id),
                 static_cast<unsigned>(serial_number));
  json += ",\"mode\":" + JsonString(ModeName(mode)) + ",\"powered\":" + Bool(powered);
  json += ",\"areas\":[";
  for (size_t i = 0; i < areas.size(); ++i) {
    const AreaReport& a = areas[i];
    json += (i ? "," : "") + std::string("{\"name\":") + JsonString(a.name) +
            Format(",\"address\":%u,\"length\":%u", static_cast<unsigned>(a.address),
                   static_cast<unsigned>(a.length)) +
            ",\"content\":" + JsonString(ContentName(a.content)) +
            ",\"holds_image\":" + Bool(a.holds_image()) + "}";
  }
  json += "],\"commands\":[";
  for (size_t i = 0; i < commands.size(); ++i) {
    json +=
        (i ? "," : "") +
        Format("{\"at_us\":%llu,\"text\":", static_cast<unsigned long long>(commands[i].at_us)) +
        JsonString(commands[i].text) + "}";
  }
  json += Format("],\"bytes_received\":%llu,\"data_bytes_received\":%llu,\"ignored_bytes\":%llu",
                 static_cast<unsigned long long>(bytes_received),
                 static_cast<unsigned long long>(data_bytes_received),
                 static_cast<unsigned long long>(ignored_bytes));
  json += std::string(",\"told_abort\":") + Bool(told_abort) +
          ",\"told_finish\":" + Bool(told_finish) + ",\"bootable\":" + Bool(bootable) + "}";
  return json;
}

}  // namespace halvex::sim
