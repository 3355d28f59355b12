// Steps 5 and 6: who the unit is, which chip images it holds, and whether it
// runs its boot loader. Nothing here changes the unit.
#include "engine/identify.h"

#include "base/text.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/byte_sum.h"
#include "protocol/exchanges.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

constexpr uint32_t kHalvexA = 0x16;
constexpr char kModelName[] = "HalvexA";
// The oldest normal firmware that takes section 0 into its scratch area.
constexpr uint32_t kScratchRevision = 0x042307;

// Every device id the unit may give, one row per model; the accepted model
// has no refusal texts.
struct Model {
  uint32_t first_id;
  uint32_t last_id;
  const char* name;
  const char* refusal;  // status line: device id, SW revision, serial number
  const char* box;
};
constexpr Model kModels[] = {
    {kHalvexA, kHalvexA, kModelName, nullptr, nullptr},
    {0x15, 0x15, "HalvexB", text::kNeedHalvexB, text::kCannotUpdateBox},
    {0x14, 0x14, "HalvexC", text::kNeedHalvexC, text::kCannotUpdateBox},
    {0x13, 0x13, "HalvexD", text::kNeedHalvexD, text::kCannotUpdateBox},
    {0x12, 0x12, "HalvexE", text::kNeedHalvexE, text::kCannotUpdateBox},
    {0x11, 0x11, "HalvexF", text::kNeedHalvexF, text::kCannotUpdateBox},
    {0x10, 0x10, "HalvexG", text::kNeedHalvexG, text::kCannotUpdateBox},
    {0x00, 0x0F, "Norvel", text::kNeedNorvel, text::kCannotUpdateBox},
    {0x17, 0xFF, "unknown", text::kUnknownDevice, text::kUnknownDeviceBox},
};
constexpr const Model& kUnknownModel = kModels[std::size(kModels) - 1];

const Model& ModelOf(const Identity& identity) {
  // An identity that did not come whole names no model.
  if (identity.fields < 3) return kUnknownModel;
  for (const Model& model : kModels) {
    if (identity.device_id >= model.first_id && identity.device_id <= model.last_id) return model;
  }
  return kUnknownModel;
}

uint32_t YearPair(uint32_t revision) {
  return revision & 0xFF;
}
uint32_t MonthPair(uint32_t revision) {
  return (revision >> 16) & 0xFF;
}
uint32_t DayPair(uint32_t revision) {
  return (revision >> 8) & 0xFF;
}

// A chip with this updater's version bytes may still hold a broken image: a
// run cut while writing it leaves them in place, as they lie early in the
// image. So its stored image must also add up to this updater's, unless the
// method is Force, which writes every chip anyway.
bool StoredImageSound(RunState& run, const Chip& chip) {
  const ImageRef& image = run.images.*chip.image;
  DrainInput(run.port);  // the rest of the version answer
  return VerifyRange(run.port, ChipBase(chip), image.length)
      .Matches(ByteSum(image.data, image.length));
}

// The reads have no exit of their own: a unit lost meanwhile ends the run as
// at the connection.
StepResult ReadChipVersions(RunState& run) {
  bool first = true;
  for (const Chip& chip : kChips) {
    if (!first) DrainInput(run.port);  // the rest of the previous answer
    first = false;
    Reply reply = ReadFlash(run.port, ChipBase(chip) + kChipVersionOffset);
    if (StepResult end = Interrupted(run, ConnectionLost())) return end;
    run.answers.chip_versions[&chip - kChips] = reply.view();
    ChipVersion version = ParseChipVersion(reply.view());
    bool version_current = IsCurrentVersion(chip, version);
    bool broken =
        version_current && !run.force && run.sum_current_chips && !StoredImageSound(run, chip);
    if (StepResult end = Interrupted(run, ConnectionLost())) return end;
    uint32_t state = version_current && !broken ? kChipCurrent : 0;
    run.*chip.state = state;
    run.host.Status(FormatText(chip.version_line, version.value, reply.text, state), 1);
    if (broken) run.host.Status(FormatText(text::kChipImageBroken, chip.name), 1);
  }
  return std::nullopt;
}

// The refusal of a unit of `model`, which is not the HalvexA.
RunEnd Refusal(const Model& model, const Identity& id) {
  return {RunOutcome::kRefused, EndOrder::kStatusAbortCloseBox,
          FormatText(model.refusal, id.device_id, id.revision, static_cast<int>(id.serial)),
          model.box, BoxStyle::kError};
}

}  // namespace

int CompareRev(uint32_t a, uint32_t b) {
  uint32_t pair_a = YearPair(a);
  uint32_t pair_b = YearPair(b);
  if (pair_a == pair_b) {
    pair_a = MonthPair(a);
    pair_b = MonthPair(b);
  }
  if (pair_a == pair_b) {
    pair_a = DayPair(a);
    pair_b = DayPair(b);
  }
  return pair_a < pair_b ? -1 : pair_a > pair_b ? 1 : 0;
}

const char* ModelName(const Identity& identity) {
  return ModelOf(identity).name;
}

WriteMode WriteModeFor(bool boot_loader, uint32_t revision) {
  if (boot_loader) return WriteMode::kDirect;
  return CompareRev(revision, kScratchRevision) >= 0 ? WriteMode::kScratch : WriteMode::kDirect;
}

StepResult Identify(RunState& run) {
  run.host.Status(text::kCheckingVersion, 1);
  SendCommand(cmd::kIdentify, run.port);
  // Interrupted, no identity came: a unit that named no model.
  run.identity = ParseIdentity(ReadAnswer(run.port, cmd::kIdentityReplyLen).view());
  const Identity& id = run.identity;
  const Model& model = ModelOf(id);
  if (StepResult end = Interrupted(run, Refusal(kUnknownModel, id))) return end;
  run.host.Identified(id, model.name);
  if (model.refusal) return Refusal(model, id);
  run.force = run.host.UpdateMethod() == kMethodForce;
  if (StepResult end = ReadChipVersions(run)) return end;
  run.host.Status(FormatText(text::kIdentity, kModelName, id.revision, static_cast<int>(id.serial),
                             static_cast<int>(run.line_speed)),
                  1);
  run.host.Status(FormatText(text::kUpdaterRevision, kUpdaterRevision), 1);
  DrainInput(run.port);
  return std::nullopt;
}

StepResult CheckMode(RunState& run) {
  run.host.Status(text::kCheckingMode, 1);
  SendCommand(cmd::kBootLoaderQuery, run.port);
  bool boot_loader = ReadAnswer(run.port, cmd::kModeReplyLen).Is(cmd::kOk);
  // No exit of its own: a unit lost meanwhile ends the run as at the connection.
  if (StepResult end = Interrupted(run, ConnectionLost())) return end;
  run.answers.boot_loader = boot_loader;
  if (boot_loader) {
    run.host.Status(text::kBootLoaderMode, 1);
    run.host.Status(text::kCheckingBootLoader, 1);
    SendCommand(cmd::kBootLoaderVersion, run.port);
    Reply version = ReadAnswer(run.port, cmd::kModeReplyLen);
    if (StepResult end = Interrupted(run, ConnectionLost())) return end;
    run.answers.boot_loader_version = version.view();
    run.host.Status(FormatText(text::kBootLoaderVersion, version.text), 1);
  } else {
    run.host.Status(text::kNormalMode, 1);
  }
  run.mode = WriteModeFor(boot_loader, run.identity.revision);
  return std::nullopt;
}

}  // namespace halvex
