// The host's work at every guest VBlank, registered with the GPU for each session: debug
// polling, diagnostics, events and hotkeys, the pause loop, pad sampling, rumble, load turbo and
// fast-forward, the audio hand-off, pacing and the present. Offline the pacer waits before the
// present, so the picture is shown right at the deadline. Main thread, guest stopped.
#pragma once
#include <cstdint>

struct VblankFrameOutcome {
    int32_t netplay;         // netplay was active when the input step ended
    int32_t skip;            // the wrapper must not pace this frame
    int32_t input_override;  // the debug server's port-1 word, -1 none
};

// The frame pacer's deadline (0: not anchored).
extern uint64_t s_frame_pacer;

void sdl_vblank_present(void);
// The render thread (and the present thread) once a session when the settings ask for it: as
// soon as the OpenGL context exists, else at the first VBlank; a line when it cannot start.
void vblank_try_render_thread(void);
// Every session start: the presentation state, the pacer and the render-thread latch.
void present_session_reset(void);
// The end of a host pause: the first frame after it is paced from a fresh anchor and shows no
// stale per-frame state.
void vblank_after_pause(void);

// Tests: what the last frames did.
struct VblankStats {
    uint64_t bodies, paced, presented, skipped;
};
void vblank_stats(VblankStats *out);
void vblank_reset_for_test(void);
