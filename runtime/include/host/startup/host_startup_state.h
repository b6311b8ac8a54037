// The effective start-up values that outlive the title configuration and the user settings:
// what the launcher, the session and every rematch read. Owned by main; main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "load_accel_config.h"
#include "overlay_startup.h"
#include "runtime_config.h"

struct HostStartupState {
    // The title.
    bool has_config = false;
    std::filesystem::path config_path;
    std::string game_name, game_id, game_region;
    int players = 1;  // raw: the lobby seat limit
    bool multitap = true;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    uint32_t audio_buffer_ms = 180;
    std::vector<std::filesystem::path> roster;
    std::string window_title = "Skarnwell";
    int debug_port = 4370;
    std::string disc_speed;
    uint32_t instant_max_per_frame = 0;
    std::vector<PSXZorvekV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
    std::string language = "en";
    std::vector<PSXZorvekV4::RuntimeConfig::LanguageOption> languages;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t text_size = 0;
    uint32_t entry_pc = 0;
    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
    bool offer_vulkan = false;
    uint32_t overlay_region_floor = 0, text_image_lo = 0;  // 0: the machine's defaults
    PsxVsyncQueryConfig vsync_query;   // load acceleration, applied after each machine start

    // Controllers: players 1 and 2.
    std::string pad_device[2] = {"keyboard", "none"};
    uint32_t pad_deadzone[2] = {3277, 3277};
    int pad_mode[2] = {1, 1};  // 1 analog, 2 digital
    // The launcher's gamepad number per player (1-based, 0 none), taken over after it returns.
    int32_t launcher_gamepad[2] = {0, 0};
    int title_pad_mode[2] = {1, 1};
    bool lock_mode = false, lock_device = false;

    // Overlay worker inputs (only with [runtime] overlay_cache).
    bool overlay_cache = false;
    OverlayStartupInputs overlay_inputs;

    // The player's settings and the choices made from them.
    std::string bios_path = "bios/OpenBIOS.BIN";
    bool bios_given = false;
    std::filesystem::path current_disc;
    int disc_selected = 1;
    bool has_disc_selected = false;
    bool skip_launcher = false;
    bool settings_named_renderer = false;
    std::string player_name;
    std::filesystem::path memcard_dir;  // the writable-state folder; empty: the executable folder
    std::filesystem::path card1, card2;
    bool enable1 = true, enable2 = true;
};
