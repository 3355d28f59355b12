#include "ui/console/run_progress.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <tuple>
#include <utility>

#include "forecast/prediction.h"
#include "protocol/commands.h"

namespace halvex::console {
namespace {

constexpr size_t kFpga = 0, kSection0 = 4;  // in the plan's order

}  // namespace

MillisecondClock SteadyMilliseconds() {
  return [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
}

Predictor PredictInBackground(bool line_time) {
  return [line_time](const UnitSurvey& plan, Method method) {
    UnitSurvey unit = plan;
    // The run asks for the FPGA's place only when it writes the image; the
    // low one is the usual answer.
    if (unit.fpga_location.empty()) unit.fpga_location = cmd::kFpgaLocationLow;
    sim::UnitConfig like = UnitLike(unit, kTypicalEraseStepMs);
    uint32_t speed = unit.line_speed;
    // Units surveyed alike (a service bench of one model on one release)
    // share one prediction: each costs a whole update in virtual time, and
    // they come all at once.
    static std::mutex mutex;
    static std::vector<std::pair<std::tuple<sim::UnitConfig, uint32_t, Method, bool>,
                                 std::shared_future<std::optional<uint64_t>>>>
        predictions;
    std::tuple<sim::UnitConfig, uint32_t, Method, bool> key{like, speed, method, line_time};
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [made_for, prediction] : predictions) {
      if (made_for == key) return prediction;
    }
    auto prediction = std::async(std::launch::async,
                                 [like, speed, method, line_time]() -> std::optional<uint64_t> {
                                   VirtualUpdate update =
                                       RunVirtualUpdate(like, speed, method, line_time);
                                   if (update.outcome != RunOutcome::kSuccess) return std::nullopt;
                                   return update.duration_us / 1000;
                                 })
                          .share();
    predictions.emplace_back(std::move(key), prediction);
    return prediction;
  };
}

std::string Elapsed(uint64_t ms) {
  return MinutesSeconds(static_cast<double>(ms / 1000));
}

RunProgress::RunProgress(Method method, MillisecondClock now, Predictor predict)
    : method_(method), now_(std::move(now)), predict_(std::move(predict)), start_ms_(now_()) {}

std::string RunProgress::ShownName(std::string_view image) const {
  if (image == "FPGA") return "FPGA image";
  if (image == "section 0") {
    if (!plan_) return "section 0";
    return plan_->write_mode == WriteMode::kScratch ? "section 0 via scratch" : "section 0 direct";
  }
  return std::string(image) + " chip";
}

std::string RunProgress::Planned(const UnitSurvey& plan) {
  plan_ = plan;
  if (predict_) predicted_ms_ = predict_(plan, method_);
  std::string lines;
  for (const PlannedImage& image : plan.plan) {
    if (image.written[method_]) continue;
    lines += ShownName(image.name) + ": " + image.reason + ", not written\n";
  }
  return lines;
}

void RunProgress::Writing(std::string_view image) {
  writing_ = image;
  begun_.push_back(ShownName(image));
}

std::string RunProgress::Times() const {
  const uint64_t elapsed = ElapsedMs();
  std::string text = Elapsed(elapsed) + " elapsed";
  if (predicted_ms_.valid() &&
      predicted_ms_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    std::optional<uint64_t> total = predicted_ms_.get();
    if (total && *total > elapsed) text += ", about " + Elapsed(*total - elapsed) + " left";
  }
  return text;
}

std::optional<RunProgress::Line> RunProgress::Position(Section section, int position) {
  if (!plan_ || writing_.empty()) return std::nullopt;
  const bool fpga = writing_ == "FPGA";
  if (fpga != (section == kSection1)) return std::nullopt;
  int percent = std::clamp(position, 0, 100);
  if (!fpga) {
    // The chips and section 0 share section 0's bar: a chip's transfer counts
    // the chips sent so far and section 0 as its whole; section 0's goes on
    // from the chips' bytes.
    uint64_t chips = 0, image_bytes = 0;
    for (size_t i = kFpga + 1; i < kSection0; ++i) {
      const PlannedImage& chip = plan_->plan[i];
      if (!chip.written[method_]) continue;
      chips += chip.bytes;
      if (writing_ == chip.name) {
        image_bytes = chip.bytes;
        break;
      }
    }
    const uint64_t section0 = plan_->plan[kSection0].bytes;
    // Hundredths of a byte, so that a bar that counts one image alone gives
    // its own percentage unchanged.
    const uint64_t done = (chips + section0) * static_cast<uint64_t>(percent);
    if (writing_ == "section 0") {
      percent = done <= chips * 100 ? 0 : static_cast<int>((done - chips * 100) / section0);
    } else if (image_bytes != 0) {
      percent = static_cast<int>(std::min<uint64_t>(done / image_bytes, 100));
    }
  }
  Line line;
  line.image = ShownName(writing_);
  line.percent = std::clamp(percent, 0, 100);
  line.times = Times();
  line.text = line.image + ": " + std::to_string(line.percent) + "%  (" + line.times + ")";
  return line;
}

}  // namespace halvex::console
