// The autocapture: once per host frame it decides whether enough new interpreted work happened
// to be worth compiling; then it snapshots RAM and its evidence, writes the snapshot on the
// "overlay-capture-write" thread and asks the code provider for a compile of the store. It backs
// off while compiling the same capture brings no new compiled function, and never holds the
// frame. Main thread; the debug readers are in overlay_debug_services.h.
#pragma once
#include <cstdint>

#include "overlay_debug_services.h"

enum AutocaptureGate {
    AUTOCAPTURE_GATE_NONE = 0,
    AUTOCAPTURE_GATE_WRITE_JOIN = 1,
    AUTOCAPTURE_GATE_WRITE_RETRY = 2,
    AUTOCAPTURE_GATE_PROVIDER_PENDING = 3,
    AUTOCAPTURE_GATE_DISABLED = 4,
    AUTOCAPTURE_GATE_WRITE_BUSY = 5,
    AUTOCAPTURE_GATE_INTERVAL = 6,
};

// What the tick reads of the machine and the host: the frame counter, milliseconds, the
// interpreted-work counters, the CD-ROM's load state, the provider and the loader's registered
// count. Tests set their own; a null member (or a null record) is the real one.
struct OverlayAutocaptureSources {
    uint64_t (*frame)(void);
    uint64_t (*now_ms)(void);
    uint64_t (*dispatches)(void);
    uint64_t (*instructions)(void);
    int (*cd_loading)(void);
    const OverlayCodeProvider *(*provider)(void);
    int (*registered)(void);
};

extern "C" {
void overlay_autocapture_tick(void);
void overlay_autocapture_set_enabled(int on);
// Shutdown, before overlay_capture_wait_pending: a running write is joined and its job freed; a
// job waiting for a retry goes to the preserve writer.
void overlay_autocapture_shutdown(void);
// Tests: the sources (null: the real ones), and the module as at program start (any write
// joined first).
void overlay_autocapture_set_sources_for_test(const OverlayAutocaptureSources *sources);
void overlay_autocapture_reset_for_test(void);
}
