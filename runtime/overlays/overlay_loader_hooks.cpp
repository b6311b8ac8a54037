// The overlay start-up as far as this build has it: the module cache is scanned and its
// BIOS-resident modules loaded. Capture, autocompile and the code provider, which the start-up
// also prepares, do not exist yet: nothing else is prepared.
#include "overlay_loader.h"

void overlay_startup_prepare(const OverlayStartupInputs &in) {
    overlay_loader_init(in.cache_root.c_str(), in.game_id.c_str(), in.config_hash);
}
