// The host's work at every guest VBlank, registered with the GPU for each session, and the
// per-session reset of its presentation state.
#pragma once

void sdl_vblank_present(void);
void present_session_reset(void);
