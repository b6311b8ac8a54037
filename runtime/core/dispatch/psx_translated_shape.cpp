// Globals written or read by translated functions.
#include "psx_translated_shape.h"

extern "C" {
uint32_t g_psx_last_fn_entry = 0;
uint32_t g_psx_block_repeat = 1;
}
