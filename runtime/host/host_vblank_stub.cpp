// Stands in for the per-VBlank host work (events, pads, audio hand-off, presentation, pacing)
// until the frame loop is built: the guest cadence follows its video standard, the debug server
// is served and the frame recorded. Nothing is presented, so there is no presentation state to
// reset.
#include "host_vblank.h"

#include "debug_frame_history.h"
#include "debug_server.h"
#include "host_present_cadence.h"

void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    debug_server_poll();
    debug_server_record_frame();
}

void present_session_reset(void) {}
