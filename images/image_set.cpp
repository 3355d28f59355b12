#include "images/images.h"

namespace halvex {

ImageSet CarriedImageSet() {
  // Set by the build: 1 when the images come from HALVEX_IMAGE_DIR.
  return HALVEX_SUPPLIED_IMAGES ? ImageSet::kSupplied : ImageSet::kStandIns;
}

}  // namespace halvex
