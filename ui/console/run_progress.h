// RunProgress: what the console tells of an update beyond the unit's own
// texts: what is being written and what is left as it is, the time taken
// and the time left by the prediction made from the run's plan, and what the
// closing summary says. Fed by the host's operations on the run's thread;
// not thread-safe by itself (ConsoleHost's lock guards it).
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_identify.h"

namespace halvex::console {

// Milliseconds from any fixed start.
using MillisecondClock = std::function<uint64_t()>;
// Starts predicting how long a whole update with `method` along `plan` takes,
// in milliseconds; nothing when it would not complete.
using Predictor =
    std::function<std::shared_future<std::optional<uint64_t>>(const UnitSurvey& plan, Method)>;

// The system's steady clock, and the prediction of forecast/ on a thread of
// its own: with the bytes' time on the line, or without (`line_time` false:
// a pseudo-terminal, where bytes take no time).
MillisecondClock SteadyMilliseconds();
Predictor PredictInBackground(bool line_time = true);

// "0:07" for 7,400 ms.
std::string Elapsed(uint64_t ms);

class RunProgress {
 public:
  // The run starts now, by `now`.
  RunProgress(Method method, MillisecondClock now, Predictor predict);

  // The run's plan has come. Returns a line for each image it leaves as it
  // is ("FPGA image: sound, not written\n"), and starts the prediction.
  std::string Planned(const UnitSurvey& plan);
  void Writing(std::string_view image);

  struct Line {
    std::string image;  // "FPGA image", "rx chip", "section 0 via scratch"
    int percent = 0;    // of that image
    std::string times;  // "0:12 elapsed, about 1:30 left"
    std::string text;   // "rx chip: 45%  (0:12 elapsed, about 1:30 left)"
  };
  // What a bar's position tells of the image being written; nothing when the
  // bar moves for no image the run writes (the FPGA bar set full when the FPGA
  // image is not written).
  std::optional<Line> Position(Section section, int position);

  // For the summary: the plan (nothing before it came), the images begun,
  // by their shown names, and the time since the start.
  const std::optional<UnitSurvey>& plan() const { return plan_; }
  const std::vector<std::string>& begun() const { return begun_; }
  uint64_t ElapsedMs() const { return now_() - start_ms_; }
  // What the plan names an image on the console: "FPGA" is "FPGA image", a
  // chip "rx chip", section 0 "section 0 via scratch" or "section 0 direct".
  std::string ShownName(std::string_view image) const;

 private:
  std::string Times() const;

  Method method_;
  MillisecondClock now_;
  Predictor predict_;
  uint64_t start_ms_;
  std::optional<UnitSurvey> plan_;
  std::shared_future<std::optional<uint64_t>> predicted_ms_;
  std::string writing_;  // the plan's name of the image being written
  std::vector<std::string> begun_;
};

}  // namespace halvex::console
