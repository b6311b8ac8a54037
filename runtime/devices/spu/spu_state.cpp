// The SPU's state, shared by its files: registers, voices, global mixing state and sound RAM.
#include "spu_internal.h"

SpuState g_spu;
uint8_t g_spu_ram[SPU_RAM_BYTES];
