// The settings both pair stores (the software rasteriser's and the OpenGL renderer's) keep:
// the presentation mode, the published flag and the armed dumps.
#include <cstring>

#include "render_pass.h"

// Keeps the settings in a record the caller owns. Mode 2 is the local presentation and is reached
// through render_pair_store_set_local, so this setter takes 0 or 1 and changes nothing otherwise.
int render_pair_store_set_presentation(RenderPairStoreSettings *s, int mode) {
    if (mode != 0 && mode != 1) return 0;
    s->mode = mode;
    return 1;
}

int render_pair_store_set_local(RenderPairStoreSettings *s, int on) {
    // Crossing into or out of local mode invalidates the published pair, which was made for the
    // other presentation.
    const int drop = (s->mode == 2) != (on != 0);
    if (drop) s->valid = 0;
    s->mode = on ? 2 : 0;
    return drop;
}

void render_pair_store_dump_arm(RenderPairStoreSettings *s, const char *directory, uint32_t count) {
    // The length must be below the buffer size to leave room for the terminator strcpy writes. A
    // refused directory or a zero count disarms.
    const bool arm = directory && *directory && count && std::strlen(directory) < sizeof s->dump_dir;
    std::strcpy(s->dump_dir, arm ? directory : "");
    s->dumps = arm ? (count < 100 ? count : 100) : 0;
    if (arm) s->capture_count = 0;
}

void render_pair_store_note_dump(RenderPairStoreSettings *s, uint64_t pair_id, uint64_t guest_cycle, int w, int h,
                                 const int32_t eye_views[2][3]) {
    // Once the record array is full, further dumps still count down but leave no record.
    if (s->capture_count < kStereoCaptureRecords) {
        StereoCaptureRecord &c = s->captures[s->capture_count++];
        c = StereoCaptureRecord{pair_id, guest_cycle, (uint32_t)w, (uint32_t)h, {}};
        std::memcpy(c.eye_views, eye_views, sizeof c.eye_views);
    }
    if (s->dumps) s->dumps--;
}

uint32_t render_pair_store_capture_records(const RenderPairStoreSettings *s, StereoCaptureRecord *out, uint32_t max) {
    const uint32_t n = out ? (max < s->capture_count ? max : s->capture_count) : 0;
    if (n) std::memcpy(out, s->captures, n * sizeof *out);
    return n;
}

void render_pair_store_reset(RenderPairStoreSettings *s) {
    s->mode = s->valid = 0;
    s->presents = 0;
    s->dumps = 0;
    s->capture_count = 0;
}
