// Records a field trace: halvex-update's trace of one run in virtual time
// against the simulated unit, set up as halvex-sim's options say. Its header
// names the simulated unit and the virtual clock. scripts/record-field-traces
// records every seed trace of tests/field with it.
//
//   record_field_trace OUT [--preset NAME] [--fault SPEC]... [--speed BAUD]
//                          [--method auto|force] [--run update|identify|verify]
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "base/safe_file.h"
#include "rigs/virtual_rig.h"
#include "sim/config.h"
#include "tests/field/field_run.h"
#include "ui/console/trace.h"

namespace halvex::field {
namespace {

struct Recording {
  std::string out;
  std::string preset = "current-unit";
  std::vector<std::string> faults;
  uint32_t speed = 115200;
  std::string method = "auto";
  std::string run = "update";
};

// The unit as halvex-sim's options would give it.
std::string UnitText(const Recording& r) {
  std::string text = "simulated: --preset " + r.preset;
  for (const std::string& fault : r.faults) text += " --fault '" + fault + "'";
  return text;
}

int Record(const Recording& r) {
  sim::UnitConfig config = sim::Preset(r.preset);
  for (const std::string& spec : r.faults) {
    sim::CommandFault fault;
    std::string error;
    if (!sim::ParseFault(spec, &fault, &error)) {
      std::fprintf(stderr, "record_field_trace: --fault %s: %s\n", spec.c_str(), error.c_str());
      return 2;
    }
    config.faults.commands.push_back(fault);
  }
  std::string why;
  std::FILE* out = OpenForWriting(r.out, &why);
  if (!out) {
    std::fprintf(stderr, "record_field_trace: cannot create %s: %s\n", r.out.c_str(), why.c_str());
    return 2;
  }
  VirtualRig rig(config);
  console::TracingDevices tracing(rig.line(), rig.clock(), out);
  const Method method = r.method == "force" ? kMethodForce : kMethodAuto;
  trace::Header header =
      console::RunTraceHeader(rig.port_name(), r.speed, method, r.run, UnitText(r));
  header.clock = "virtual";
  tracing.Header(header);
  FieldHost host(method);
  std::string outcome =
      RunAsTraced(header, rig.port_name(), r.speed, {rig.clock(), tracing, ""}, host);
  tracing.Outcome(outcome);
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "record_field_trace: cannot write %s\n", r.out.c_str());
    return 1;
  }
  std::printf("%s: %s (\"%s\")\n", r.out.c_str(), outcome.c_str(), host.box().c_str());
  return 0;
}

}  // namespace
}  // namespace halvex::field

int main(int argc, char** argv) {
  halvex::field::Recording r;
  CLI::App app{"Records a field trace against the simulated unit in virtual time."};
  app.add_option("out", r.out, "the trace file to make")->required();
  app.add_option("--preset", r.preset, "halvex-sim's preset");
  app.add_option("--fault", r.faults, "halvex-sim's --fault SPEC, repeatable");
  app.add_option("--speed", r.speed, "the line speed");
  app.add_option("--method", r.method)->check(CLI::IsMember({"auto", "force"}));
  app.add_option("--run", r.run, "what the run is")
      ->check(CLI::IsMember({"update", "identify", "verify"}));
  CLI11_PARSE(app, argc, argv);
  return halvex::field::Record(r);
}
