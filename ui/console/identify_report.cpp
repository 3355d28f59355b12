/*
 * Turns a UnitSurvey and its UpdateForecasts into the --identify report, either as text for people
 * or as JSON events. Each anonymous helper formats one piece: chips, FPGA, the plan table, the
 * forecast table or a JSON object. SurveyText and SurveyJson then put those pieces together in a
 * fixed order. Both return nothing when the survey identified no unit, and for a refused model
 * they stop after the identity. The per-method totals and the FPGA-location warning come from the
 * same plan flags in both forms, so text and JSON agree on what each method writes.
 */
#include "ui/console/identify_report.h"

#include "base/text.h"
#include "engine/displayable.h"
#include "engine/messages.h"
#include "images/images.h"
#include "protocol/exchanges.h"
#include "ui/console/json.h"

namespace halvex::console {
namespace {

// Indexed by a Method value, so the two entries must stay in the order of the Method values they
// name.
const char* const kMethodNames[] = {"auto", "force"};

// Microseconds to seconds: 1500000 us gives 1.5.
double Seconds(uint64_t us) {
  return static_cast<double>(us) / 1e6;
}

// Six lowercase hex digits, zero-padded: 0x42019 gives "042019".
std::string Revision(uint32_t revision) {
  return FormatText("%06x", static_cast<unsigned>(revision));
}

bool Accepted(const UnitSurvey& survey) {
  return survey.outcome == RunOutcome::kSuccess;
}

// Whether the surveyed unit was identified at all: a HalvexA, or another model.
bool Identified(const UnitSurvey& survey) {
  // kRefused counts as identified: the unit answered but is another model, which both reports show
  // by its identity only.
  return Accepted(survey) || survey.outcome == RunOutcome::kRefused;
}

// Bytes and blocks summed over the images one method writes.
struct Totals {
  uint64_t bytes = 0, blocks = 0;
};
// Adds only the images whose written flag for `method` is set; with none set, both sums stay 0.
// Example: images of 100 bytes in 1 block and 300 bytes in 3 blocks, only the second written, give
// 300 and 3.
Totals TotalsOf(const UnitSurvey& survey, Method method) {
  Totals totals;
  for (const PlannedImage& image : survey.plan) {
    if (!image.written[method]) continue;
    totals.bytes += image.bytes;
    totals.blocks += image.blocks;
  }
  return totals;
}

// An update with `method` writes the FPGA image, but the unit did not say where.
bool EndsAtFpgaLocation(const UnitSurvey& survey, Method method) {
  // Reads plan[0] as the FPGA image, so the plan must hold at least one entry, with the FPGA image
  // first.
  return survey.plan[0].written[method] && !survey.fpga_address;
}

bool Completes(const UpdateForecast& forecast) {
  // True only when the timeline and every per-speed prediction complete; with no speeds, the
  // timeline alone decides.
  bool completes = forecast.timeline.completes;
  for (const Prediction& p : forecast.speeds) completes = completes && p.completes;
  return completes;
}

std::string ChipText(const ChipSurvey& chip) {
  // The version is shown as a number only when it was read completely; otherwise the raw reply is
  // shown, quoted.
  std::string text = chip.version.complete
                         ? FormatText("version %d: ", static_cast<int>(chip.version.value))
                         : "version unreadable (it answered " + QuotedAnswer(chip.reply) + "): ";
  // The order matters. A current chip wins. A chip whose version is current but which is not
  // current itself has an incomplete image. Both that case and any other chip are due.
  if (chip.current) return text + "current";
  if (chip.version_current) return text + "its image in the unit is incomplete: due";
  return text + "due";
}

// "sound (it answered Ok), at 0x100000".
std::string FpgaText(const UnitSurvey& survey) {
  // Sound only when the probe answered exactly cmd::kOk; any other answer, or none, is quoted.
  std::string text = survey.fpga_probe == cmd::kOk
                         ? "sound (it answered Ok)"
                         : "fails its check (it answered " + QuotedAnswer(survey.fpga_probe) + ")";
  // A known address is shown as six uppercase hex digits, for example 0x100000.
  if (survey.fpga_address) {
    return text + FormatText(", at 0x%06X", static_cast<unsigned>(*survey.fpga_address));
  }
  // Without an address, the answer to the location request is quoted instead.
  return text + ", its place unknown (it answered " + QuotedAnswer(survey.fpga_location) +
         " when asked for it)";
}

// "Auto writes section 0: always; tx: version 1000800 is older than 1000900".
std::string AutoReasons(const UnitSurvey& survey) {
  // Entries are joined by "; ". When Auto writes nothing, the line reads "  Auto writes " with an
  // empty list.
  std::string text;
  for (const PlannedImage& image : survey.plan) {
    if (!image.written[kMethodAuto]) continue;
    text += (text.empty() ? "" : "; ") + std::string(image.name) + ": " + image.reason;
  }
  return "  Auto writes " + text + "\n";
}

std::string PlanText(const UnitSurvey& survey) {
  std::string text = "What an update would write:\n";
  // Header and rows share the same field widths, so the columns line up.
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
  text += AutoReasons(survey);
  // One warning per method whose update would stop at the FPGA location step; none when the
  // address is known.
  for (Method method : {kMethodAuto, kMethodForce}) {
    if (EndsAtFpgaLocation(survey, method)) {
      text += FormatText(
          "  With %s the FPGA image is due but its area unknown: that update ends with \"%s\".\n",
          kMethodNames[method], halvex::text::kFpgaLocationFailedBox);
    }
  }
  return text;
}

// "1:31 (1:29 to 1:41)", or why there is no figure.
std::string PredictionText(const UpdateForecast& forecast, size_t speed) {
  // A forecast that does not complete has no figures at any speed.
  if (!Completes(forecast)) return "would not complete";
  // `speed` indexes this forecast's speeds, so both forecasts passed to ForecastText must list the
  // same speeds in the same order.
  const Prediction& p = forecast.speeds[speed];
  return MinutesSeconds(Seconds(p.typical_us)) + " (" + MinutesSeconds(Seconds(p.fast_us)) +
         " to " + MinutesSeconds(Seconds(p.slow_us)) + ")";
}

std::string ForecastText(const UpdateForecast& by_auto, const UpdateForecast& by_force) {
  // When neither method completes, one line replaces the whole table.
  if (!Completes(by_auto) && !Completes(by_force)) {
    return "An update would not complete against this unit (see above).\n";
  }
  std::string text = FormatText(
      "Predicted duration of an update, the unit erasing a sector in %u ms\n"
      "(from %u ms for a fast flash to %u ms for a slow one):\n"
      "  %-12s %-22s %s\n",
      kTypicalEraseStepMs, kFastEraseStepMs, kSlowEraseStepMs, "", "auto", "force");
  // The rows come from a completing forecast, Auto preferred; the other column then reads "would
  // not complete" without being indexed.
  const UpdateForecast& listed = Completes(by_auto) ? by_auto : by_force;
  for (size_t i = 0; i < listed.speeds.size(); ++i) {
    text += FormatText("  %6u baud  %-22s %s\n", static_cast<unsigned>(listed.speeds[i].line_speed),
                       PredictionText(by_auto, i).c_str(), PredictionText(by_force, i).c_str());
  }
  // "-" stands in the timeline column for a method that does not complete.
  auto timeline = [](const UpdateForecast& forecast) {
    return Completes(forecast) ? MinutesSeconds(Seconds(forecast.timeline.typical_us))
                               : std::string("-");
  };
  text += "  without line time (the protocol's own pauses and waits): " + timeline(by_auto) +
          " auto, " + timeline(by_force) + " force\n";
  return text;
}

// Seconds to the millisecond.
double JsonSeconds(uint64_t us) {
  // Rounds to whole milliseconds first: 1234567 us gives 1235 ms, then 1.235.
  return static_cast<double>((us + 500) / 1000) / 1000;
}

Json FpgaJson(const UnitSurvey& survey) {
  Json fpga;
  fpga["probe"] = JsonText(survey.fpga_probe);
  // "sound" follows the same rule as the text: the probe equals cmd::kOk.
  fpga["sound"] = survey.fpga_probe == cmd::kOk;
  fpga["location"] = JsonText(survey.fpga_location);
  // JSON null when the unit gave no FPGA address.
  fpga["address"] = survey.fpga_address ? Json(*survey.fpga_address) : Json(nullptr);
  return fpga;
}

Json ChipsJson(const UnitSurvey& survey) {
  Json chips = Json::array();
  for (const ChipSurvey& chip : survey.chips) {
    Json entry;
    entry["chip"] = JsonText(chip.name);
    entry["read"] = JsonText(chip.reply);
    // The version value is written as held, whether or not it was read completely; "read" carries
    // the raw reply.
    entry["version"] = chip.version.value;
    entry["version_current"] = chip.version_current;
    entry["current"] = chip.current;
    chips.push_back(entry);
  }
  return chips;
}

Json PlanJson(const UnitSurvey& survey, const UpdateForecast& forecast) {
  Json plan = JsonEvent("plan");
  // A reference into `plan`, so entries pushed here land in the event itself.
  Json& images = plan["images"] = Json::array();
  for (const PlannedImage& image : survey.plan) {
    Json entry;
    entry["image"] = JsonText(image.name);
    entry["bytes"] = image.bytes;
    entry["blocks"] = image.blocks;
    entry["auto"] = image.written[kMethodAuto];
    entry["force"] = image.written[kMethodForce];
    images.push_back(entry);
  }
  for (Method method : {kMethodAuto, kMethodForce}) {
    Totals totals = TotalsOf(survey, method);
    // Adds an "auto" and a "force" object to the plan, named by kMethodNames.
    Json& written = plan[kMethodNames[method]];
    written["bytes"] = totals.bytes;
    written["blocks"] = totals.blocks;
    written["ends_at_fpga_location"] = EndsAtFpgaLocation(survey, method);
  }
  // Names which method the completion and duration figures below belong to.
  plan["method"] = kMethodNames[forecast.method];
  plan["erase_step_ms"] = kTypicalEraseStepMs;
  plan["fast_erase_step_ms"] = kFastEraseStepMs;
  plan["slow_erase_step_ms"] = kSlowEraseStepMs;
  plan["completes"] = Completes(forecast);
  // The duration of an update that does not complete is no prediction.
  if (!Completes(forecast)) {
    plan["predicted"] = nullptr;
    plan["timeline_s"] = nullptr;
    return plan;
  }
  // One entry per line speed, in the forecast's order, with typical, fast and slow durations.
  Json& predicted = plan["predicted"] = Json::array();
  for (const Prediction& p : forecast.speeds) {
    Json entry;
    entry["speed"] = p.line_speed;
    entry["s"] = JsonSeconds(p.typical_us);
    entry["fast_s"] = JsonSeconds(p.fast_us);
    entry["slow_s"] = JsonSeconds(p.slow_us);
    predicted.push_back(entry);
  }
  plan["timeline_s"] = JsonSeconds(forecast.timeline.typical_us);
  return plan;
}

}  // namespace

std::string QuotedAnswer(const std::string& answer) {
  // An empty answer reads "no answer"; any other is quoted after Displayable makes it safe to
  // show.
  return answer.empty() ? "no answer" : "\"" + Displayable(answer) + "\"";
}

std::string IdentityLine(const UnitSurvey& survey) {
  const Identity& id = survey.identity;
  // The device id is in hex, the revision goes through Revision, and the serial is decimal.
  return FormatText("%s, device id 0x%x, firmware revision %s, serial number %u", survey.model,
                    static_cast<unsigned>(id.device_id), Revision(id.revision).c_str(),
                    static_cast<unsigned>(id.serial));
}

std::string ModeText(const UnitSurvey& survey) {
  // The boot-loader version is quoted like any answer, so an empty one reads "no answer".
  return survey.boot_loader ? "boot loader, version " + QuotedAnswer(survey.boot_loader_version)
                            : "normal operation";
}

std::string SurveyText(const UnitSurvey& survey, const UpdateForecast& by_auto,
                       const UpdateForecast& by_force) {
  // A session that identified no unit reports nothing.
  if (!Identified(survey)) return "";
  // A refused model gets its identity line and nothing more.
  if (!Accepted(survey)) {
    return "\n" + IdentityLine(survey) + ": another model; this updater is for the HalvexA.\n";
  }
  std::string text = "\n" + IdentityLine(survey) + "\n";
  text += FormatText("  %-12s %s\n", "mode", ModeText(survey).c_str());
  text += FormatText("  %-12s %s, blocks of %u bytes\n", "write mode",
                     survey.write_mode == WriteMode::kScratch ? "via the scratch area" : "direct",
                     static_cast<unsigned>(survey.block_length));
  text += FormatText("  %-12s %s\n", "FPGA image", FpgaText(survey).c_str());
  for (const ChipSurvey& chip : survey.chips) {
    text += FormatText("  %-12s %s\n", (std::string(chip.name) + " chip").c_str(),
                       ChipText(chip).c_str());
  }
  // Identity, mode, write mode, FPGA and chips, then the plan, then the forecasts, separated by
  // blank lines.
  return text + "\n" + PlanText(survey) + "\n" + ForecastText(by_auto, by_force);
}

std::string SurveyJson(const UnitSurvey& survey, const UpdateForecast& forecast) {
  // As in SurveyText: no unit identified, no events.
  if (!Identified(survey)) return "";
  Json identity = JsonEvent("identity");
  identity["model"] = JsonText(survey.model);
  identity["device_id"] = survey.identity.device_id;
  identity["revision"] = Revision(survey.identity.revision);
  identity["serial"] = survey.identity.serial;
  identity["accepted"] = Accepted(survey);
  // For another model, only the identity event is printed, with "accepted" false.
  if (!Accepted(survey)) return JsonLine(identity);
  identity["mode"] = survey.boot_loader ? "boot_loader" : "normal";
  identity["boot_loader_version"] =
      survey.boot_loader ? JsonText(survey.boot_loader_version) : Json(nullptr);
  identity["write_mode"] = survey.write_mode == WriteMode::kScratch ? "scratch" : "direct";
  identity["block_length"] = survey.block_length;
  identity["line_speed"] = survey.line_speed;
  // The updater's own revision, formatted like the unit's.
  identity["updater_revision"] = Revision(kUpdaterRevision);
  identity["fpga"] = FpgaJson(survey);
  identity["chips"] = ChipsJson(survey);
  // Two lines: the identity event, then the plan event.
  return JsonLine(identity) + JsonLine(PlanJson(survey, forecast));
}

}  // namespace halvex::console
