// image_set_probe: what a build embedded, for the test of a build from a
// folder of images (supplied_build.cmake). Prints "images: " and the set's
// name, and writes the five images as the program binds them into FOLDER.
//
// Usage: image_set_probe FOLDER
#include <cstdio>
#include <string>

#include "images/images.h"

int main(int argc, char** argv) {
  using namespace halvex;
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_set_probe FOLDER\n");
    return 2;
  }
  std::printf("images: %s\n", ImageSetText(CarriedImageSet()));
  const Images images = BindImages();
  const ImageRef* bound[] = {&images.section0, &images.fpga, &images.rx, &images.tx, &images.ntx};
  for (size_t i = 0; i < release::kImages.size(); ++i) {
    const std::string path = std::string(argv[1]) + "/" + release::kImages[i]->file;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool written = out && std::fwrite(bound[i]->data, 1, bound[i]->length, out) == bound[i]->length;
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
      std::fprintf(stderr, "image_set_probe: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
