// The binding where all five images are linked into the program's read-only
// data (embed_posix.S).
#include "images/images.h"

extern "C" {
extern const uint8_t halvex_image_section0[], halvex_image_fpga[], halvex_image_rx[],
    halvex_image_tx[], halvex_image_ntx[];
extern const uint32_t halvex_image_section0_length, halvex_image_fpga_length,
    halvex_image_rx_length, halvex_image_tx_length, halvex_image_ntx_length;
}

namespace halvex {

Images BindImages() {
  return {
      {halvex_image_section0, halvex_image_section0_length},
      {halvex_image_fpga, halvex_image_fpga_length},
      {halvex_image_rx, halvex_image_rx_length},
      {halvex_image_tx, halvex_image_tx_length},
      {halvex_image_ntx, halvex_image_ntx_length},
  };
}

}  // namespace halvex
