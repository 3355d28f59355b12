// libFuzzer target: the parsers of the unit's replies, and the boot loader
// version, which a run shows exactly as received, fed arbitrary bytes. Beyond
// the sanitizers' checks (no read past a reply, no overflow) it checks what
// each parser promises, and that a boot loader answer reaches the status line
// verbatim and the log as a terminal may show it (\xNN for what is not
// printable): a "%" or any other byte is never taken as a format.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/displayable.h"
#include "engine/messages.h"
#include "engine/recording_host.h"
#include "engine/run_update.h"
#include "protocol/replies.h"
#include "sim/config.h"
#include "tests/reliability/rig.h"
#include "tests/reliability/run_checks.h"

namespace {

using halvex::reliability::Rig;

void Require(bool holds, const char* what, std::string_view input) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s, for the reply \"%s\"\n", what,
               halvex::sim::Escape(input).c_str());
  std::abort();
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void CheckIdentity(std::string_view reply) {
  halvex::Identity id = halvex::ParseIdentity(reply);
  Require(id.fields >= 0 && id.fields <= 3, "identity field count", reply);
  Require(id.revision <= 0xFFFFFF && id.device_id <= 0xFF && id.serial <= 0xFFFF,
          "identity field beyond its digits", reply);
  Require((id.fields >= 2 || id.device_id == 0) && (id.fields >= 3 || id.serial == 0),
          "a missing identity field is not 0", reply);
  Require(id.fields == 0 || IsHexDigit(reply.front()), "identity taken without a digit", reply);
  // What the unit sends, it reads back.
  std::string sent = halvex::sim::IdentityText(id.revision, static_cast<uint8_t>(id.device_id),
                                               static_cast<uint16_t>(id.serial));
  halvex::Identity again = halvex::ParseIdentity(sent);
  Require(again.fields == 3 && again.revision == id.revision && again.device_id == id.device_id &&
              again.serial == id.serial,
          "identity round trip", sent);
}

void CheckChecksum(std::string_view reply) {
  std::optional<uint32_t> sum = halvex::ParseChecksum(reply);
  bool looks = reply.size() > 3 && reply.starts_with("CS=") && IsHexDigit(reply[3]);
  Require(sum.has_value() == looks, "checksum taken without \"CS=\" and a digit", reply);
  if (!sum) return;
  char text[16];
  std::snprintf(text, sizeof text, "CS=%08x", static_cast<unsigned>(*sum));
  Require(halvex::ParseChecksum(text) == sum, "checksum round trip", text);
  std::snprintf(text, sizeof text, "CS=%08X", static_cast<unsigned>(*sum));
  Require(halvex::ParseChecksum(text) == sum, "upper-case checksum round trip", text);
}

void CheckChipVersion(std::string_view reply) {
  halvex::ChipVersion version = halvex::ParseChipVersion(reply);
  Require(version.complete == (reply.size() >= 8), "chip version completeness", reply);
  Require(halvex::ParseChipVersion(reply.substr(0, 8)).value == version.value,
          "chip version reads beyond eight characters", reply);
}

// Stops the run once it has shown the boot loader version.
class BootLoaderHost : public halvex::RecordingHost {
 public:
  void Status(std::string_view text, int show) override {
    RecordingHost::Status(text, show);
    if (text.starts_with(kPrefix)) {
      shown = text;
      RequestStop();
    }
  }
  static constexpr std::string_view kPrefix = "Status: Boot loader version is ";
  std::string shown;
};

// A unit in its boot loader answers "H1" with the bytes; the run reads up to
// ten of them and shows them up to the first zero byte.
void CheckBootLoaderVersion(std::string_view answer) {
  halvex::sim::UnitConfig config = halvex::sim::Preset("fresh-unit");
  config.boot_loader_version = std::string(answer.substr(0, 24));
  Rig rig(config);
  BootLoaderHost host;
  halvex::RunUpdate(host, rig.port_name(), 115200, rig.surroundings());
  host.CloseLog();
  std::string_view read = std::string_view(config.boot_loader_version).substr(0, 10);
  std::string expected =
      std::string(BootLoaderHost::kPrefix) + std::string(read.substr(0, read.find('\0'))) + "\n";
  Require(host.shown == expected, "boot loader version not shown as received", answer);
  std::string log = halvex::reliability::ReadLogFile();
  Require(log.ends_with(halvex::Displayable(expected) + halvex::text::kStopped),
          "boot loader version not logged as displayable", answer);
  std::vector<std::string> statuses = host.StatusTexts();
  Require(!statuses.empty() && statuses.back() == halvex::text::kStopped,
          "the run did not stop after the boot loader version", answer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every run writes its log into the current directory: a scratch one.
  static halvex::testing::CurrentScratchDir dir("halvex-fuzz-replies");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  CheckIdentity(reply);
  CheckChecksum(reply);
  CheckChipVersion(reply);
  CheckBootLoaderVersion(reply);
  return 0;
}
