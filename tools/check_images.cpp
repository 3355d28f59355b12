// check_images: checks a folder of the unit's firmware images against the
// release this updater is built for (images/release.h) and, when all pass,
// copies them to the folder the build embeds them from. The build stops on a
// failure; each failure is one line on stderr naming the file, the field,
// what was found and what was expected.
//
// Usage: check_images FOLDER [OUT_FOLDER]
//   exit 0: every image is the release's (and is copied to OUT_FOLDER)
//   exit 1: a file is missing or fails; nothing is written
//   exit 2: bad usage, or OUT_FOLDER cannot be written
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/image_check.h"
#include "tools/image_files.h"

namespace halvex::tools {
namespace {

int Run(const std::string& folder, const std::string& out_folder) {
  std::vector<std::vector<uint8_t>> images;
  int failures = 0;
  for (const ReleaseImage* image : release::kImages) {
    std::optional<std::vector<uint8_t>> bytes = ReadImageFile(folder + "/" + image->file);
    std::vector<std::string> lines;
    if (bytes) {
      lines = CheckImage(*image, *bytes);
      images.push_back(std::move(*bytes));
    } else {
      lines.push_back(MissingFileLine(*image, folder));
    }
    for (const std::string& line : lines) std::fprintf(stderr, "check_images: %s\n", line.c_str());
    failures += static_cast<int>(lines.size());
  }
  if (failures > 0) {
    std::fprintf(stderr,
                 "check_images: %s does not hold the images of release %06x; see \"Building with "
                 "the unit's firmware\" in README.md\n",
                 folder.c_str(), static_cast<unsigned>(kUpdaterRevision));
    return 1;
  }
  if (out_folder.empty()) return 0;
  for (size_t i = 0; i < images.size(); ++i) {
    std::string path = out_folder + "/" + release::kImages[i]->file;
    if (!WriteImageFile(path, images[i])) {
      std::fprintf(stderr, "check_images: cannot write %s\n", path.c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace
}  // namespace halvex::tools

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: check_images FOLDER [OUT_FOLDER]\n");
    return 2;
  }
  return halvex::tools::Run(argv[1], argc == 3 ? argv[2] : "");
}
