// Overlay loader hooks used by the bus and the safe point.
#pragma once
#include <cstdint>

#include "psx_core_hooks.h"   // g_call_unit_depth, g_overlay_flush_pending_cycles

extern "C" {
// Overlay loading held during a self-check window, lazy misses forgotten after a reload, and
// the number of registered overlay functions.
void overlay_loader_set_load_freeze(int on);
void overlay_loader_clear_lazy_miss(void);
int overlay_loader_registered_count(void);
}

// Start-up preparation of the overlay machinery (capture store, compile toolchain, code
// provider), run on the start-up worker thread; may throw.
#include <filesystem>
#include <string>
#include <vector>
struct OverlayStartupInputs {
    std::filesystem::path config_folder;
    std::vector<uint32_t> native_block;
    uint32_t config_hash = 0;
    std::string backend;
    bool has_autocompile_cmd = false, has_autocompile_cmd_tcc = false;
    std::string autocompile_cmd, autocompile_cmd_tcc;
    bool capture_history = false;
    std::string capture_persist_dir;
    std::string argv0;
};
void overlay_startup_prepare(const OverlayStartupInputs &in);
