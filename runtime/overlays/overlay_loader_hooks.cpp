// The overlay start-up as far as this build has it: the module cache is scanned and its
// BIOS-resident modules loaded, and capture is switched on with its store beside the executable
// ({cache}/../overlay_captures.json) and the history as configured. The compile toolchain and
// its command, which the start-up also prepares, are not chosen yet: autocompile stays off.
#include <cstdio>
#include <filesystem>

#include "overlay_capture.h"
#include "overlay_loader.h"

void overlay_startup_prepare(const OverlayStartupInputs &in) {
    const std::filesystem::path store = std::filesystem::path(in.cache_root).parent_path() / "overlay_captures.json";
    if (overlay_capture_set_path(store.c_str())) {
        overlay_capture_set_enabled(1);
        std::printf("psxzorvek: additive overlay capture store = %s (+ .d history)\n", store.c_str());
    }
    overlay_capture_configure_history(in.capture_history ? 1 : 0, nullptr, in.game_id.c_str());
    overlay_loader_init(in.cache_root.c_str(), in.game_id.c_str(), in.config_hash);
}
