#include "host_video_compare.h"

namespace {
bool resolution_differs(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b) {
    return a->internal_res != b->internal_res || a->ss_milli != b->ss_milli;
}
}  // namespace

int psx_host_video_live_changes(const PsxHostVideoSettings *o, const PsxHostVideoSettings *n) {
    if (!o || !n) return 0;
    int bits = 0;
    if (o->fullscreen != n->fullscreen) bits |= PSX_VIDEO_LIVE_FULLSCREEN;
    if (o->frame_generation != n->frame_generation) bits |= PSX_VIDEO_LIVE_FRAME_GEN;
    if (resolution_differs(o, n)) bits |= PSX_VIDEO_LIVE_RESOLUTION;
    return bits;
}

int psx_host_video_restart_bits(const PsxHostVideoSettings *boot, const PsxHostVideoSettings *n) {
    if (!boot || !n) return 0;
    int bits = 0;
    if (boot->renderer != n->renderer) bits |= PSX_VIDEO_RESTART_RENDERER;
    if (boot->scale != n->scale) bits |= PSX_VIDEO_RESTART_SCALE;
    if (boot->render_thread != n->render_thread || boot->present_thread != n->present_thread)
        bits |= PSX_VIDEO_RESTART_THREADS;
    return bits;
}

int psx_host_video_restart_bits_backend(const PsxHostVideoSettings *boot, const PsxHostVideoSettings *n,
                                        int live_resolution_capable) {
    if (!boot || !n) return 0;
    int bits = psx_host_video_restart_bits(boot, n);
    if (!live_resolution_capable && resolution_differs(boot, n)) bits |= PSX_VIDEO_RESTART_SCALE;
    return bits;
}
