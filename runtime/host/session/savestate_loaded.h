// The host's work after a state load and after a rollback snapshot load: the presentation state
// the load made stale, the renderers' VRAM staged again, and the post-load probe.
#pragma once
#include <cstdint>
