// Neutral stand-ins for the overlay loader until it exists: no module runs or is watched.
#include "overlay_loader.h"

void (*g_overlay_flush_pending_cycles)(void) = nullptr;
int g_shadow_mmio_watch = 0;
int g_call_unit_depth = 0;

void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, int) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t *) {}

// No overlay machinery in this build: there is nothing to prepare.
void overlay_startup_prepare(const OverlayStartupInputs &) {}
