/* The section 0 image, a constant byte array in the program's read-only data,
   straight from the file make_images generates (found on the include path).
   The other four images are resources (images.rc). */

  .section .rdata, "dr"
  .balign 16
  .globl halvex_image_section0
halvex_image_section0:
  .incbin "section0.bin"
1:
  .balign 4
  .globl halvex_image_section0_length
halvex_image_section0_length:
  .4byte 1b - halvex_image_section0
