// What the GTE and PGXP tell and ask the GPU front end and its widescreen engine, which stand
// above them; the GPU library fills the table when it installs. An empty entry tells nothing
// and answers 0; without pgxp_rederive PGXP follows geometry correction alone. And the one
// question to the overlay loader, which it sets when it exists (none: no comparison runs).
// Main thread.
#pragma once
#include <cstdint>

struct GteGpuHooks {
    void (*note_project)(uint32_t vertices);        // an RTPS (1) or RTPT (3) outside a replay sandbox
    void (*note_screen_xy)(int32_t x, int32_t y);   // each screen coordinate the GTE stores
    int (*present_native_43)(void);                 // the picture is shown at 4:3, unsqueezed
    int (*precise_nclip)(void);                     // the widescreen engine wants precise NCLIP
    int (*render_projective)(void);                 // projective rendering runs in a render pass
    void (*texture_correction)(int on);             // the PGXP session's choice of texture correction
    void (*pgxp_rederive)(void);                    // geometry correction changed: PGXP's switch again
};

// Copies the table; null empties it.
void gte_set_gpu_hooks(const GteGpuHooks *hooks);
const GteGpuHooks &gte_gpu_hooks(void);

