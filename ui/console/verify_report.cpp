/*
 * Turns a finished verify check into an exit code, a one-sentence verdict, a text report and one
 * --json event. Three small tests classify the check: Accepted (the survey succeeded), Identified
 * (it succeeded, or the unit refused as another model) and ReadAll (the reading itself finished).
 * The text and JSON builders branch on these tests in the same order. Each image's verdict then
 * picks its wording through Fault, ImageText and ResultName.
 */
#include "ui/console/verify_report.h"

#include "base/text.h"
#include "images/release.h"
#include "ui/console/identify_report.h"
#include "ui/console/json.h"

namespace halvex::console {
namespace {

bool Accepted(const UnitCheck& check) {
  return check.survey.outcome == RunOutcome::kSuccess;
}

// A HalvexA, or another model: a unit that said who it is.
bool Identified(const UnitCheck& check) {
  return Accepted(check) || check.survey.outcome == RunOutcome::kRefused;
}

bool ReadAll(const UnitCheck& check) {
  return check.outcome == RunOutcome::kSuccess;
}

std::string Sum(uint32_t sum) {
  return FormatText("0x%08x", static_cast<unsigned>(sum));
}

std::string Release() {
  return FormatText("%06x", static_cast<unsigned>(kUpdaterRevision));
}

// What the verdict sentence says of an image that is not the release's.
std::string Fault(const CheckedImage& image) {
  switch (image.verdict) {
    case ImageVerdict::kDiffers:
      return std::string(image.name) + " differs";
    case ImageVerdict::kNoSum:
      return std::string(image.name) + " gave no sum";
    case ImageVerdict::kNoPlace:
      return std::string(image.name) + " was not read (its place is unknown)";
    case ImageVerdict::kNotRead:
      return std::string(image.name) + " was not read";
    case ImageVerdict::kMatches:
      break;
  }
  // Reached only for kMatches, which counts as no fault, so CheckVerdict skips that image.
  return "";
}

std::string ImageText(const CheckedImage& image) {
  switch (image.verdict) {
    case ImageVerdict::kMatches:
      return "matches this release";
    case ImageVerdict::kDiffers:
      return "differs: the unit's sum " + Sum(*image.remote) + ", this release's " +
             Sum(image.expected);
    case ImageVerdict::kNoSum:
      return "no sum read (it answered " + QuotedAnswer(image.answer) + "), this release's " +
             Sum(image.expected);
    case ImageVerdict::kNoPlace:
      return "not read: the unit named no FPGA place";
    case ImageVerdict::kNotRead:
      break;
  }
  return "not read";
}

// In the words --identify uses: "0x100000", or why it is not known.
std::string FpgaPlaceText(const UnitSurvey& survey) {
  if (survey.fpga_address) {
    return FormatText("0x%06X", static_cast<unsigned>(*survey.fpga_address));
  }
  return "unknown (it answered " + QuotedAnswer(survey.fpga_location) + " when asked for it)";
}

std::string TookText(const UnitCheck& check) {
  // Rounds to the nearest tenth of a second: 1,234,567 us gives (1,234,567 + 50,000) / 100,000 =
  // 12 tenths, shown as 1.2 s.
  uint64_t tenths = (check.took_us + 50'000) / 100'000;
  return FormatText("The check took %llu.%llu s.\n", static_cast<unsigned long long>(tenths / 10),
                    static_cast<unsigned long long>(tenths % 10));
}

const char* ResultName(ImageVerdict verdict) {
  switch (verdict) {
    case ImageVerdict::kMatches:
      return "matches";
    case ImageVerdict::kDiffers:
      return "differs";
    case ImageVerdict::kNoSum:
      return "no_sum";
    case ImageVerdict::kNoPlace:
      return "no_place";
    case ImageVerdict::kNotRead:
      break;
  }
  return "not_read";
}

Json ImagesJson(const UnitCheck& check) {
  Json images = Json::array();
  for (const CheckedImage& image : check.images) {
    Json entry;
    entry["image"] = JsonText(image.name);
    entry["result"] = ResultName(image.verdict);
    // Images with no place, or never read, get a null address and a null answer, while length and
    // expected are written for every image.
    bool placed =
        image.verdict != ImageVerdict::kNoPlace && image.verdict != ImageVerdict::kNotRead;
    entry["address"] = placed ? Json(image.address) : Json(nullptr);
    entry["length"] = image.length;
    entry["expected"] = image.expected;
    entry["remote"] = image.remote ? Json(*image.remote) : Json(nullptr);
    entry["answer"] = placed ? JsonText(image.answer) : Json(nullptr);
    images.push_back(entry);
  }
  return images;
}

}  // namespace

ExitCode CheckExitCode(const UnitCheck& check) {
  // A session that stopped early exits with its own outcome's code before any image verdict is
  // looked at.
  if (!ReadAll(check)) return ExitCodeFor(check.outcome);
  // A no-place FPGA image decides the exit only when every other image matched. Any image that
  // differs or gave no sum returns kExitFirmwareDiffers at once.
  bool fpga_unplaced = false;
  for (const CheckedImage& image : check.images) {
    if (image.verdict == ImageVerdict::kNoPlace) {
      fpga_unplaced = true;
    } else if (image.verdict != ImageVerdict::kMatches) {
      return kExitFirmwareDiffers;
    }
  }
  return fpga_unplaced ? kExitFpgaLocationFailed : kExitSuccess;
}

std::string CheckVerdict(const UnitCheck& check) {
  // A unit that was not accepted gets an empty verdict; CheckText only asks for one after its own
  // Accepted test.
  if (!Accepted(check)) return "";
  if (check.AllMatch())
    return "The unit holds this release (" + Release() + "): all five images match.";
  std::string faults;
  for (const CheckedImage& image : check.images) {
    std::string fault = Fault(image);
    if (fault.empty()) continue;
    // Joins the faults with ", " in image order, so two faults read "tx differs, " followed by the
    // second.
    faults += (faults.empty() ? "" : ", ") + fault;
  }
  // An early end gets its own sentence, because its list holds unread images, not proof that the
  // unit differs.
  if (!ReadAll(check)) return "The check ended before every image was read: " + faults + ".";
  return "The unit does not hold this release (" + Release() + "): " + faults + ".";
}

std::string CheckText(const UnitCheck& check) {
  const UnitSurvey& survey = check.survey;
  // A unit that never identified itself gets only the time line.
  if (!Identified(check)) return "\n" + TookText(check);
  if (!Accepted(check)) {
    return "\n" + IdentityLine(survey) + ": another model; this updater is for the HalvexA.\n" +
           TookText(check);
  }
  std::string text = "\n" + IdentityLine(survey) + "\n";
  // %-12s pads each label to twelve columns, so the values line up one under another.
  text += FormatText("  %-12s %s\n", "mode", ModeText(survey).c_str());
  text += FormatText("  %-12s %s\n", "FPGA place", FpgaPlaceText(survey).c_str());
  for (const CheckedImage& image : check.images) {
    text += FormatText("  %-12s %s\n", image.name, ImageText(image).c_str());
  }
  return text + "\n" + CheckVerdict(check) + "\n" + TookText(check);
}

std::string CheckJson(const UnitCheck& check) {
  const UnitSurvey& survey = check.survey;
  Json event = JsonEvent("verify");
  event["identified"] = Identified(check);
  if (Identified(check)) {
    event["model"] = JsonText(survey.model);
    event["device_id"] = survey.identity.device_id;
    event["revision"] = FormatText("%06x", static_cast<unsigned>(survey.identity.revision));
    event["serial"] = survey.identity.serial;
    event["accepted"] = Accepted(check);
  }
  if (Accepted(check)) {
    // Mode and FPGA keys are written only for an accepted unit; for any other unit they are
    // absent, not null.
    event["mode"] = survey.boot_loader ? "boot_loader" : "normal";
    event["boot_loader_version"] =
        survey.boot_loader ? JsonText(survey.boot_loader_version) : Json(nullptr);
    event["fpga_location"] = JsonText(survey.fpga_location);
    event["fpga_address"] = survey.fpga_address ? Json(*survey.fpga_address) : Json(nullptr);
  }
  event["release"] = Release();
  event["images"] = ImagesJson(check);
  // Needs ReadAll as well as AllMatch, in line with CheckVerdict's split between its two
  // sentences.
  event["holds_release"] = ReadAll(check) && check.AllMatch();
  // Rounds to whole milliseconds before dividing: 1,234,567 us gives (1,234,567 + 500) / 1000 =
  // 1235 ms, then 1.235 s.
  event["seconds"] = static_cast<double>((check.took_us + 500) / 1000) / 1000;
  return JsonLine(event);
}

}  // namespace halvex::console
