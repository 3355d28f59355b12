/* Resource ids of the four images that Windows builds carry as raw-data
   (RCDATA) resources. Plain macros: the resource compiler reads this file too. */
#pragma once

#define HALVEX_IDR_FPGA 131
#define HALVEX_IDR_RX 132
#define HALVEX_IDR_TX 133
#define HALVEX_IDR_NTX 134
