// What the GTE and PGXP tell and ask the GPU front end and its widescreen engine, which stand
// above them; the GPU library fills the table when it installs. An empty entry tells nothing
// and answers 0; without pgxp_rederive PGXP follows geometry correction alone. And the one
// question to the overlay loader, which it sets when it exists (none: no comparison runs).
// Main thread.
#pragma once
#include <atomic>
#include <cstdint>

struct CPUState;

struct GteGpuHooks {
    void (*note_project)(uint32_t vertices);        // an RTPS (1) or RTPT (3) outside a replay sandbox
    void (*note_screen_xy)(int32_t x, int32_t y);   // each screen coordinate the GTE stores
    int (*present_native_43)(void);                 // the picture is shown at 4:3, unsqueezed
    int (*precise_nclip)(void);                     // the widescreen engine wants precise NCLIP
    int (*render_projective)(void);                 // projective rendering runs in a render pass
    void (*texture_correction)(int on);             // the PGXP session's choice of texture correction
    void (*pgxp_rederive)(void);                    // geometry correction changed: PGXP's switch again
};

// What a projection asks at its start, in one place so that the compiled commands read it
// inline: the GPU's table, the return address of the last command's caller, the render pass's
// projection command and whether anything beyond PGXP bends or watches a projection (the bits
// below, each kept by its setters). The post-effects bit is set from the render thread.
enum : uint32_t { GTE_BENT_COMMAND = 1, GTE_BENT_PROBE = 2, GTE_BENT_POSTFX = 4, GTE_BENT_ADJUSTED = 8 };
struct GteProjectionShared {
    GteGpuHooks gpu;
    int (*command)(CPUState *cpu, uint32_t instruction);
    uint32_t caller_ra;
    std::atomic<uint32_t> bent;
};
extern GteProjectionShared g_gte_projection;

// Copies the table; null empties it.
void gte_set_gpu_hooks(const GteGpuHooks *hooks);
inline const GteGpuHooks &gte_gpu_hooks(void) { return g_gte_projection.gpu; }

