/* All five images, linked into the program's read-only data straight from the
   files make_images generates (found on the include path). Each image is a
   symbol halvex_image_<name> and a 32-bit length halvex_image_<name>_length. */

.macro image name, file
  .section .rodata
  .balign 16
  .globl halvex_image_\name
  .type halvex_image_\name, @object
halvex_image_\name:
  .incbin "\file"
1:
  .size halvex_image_\name, 1b - halvex_image_\name
  .balign 4
  .globl halvex_image_\name\()_length
halvex_image_\name\()_length:
  .4byte 1b - halvex_image_\name
.endm

image section0, "section0.bin"
image fpga, "fpga.bin"
image rx, "rx.bin"
image tx, "tx.bin"
image ntx, "ntx.bin"

/* The data needs no executable stack. */
.section .note.GNU-stack, "", @progbits
