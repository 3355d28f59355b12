// --json: one event per host operation, for scripts; a unit's bytes come as
// \u00XX.
#include "ui/console/run_view.h"

namespace halvex::console {
namespace {

class JsonEvents final : public RunView {
 public:
  explicit JsonEvents(const UnitOutput& output) : output_(output) {}

  void Status(std::string_view text, int show) override {
    Json event = output_.Event("status");
    event["text"] = JsonText(text);
    event["show"] = show;
    output_.PrintEvent(event);
  }
  void StatusLine(std::string_view text) override {
    Json event = output_.Event("status_line");
    event["text"] = JsonText(text);
    output_.PrintEvent(event);
  }
  void ProgressLabel(Section section, std::string_view text) override {
    Json event = output_.Event("label");
    event["section"] = static_cast<int>(section);
    event["text"] = JsonText(text);
    output_.PrintEvent(event);
  }
  void ProgressPosition(Section section, int position) override {
    Json event = output_.Event("progress");
    event["section"] = static_cast<int>(section);
    event["position"] = position;
    output_.PrintEvent(event);
  }
  void MessageBox(std::string_view text, BoxStyle style) override {
    Json event = output_.Event("box");
    event["style"] = style == BoxStyle::kError ? "error" : "plain";
    event["text"] = JsonText(text);
    output_.PrintEvent(event);
  }
  // The events keep to the host's operations: the skipped images are in the
  // plan that --identify gives, the progress in the "progress" events.
  void Skipped(std::string_view) override {}
  void Writing(const RunProgress::Line&) override {}
  void Notice(std::string_view text) override {
    Json event = output_.Event("notice");
    event["text"] = JsonText(text);
    output_.PrintEvent(event);
  }

 private:
  const UnitOutput& output_;
};

}  // namespace

std::unique_ptr<RunView> JsonView(const UnitOutput& output) {
  return std::make_unique<JsonEvents>(output);
}

}  // namespace halvex::console
