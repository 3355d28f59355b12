// Linux serial ports, found without opening any device: the ttys that sysfs
// ties to hardware, described from their USB descriptors where they have
// some, and the pseudo-terminals that serve as lines rather than as terminals.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "serial/controlling_terminals.h"
#include "serial/device_access_posix.h"
#include "serial/port_list.h"

namespace halvex {
namespace {

namespace fs = std::filesystem;

// The first line of a small text file (sysfs attributes, /proc entries), or
// "" when it cannot be read.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Calls `visit` with each entry of `dir`, stopping quietly at the first error:
// in /proc and /dev entries come and go while they are read.
template <typename Visit>
void ForEachEntry(const fs::path& dir, Visit visit) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    visit(it->path());
  }
}

std::optional<unsigned> ParseNumber(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "USB vendor model, serial S (USB 0403:6001)" from the nearest USB device
// above a tty's device in sysfs; "" when the tty is not on USB.
std::string UsbDescription(const fs::path& tty_device) {
  std::error_code error;
  fs::path dir = fs::canonical(tty_device, error);
  if (error) return "";
  for (; dir.has_relative_path(); dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor", error)) continue;
    std::string words;
    for (const char* attribute : {"manufacturer", "product"}) {
      std::string text = FirstLine(dir / attribute);
      if (text.empty()) continue;
      if (!words.empty()) words += ' ';
      words += text;
    }
    if (words.empty()) words = "USB serial adapter";
    std::string serial = FirstLine(dir / "serial");
    if (!serial.empty()) words += ", serial " + serial;
    return words + " (USB " + FirstLine(dir / "idVendor") + ":" + FirstLine(dir / "idProduct") +
           ")";
  }
  return "";
}

// /dev/serial/by-id names the USB adapters by what they are; keyed by the
// device each link leads to.
std::map<std::string, std::string> SerialIdNames() {
  std::map<std::string, std::string> names;
  ForEachEntry("/dev/serial/by-id", [&](const fs::path& link) {
    std::error_code error;
    fs::path target = fs::canonical(link, error);
    if (!error) names[target.string()] = link.filename().string();
  });
  return names;
}

// Serial devices whose hardware is there: ttys that sysfs ties to a device,
// less the 8250 ports the kernel reserves without a UART behind them.
void AddHardwarePorts(std::vector<PortInfo>* ports) {
  std::map<std::string, std::string> id_names = SerialIdNames();
  ForEachEntry("/sys/class/tty", [&](const fs::path& dir) {
    std::error_code error;
    std::string name = dir.filename().string();
    fs::path device_path = fs::path("/dev") / name;
    if (!fs::exists(dir / "device", error) || !fs::exists(device_path, error)) return;
    if (fs::exists(dir / "type", error) && FirstLine(dir / "type") == "0") return;

    std::string description = UsbDescription(dir / "device");
    const PortKind kind = description.empty() ? PortKind::kBuiltIn : PortKind::kUsb;
    if (description.empty()) {
      auto id = id_names.find(device_path.string());
      description = id != id_names.end() ? id->second : "serial port " + name;
    }
    // The dialog's COM1 to COM16 reach /dev/ttyS0 to /dev/ttyS15.
    if (name.starts_with("ttyS")) {
      std::optional<unsigned> index = ParseNumber(std::string_view(name).substr(4));
      if (index && *index < 16) description += " (COM" + std::to_string(*index + 1) + ")";
    }
    ports->push_back({device_path.string(), description, kind});
  });
}

// For each pty index, the program that holds its master side and its pid: a
// pty master's fdinfo names its index. Only the processes this user may
// look into are found.
struct PtyHolder {
  std::string program;
  std::string pid;
};
std::map<unsigned, PtyHolder> PtyMasterHolders() {
  std::map<unsigned, PtyHolder> holders;
  constexpr std::string_view kIndexKey = "tty-index:";
  ForEachEntry("/proc", [&](const fs::path& process) {
    std::string pid = process.filename().string();
    if (!ParseNumber(pid)) return;
    ForEachEntry(process / "fd", [&](const fs::path& fd) {
      std::error_code error;
      if (fs::read_symlink(fd, error).filename() != "ptmx" || error) return;
      std::ifstream info(process / "fdinfo" / fd.filename());
      std::string line;
      while (std::getline(info, line)) {
        if (!line.starts_with(kIndexKey)) continue;
        size_t start = line.find_first_not_of(" \t", kIndexKey.size());
        if (start == std::string::npos) continue;
        std::optional<unsigned> index = ParseNumber(std::string_view(line).substr(start));
        if (index) holders[*index] = {FirstLine(process / "comm"), pid};
      }
    });
  });
  return holders;
}

bool IsSimulator(const std::string& program) {
  for (const char* name : kSimulatorPrograms) {
    if (program == name) return true;
  }
  return false;
}

// The pseudo-terminals of simulated units: held by a simulator and no
// process's controlling terminal. A shell's terminal, an editor's or any
// other program's pty is never one of them.
void AddPseudoTerminals(std::vector<PortInfo>* ports) {
  std::unordered_set<dev_t> terminals;
  std::map<unsigned, PtyHolder> holders;
  bool looked = false;
  ForEachEntry("/dev/pts", [&](const fs::path& pty) {
    std::optional<unsigned> index = ParseNumber(pty.filename().string());
    struct stat info {};
    if (!index || stat(pty.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return;
    if (!looked) {
      terminals = ControllingTerminals();
      holders = PtyMasterHolders();
      looked = true;
    }
    if (terminals.contains(info.st_rdev)) return;
    auto holder = holders.find(*index);
    if (holder == holders.end() || !IsSimulator(holder->second.program)) return;
    ports->push_back(
        {pty.string(),
         "simulated unit of " + holder->second.program + " (pid " + holder->second.pid + ")",
         PortKind::kSimulated});
  });
}

}  // namespace

// From field 7 of /proc/PID/stat (the command name, field 2, may hold blanks
// and ')').
std::unordered_set<dev_t> ControllingTerminals() {
  std::unordered_set<dev_t> terminals;
  ForEachEntry("/proc", [&](const fs::path& process) {
    std::string stat = FirstLine(process / "stat");
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return;
    std::string_view rest = std::string_view(stat).substr(name_end + 1);
    // After the name: state, ppid, pgrp, session, tty_nr.
    for (int field = 3; field <= 7; ++field) {
      size_t start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      size_t end = rest.find(' ', start);
      std::string_view value = rest.substr(start, end - start);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
      if (field < 7) continue;
      // tty_nr packs the minor number into bits 0-7 and 20-31, the major into 8-19.
      std::optional<unsigned> tty = ParseNumber(value);
      if (tty && *tty != 0) {
        terminals.insert(makedev((*tty >> 8) & 0xfff, (*tty & 0xff) | ((*tty >> 12) & 0xfff00)));
      }
    }
  });
  return terminals;
}

std::vector<PortInfo> ListSerialPorts() {
  std::vector<PortInfo> ports;
  AddHardwarePorts(&ports);
  AddPseudoTerminals(&ports);
  for (PortInfo& port : ports) {
    if (access(port.path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
      port.unavailable = PermissionReason(port.path);
    }
  }
  OrderPorts(ports);
  return ports;
}

}  // namespace halvex
