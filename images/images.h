// The five images this updater carries and its own revision (release.h).
// Image references point into read-only data of the program itself and stay
// valid for the life of the process; nothing is copied or allocated to reach
// them.
#pragma once

#include <cstdint>

#include "images/release.h"

namespace halvex {

struct ImageRef {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

struct Images {
  ImageRef section0;  // main firmware; the run sends it from offset 0x20000 on
  ImageRef fpga;      // section 1, resource 131
  ImageRef rx;        // resource 132
  ImageRef tx;        // resource 133
  ImageRef ntx;       // resource 134
};

// Binds the five images where the program holds them: linked-in read-only
// data, and on Windows the program's own resources for all but section 0.
// Cheap, copies nothing; never fails in a correct build (a missing resource
// would give an empty reference).
Images BindImages();

// Which images the build carries: the stand-ins that tools/make_images
// generates (right for the simulated unit and the tests; a real unit would
// not start with them), or the unit's firmware, supplied at build time
// (HALVEX_IMAGE_DIR) and checked against the release.
enum class ImageSet { kStandIns, kSupplied };
ImageSet CarriedImageSet();

// How front ends name the set: "test images, not firmware" for the stand-ins.
inline const char* ImageSetText(ImageSet set) {
  return set == ImageSet::kSupplied ? "the unit's firmware" : "test images, not firmware";
}

}  // namespace halvex
