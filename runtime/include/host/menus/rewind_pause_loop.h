// The rewind browser's modal loop: while the browser is open the guest is held, the strip is
// steered with the arrows, the pad's D-pad or the left stick, a snapshot is taken with
// Return, Space or Cross and the browser leaves with Escape, Backspace, Select, R3 or Circle.
// Main thread.
#pragma once
#include <cstdint>

// One navigation poll: held inputs to the browser, which does the repeat and the edges.
void rewind_poll_nav(unsigned now_ms);
// Runs while the browser is open.
void rewind_host_pause_loop(void);
