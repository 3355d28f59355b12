// The binding on Windows: the FPGA and interface chip images are raw-data
// resources of the program's own module (images.rc, linked into every
// executable that links halvex_images); section 0 is a constant byte array
// (embed_win32.S).
#include <windows.h>

#include "images/image_ids.h"
#include "images/images.h"

extern "C" {
extern const uint8_t halvex_image_section0[];
extern const uint32_t halvex_image_section0_length;
}

namespace halvex {
namespace {

// The resources of the program's own module stay mapped for the life of the
// process; LockResource only gives their address. An empty reference when the
// resource is missing, which it never is in a correct build.
ImageRef Resource(int id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_RCDATA);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const uint8_t*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

}  // namespace

Images BindImages() {
  return {
      {halvex_image_section0, halvex_image_section0_length},
      Resource(HALVEX_IDR_FPGA),
      Resource(HALVEX_IDR_RX),
      Resource(HALVEX_IDR_TX),
      Resource(HALVEX_IDR_NTX),
  };
}

}  // namespace halvex
