// Escapes out of native module code (an exception delivered by longjmp, the guest-thread
// scheduler): the running module's pending cycles are charged and its flush uninstalled, so
// that later stores do not call into a function that no longer runs; a shadow comparison the
// escape left is cleaned up. The native calls an exception's escape left are unwound where it
// lands (the delivery saved their nesting through the core's hooks); the run loop's escape
// leaves none.
#include <cstdint>

#include "overlay_loader.h"
#include "overlay_shadow.h"
#include "psx_store_slow.h"

namespace {

void flush_and_clear() {
    if (void (*const flush)(void) = g_overlay_flush_pending_cycles) {
        flush();
        psx_set_overlay_flush_pending_cycles(nullptr);
    }
}

}  // namespace

extern "C" {

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    flush_and_clear();
    if (overlay_shadow_state().in_shadow && overlay_shadow_epoch() >= epoch) overlay_shadow_escape_cleanup();
}

// The run loop's escape lands where no native call runs.
void overlay_loader_shadow_scheduler_escape_fixup(void) {
    flush_and_clear();
    if (overlay_shadow_state().in_shadow) overlay_shadow_escape_cleanup();
    overlay_loader_set_native_nesting(0, 0);
}

}  // extern "C"
