// The host's work after a state load and after a rollback snapshot load: the presentation state
// the load made stale, the renderers' VRAM staged again, and the post-load probe.
#pragma once
#include <cstdint>

// Increments at every load: HD FMV frames restart their timeline.
extern uint32_t g_fmv_timeline_epoch;
