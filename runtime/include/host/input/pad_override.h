// The headless host's hand-over of a debug pad override to the SIO pads, once per VBlank.
#pragma once
#include <cstdint>

extern "C" {
// The button word a port shows when no override applies (the command line's pad word; 0xFFFF
// when never set). port is 1 or 2.
void pad_override_set_live(int port, uint16_t buttons);
// word >= 0 replaces the port's live button word this frame (port 2 connects a digital pad with
// centred sticks when none is connected); -1 gives the live word back (port 2: buttons
// released). Every change is logged with the frame it starts on.
void pad_override_apply(int port, int word);
// The word the port applies now, -1 for the live input.
int pad_override_applied(int port);
}
