// The capture's switches and store path, and the snapshot sequence.
#include <cstdio>
#include <cstring>

#include "fntrace.h"
#include "overlay_capture_internal.h"

// Holds the state shared by the capture in one function-local static, with small accessors around
// it. overlay_capture_set_path changes the path under the commit lock and then starts the preserve
// writer. Sequence numbers come from an atomic counter, so threads can draw them without the lock,
// and the first one is 1.
OverlayCaptureState &capture_state(void) {
    static OverlayCaptureState s_state;
    return s_state;
}

extern "C" {

int overlay_capture_set_path(const char *path) {
    if (!path || !*path) path = "overlay_captures.json";
    const size_t n = std::strlen(path);
    if (n > OVERLAY_CAPTURE_PATH_MAX) {
        std::fprintf(stderr, "psxzorvek: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(capture_state().commit);
        // n + 1 takes the terminator along; a path of exactly OVERLAY_CAPTURE_PATH_MAX bytes still
        // fits.
        std::memcpy(capture_state().path, path, n + 1);
    }
    overlay_capture_preserve_start();
    return 1;
}

const char *overlay_capture_path(void) { return capture_state().path; }
void overlay_capture_set_enabled(int on) { capture_state().enabled = on ? 1 : 0; }
int overlay_capture_active(void) { return capture_state().active; }
uint64_t overlay_capture_next_sequence(void) { return capture_state().sequence.fetch_add(1) + 1; }

void overlay_capture_reset_for_test(void) {
    overlay_capture_preserve_stop();
    overlay_capture_regions_reset();
    overlay_capture_history_reset();
    // Locked only here because overlay_capture_history_reset takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> hold(capture_state().commit);
    std::strcpy(capture_state().path, "overlay_captures.json");
    capture_state().enabled = capture_state().active = 0;
    capture_state().sequence = 0;
    capture_state().latest = 0;
}

}  // extern "C"
