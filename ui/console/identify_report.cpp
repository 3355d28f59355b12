#include "ui/console/identify_report.h"

#include "engine/messages.h"
#include "images/images.h"
#include "protocol/exchanges.h"
#include "ui/console/console_host.h"
#include "ui/console/json.h"

namespace halvex::console {
namespace {

const char* const kMethodNames[] = {"auto", "force"};

double Seconds(uint64_t us) {
  return static_cast<double>(us) / 1e6;
}

std::string Revision(uint32_t revision) {
  return FormatText("%06x", static_cast<unsigned>(revision));
}

// An answer of the unit as received, quoted and safe on a terminal.
std::string Answer(const std::string& answer) {
  return answer.empty() ? "no answer" : "\"" + Displayable(answer) + "\"";
}

bool Accepted(const UnitSurvey& survey) {
  return survey.outcome == RunOutcome::kSuccess;
}

// Whether the surveyed unit was identified at all: a HalvexA, or another model.
bool Identified(const UnitSurvey& survey) {
  return Accepted(survey) || survey.outcome == RunOutcome::kRefused;
}

struct Totals {
  uint64_t bytes = 0, blocks = 0;
};
Totals TotalsOf(const UnitSurvey& survey, int method) {
  Totals totals;
  for (const PlannedImage& image : survey.plan) {
    if (!image.written[method]) continue;
    totals.bytes += image.bytes;
    totals.blocks += image.blocks;
  }
  return totals;
}

// An update with `method` writes the FPGA image, but the unit did not say where.
bool EndsAtFpgaLocation(const UnitSurvey& survey, int method) {
  return survey.plan[0].written[method] && !survey.fpga_address;
}

bool Completes(const UpdateForecast& forecast) {
  bool completes = forecast.timeline.completes;
  for (const Prediction& p : forecast.speeds) completes = completes && p.completes;
  return completes;
}

std::string IdentityLine(const UnitSurvey& survey) {
  const Identity& id = survey.identity;
  return FormatText("%s, device id %u, SW Rev:%s, serial number %u", survey.model,
                    static_cast<unsigned>(id.device_id), Revision(id.revision).c_str(),
                    static_cast<unsigned>(id.serial));
}

std::string ChipText(const ChipSurvey& chip) {
  std::string text = FormatText("version %d (read %s): ", static_cast<int>(chip.version.value),
                                Answer(chip.reply).c_str());
  if (chip.current) return text + "current";
  if (chip.version_current) return text + "its image in the unit is incomplete: due";
  return text + "due";
}

std::string FpgaText(const UnitSurvey& survey) {
  std::string text = survey.fpga_probe == cmd::kOk ? "passes its check" : "fails its check";
  text += " (\"Z6a\" answered " + Answer(survey.fpga_probe) + "); ";
  if (survey.fpga_address) {
    text += FormatText("area at 0x%06X", static_cast<unsigned>(*survey.fpga_address));
  } else {
    text += "area unknown";
  }
  return text + " (\"Z35\" answered " + Answer(survey.fpga_location) + ")";
}

std::string PlanText(const UnitSurvey& survey) {
  std::string text = "What an update would write:\n";
  text += FormatText("  %-10s %9s %7s  %5s  %5s\n", "image", "bytes", "blocks", "auto", "force");
  for (const PlannedImage& image : survey.plan) {
    text +=
        FormatText("  %-10s %9u %7u  %5s  %5s\n", image.name, static_cast<unsigned>(image.bytes),
                   static_cast<unsigned>(image.blocks), image.written[kMethodAuto] ? "yes" : "-",
                   image.written[kMethodForce] ? "yes" : "-");
  }
  Totals by_auto = TotalsOf(survey, kMethodAuto), by_force = TotalsOf(survey, kMethodForce);
  text += FormatText("  auto writes %llu bytes in %llu blocks, force %llu bytes in %llu blocks\n",
                     static_cast<unsigned long long>(by_auto.bytes),
                     static_cast<unsigned long long>(by_auto.blocks),
                     static_cast<unsigned long long>(by_force.bytes),
                     static_cast<unsigned long long>(by_force.blocks));
  for (int method : {kMethodAuto, kMethodForce}) {
    if (EndsAtFpgaLocation(survey, method)) {
      text += FormatText(
          "  With %s the FPGA image is due but its area unknown: that update ends with \"%s\".\n",
          kMethodNames[method], halvex::text::kFpgaLocationFailedBox);
    }
  }
  return text;
}

std::string ForecastText(const UpdateForecast& forecast) {
  const char* method = kMethodNames[forecast.method];
  if (!Completes(forecast)) {
    return FormatText("An update with %s would not complete against this unit (see above).\n",
                      method);
  }
  std::string text = FormatText(
      "Predicted duration of an update with %s, the unit erasing a sector in %u ms\n"
      "(from %u ms for a fast flash to %u ms for a slow one):\n",
      method, kTypicalEraseStepMs, kFastEraseStepMs, kSlowEraseStepMs);
  for (const Prediction& p : forecast.speeds) {
    text += FormatText("  %6u baud  %6s   (%s to %s)\n", static_cast<unsigned>(p.line_speed),
                       MinutesSeconds(Seconds(p.typical_us)).c_str(),
                       MinutesSeconds(Seconds(p.fast_us)).c_str(),
                       MinutesSeconds(Seconds(p.slow_us)).c_str());
  }
  text += "  without line time (the protocol's own pauses and waits): " +
          MinutesSeconds(Seconds(forecast.timeline.typical_us)) + "\n";
  return text;
}

std::string FpgaJson(const UnitSurvey& survey) {
  JsonObject fpga;
  fpga.Text("probe", survey.fpga_probe)
      .Bool("sound", survey.fpga_probe == cmd::kOk)
      .Text("location", survey.fpga_location);
  if (survey.fpga_address) {
    fpga.Number("address", *survey.fpga_address);
  } else {
    fpga.Raw("address", "null");
  }
  return fpga.Object();
}

std::string ChipsJson(const UnitSurvey& survey) {
  std::string chips = "[";
  for (const ChipSurvey& chip : survey.chips) {
    if (chips.size() > 1) chips += ",";
    chips += JsonObject()
                 .Text("chip", chip.name)
                 .Text("read", chip.reply)
                 .Number("version", chip.version.value)
                 .Bool("version_current", chip.version_current)
                 .Bool("current", chip.current)
                 .Object();
  }
  return chips + "]";
}

std::string PlanJson(const UnitSurvey& survey, const UpdateForecast& forecast) {
  std::string images = "[";
  for (const PlannedImage& image : survey.plan) {
    if (images.size() > 1) images += ",";
    images += JsonObject()
                  .Text("image", image.name)
                  .Number("bytes", image.bytes)
                  .Number("blocks", image.blocks)
                  .Bool("auto", image.written[kMethodAuto])
                  .Bool("force", image.written[kMethodForce])
                  .Object();
  }
  images += "]";
  std::string predicted = "[";
  for (const Prediction& p : forecast.speeds) {
    if (predicted.size() > 1) predicted += ",";
    predicted += JsonObject()
                     .Number("speed", p.line_speed)
                     .Real("s", Seconds(p.typical_us))
                     .Real("fast_s", Seconds(p.fast_us))
                     .Real("slow_s", Seconds(p.slow_us))
                     .Object();
  }
  predicted += "]";
  JsonLine plan("plan");
  plan.Raw("images", images);
  for (int method : {kMethodAuto, kMethodForce}) {
    Totals totals = TotalsOf(survey, method);
    plan.Raw(kMethodNames[method],
             JsonObject()
                 .Number("bytes", static_cast<long long>(totals.bytes))
                 .Number("blocks", static_cast<long long>(totals.blocks))
                 .Bool("ends_at_fpga_location", EndsAtFpgaLocation(survey, method))
                 .Object());
  }
  plan.Text("method", kMethodNames[forecast.method])
      .Number("erase_step_ms", kTypicalEraseStepMs)
      .Number("fast_erase_step_ms", kFastEraseStepMs)
      .Number("slow_erase_step_ms", kSlowEraseStepMs)
      .Bool("completes", Completes(forecast));
  // The duration of an update that does not complete is no prediction.
  if (Completes(forecast)) {
    plan.Raw("predicted", predicted).Real("timeline_s", Seconds(forecast.timeline.typical_us));
  } else {
    plan.Raw("predicted", "null").Raw("timeline_s", "null");
  }
  return plan.Line();
}

}  // namespace

std::string SurveyText(const UnitSurvey& survey, const UpdateForecast& forecast) {
  if (!Identified(survey)) return "";
  if (!Accepted(survey)) {
    return "\n" + IdentityLine(survey) + ": another model; this updater is for the HalvexA.\n";
  }
  std::string text = "\n" + IdentityLine(survey) + "\n";
  text += FormatText("  %-12s %s\n", "mode",
                     survey.boot_loader
                         ? ("boot loader, version " + Answer(survey.boot_loader_version)).c_str()
                         : "normal operation");
  text += FormatText("  %-12s %s, blocks of %u bytes\n", "write mode",
                     survey.write_mode == WriteMode::kScratch ? "via the scratch area" : "direct",
                     static_cast<unsigned>(survey.block_length));
  text += FormatText("  %-12s %s\n", "FPGA", FpgaText(survey).c_str());
  for (const ChipSurvey& chip : survey.chips) {
    text += FormatText("  %-12s %s\n", (std::string(chip.name) + " chip").c_str(),
                       ChipText(chip).c_str());
  }
  return text + "\n" + PlanText(survey) + "\n" + ForecastText(forecast);
}

std::string SurveyJson(const UnitSurvey& survey, const UpdateForecast& forecast) {
  if (!Identified(survey)) return "";
  JsonLine identity("identity");
  identity.Text("model", survey.model)
      .Number("device_id", survey.identity.device_id)
      .Text("revision", Revision(survey.identity.revision))
      .Number("serial", survey.identity.serial)
      .Bool("accepted", Accepted(survey));
  if (!Accepted(survey)) return identity.Line();
  identity.Text("mode", survey.boot_loader ? "boot_loader" : "normal")
      .Raw("boot_loader_version",
           survey.boot_loader ? JsonQuote(survey.boot_loader_version) : std::string("null"))
      .Text("write_mode", survey.write_mode == WriteMode::kScratch ? "scratch" : "direct")
      .Number("block_length", survey.block_length)
      .Number("line_speed", survey.line_speed)
      .Text("updater_revision", Revision(kUpdaterRevision))
      .Raw("fpga", FpgaJson(survey))
      .Raw("chips", ChipsJson(survey));
  return identity.Line() + PlanJson(survey, forecast);
}

}  // namespace halvex::console
