// The capture's switches and store path, and the snapshot sequence.
#include <cstdio>
#include <cstring>

#include "fntrace.h"
#include "overlay_capture_internal.h"

OverlayCaptureState g_capture;

extern "C" {

int overlay_capture_set_path(const char *path) {
    if (!path || !*path) path = "overlay_captures.json";
    const size_t n = std::strlen(path);
    if (n > OVERLAY_CAPTURE_PATH_MAX) {
        std::fprintf(stderr, "psxzorvek: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(g_capture.commit);
        std::memcpy(g_capture.path, path, n + 1);
    }
    overlay_capture_preserve_start();
    return 1;
}

const char *overlay_capture_path(void) { return g_capture.path; }
void overlay_capture_set_enabled(int on) { g_capture.enabled = on ? 1 : 0; }
int overlay_capture_active(void) { return g_capture.active; }
uint64_t overlay_capture_next_sequence(void) { return g_capture.sequence.fetch_add(1) + 1; }

void overlay_capture_reset_for_test(void) {
    overlay_capture_preserve_stop();
    overlay_capture_regions_reset();
    overlay_capture_history_reset();
    std::lock_guard<std::mutex> hold(g_capture.commit);
    std::strcpy(g_capture.path, "overlay_captures.json");
    g_capture.enabled = g_capture.active = 0;
    g_capture.sequence = 0;
    g_capture.latest = 0;
}

}  // extern "C"
