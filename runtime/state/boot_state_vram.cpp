// What the last raw capture did with VRAM. VRAM's section and its mirror between captures are
// the GPU's.
#include "boot_state.h"
#include "gpu.h"

uint32_t boot_state_last_vram_dirty_rows(void) { return gpu_vram_capture_dirty_rows(); }
// Kept for netplay rollback's snapshot ring.
int boot_state_last_vram_incremental(void) { return gpu_vram_capture_incremental(); }
void boot_state_vram_mirror_reset(void) { gpu_vram_capture_reset(); }
