// The launcher's flat interface: the settings record it edits (always copied whole: its layout is
// the contract between host, launcher and in-game menu), the game record the host fills before
// the window opens, the disc list and the job callbacks. The filler zeroes a record first; zero
// or null means absent or not offered. Flags, counts and indices are i32; texts are UTF-8 and
// zero-terminated, owned by the filler for the whole launcher run. Words marked reserved are not
// read by the launcher and are carried unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zorvek_launcher_mod_provider.h"
#include "zorvek_launcher_netplay.h"
#include "zorvek_launcher_verdicts.h"

extern "C" {

struct ZorvekLauncherCSettings {
    int32_t video_mode;            // renderer kind word; 2 with a post-processing shader
    int32_t scale;                 // 1..6
    int32_t fullscreen;            // 0 off, 1 borderless, 2 exclusive
    int32_t ignore_aspect;         // stretch to the window (settings-file hosts)
    int32_t linear_filter;
    int32_t widescreen;            // the fixed 16:9 view
    int32_t display_aspect;        // 0 4:3, 1 8:7, 2 1:1 (settings-file hosts)
    int32_t audio_enabled;         // settings-file hosts
    int32_t audio_rate;            // 32000, 44100, 48000, 32040
    int32_t volume;                // 0..100
    int32_t input_source[8];       // 0 none, 1 keyboard, 2 gamepad
    int32_t deadzone_pct[8];       // 0..100
    int32_t skip_launcher;
    int32_t msu1;
    char msu1_dir[512];
    int32_t pad_mode[8];
    int32_t aspect;
    int32_t window_width;          // 960, 1280, 1600, 1920
    int32_t renderer;              // 0 software, 1 OpenGL, 2 Vulkan
    int32_t supersampling;         // 1..4
    int32_t aa_samples;            // 0, 2, 4, 8
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_fps;            // 0 display refresh, 90, 120, 144, 165, 240
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[512];           // empty: the built-in BIOS
    char memcard_path[2][512];
    int32_t memcard_enabled[2];
    char audio_device[128];        // empty: the system default
    char tpak_rom[4][512];
    char tpak_save[4][512];
    int32_t tpak_enabled[4];
    int32_t mouse_aim;
    float mouse_sensitivity;       // 0.01..0.5
    int32_t mouse_invert_x, mouse_invert_y;
    int32_t mouse_bind[3];         // -1 unbound
    int32_t integer_scale;
    int32_t hdpack;
    char hdpack_dir[512];
    int32_t ws_cells;              // 1..16, 0 means 8
    int32_t adaptive_view;
    char player_name[64];
    ZorvekLauncherCNetplayLaunch netplay_launch;  // cleared by the launcher at initialisation
    char pad_guid[8][40];
    float gyro_sensitivity;        // 0.25..4.0
    int32_t sharp_fractional;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t reserved_c[2];
    int32_t multitap;
    int32_t multitap_analog;
    int32_t shortcuts_enabled;
    int32_t key_bind[8][24];
    int32_t pad_bind[8][24];
    int32_t shortcut_value;        // within the host's minimum and maximum
    int32_t shortcut_key[8];
    int32_t shortcut_pad[8];       // 1000 + bit number of a shortcut-pad button, else button + 1
    int32_t rewind_depth;          // 50, 100, 150, 200
    int32_t rewind_interval;       // frames between captures
    char identity_name[64];
    char shader_path[512];
    int32_t fmv_filter;            // 1 nearest, 2 bilinear, 3 sharp, 4 bicubic
    int32_t vsync;                 // 1 on, 2 off, 3 adaptive
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512];
    char rom_patch_sha1[41];
    char rom_patch_crc32[9];
    int32_t rewind;
    int32_t disc_number;           // 1-based
    int32_t virtual_stylus;        // >= 0 on
    int32_t frame_blend;
    int32_t run_ahead;             // 0..4
    char renderer_id[64];
    int32_t pad_device[8];         // gamepad device index + 1, 0 none
    int32_t scanlines;
    int32_t scanline_pct;          // 1..100
    int32_t netplay_list_index;
    int32_t internal_resolution;
    int32_t zapper_mouse, zapper_crosshair;  // 1 on, -1 off
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t option_flag;
};

// One disc of the game.
struct ZorvekLauncherCDisc {
    int32_t number;                // <= 0: position + 1
    const char *label;             // null or empty: "Disc %d"
    const char *default_path;      // where the disc is expected
};

// One accepted or known game file (cartridge systems).
struct ZorvekLauncherCKnownDump {
    const char *name;
    const char *sha256;
    const char *sha1;
    const char *crc32;
    int32_t accepted;              // 0: known, but not the file the program needs
    const char *note;              // appended to the wrong-file verdict
};

struct ZorvekLauncherCGameInfo;

// Progress of a job: fraction 0..1, negative for unknown; text may be null.
typedef void (*ZorvekLauncherProgress)(void *job, float fraction, const char *text);
// generate, rebuild, pgo, fmv_timing: output path buffer of 512, error text of 256.
typedef int (*ZorvekLauncherJob)(const char *input, char *out_path, size_t out_size, char *err, size_t err_size,
                                 ZorvekLauncherProgress progress, void *job);
typedef int (*ZorvekLauncherPrepareDisc)(const char *input, char *out_path, size_t out_size, char *err,
                                         size_t err_size);
typedef int (*ZorvekLauncherBiosPrepare)(const char *bios_path, char *err, size_t err_size,
                                         ZorvekLauncherProgress progress, void *job);
typedef int (*ZorvekLauncherDiscCheck)(const char *path, ZorvekLauncherCDiscVerify *verdict);
typedef int (*ZorvekLauncherBiosCheck)(const char *path, ZorvekLauncherCBiosVerify *verdict);
typedef int (*ZorvekLauncherBiosCheckEx)(void *user, const char *bios_path, const char *game_path,
                                         ZorvekLauncherCBiosVerify *verdict);
typedef int (*ZorvekLauncherMemcardCheck)(const char *path, ZorvekLauncherCMemcard *card);
typedef int (*ZorvekLauncherTpakCheck)(const char *cart_path, const char *save_path, void *out,
                                       const ZorvekLauncherCGameInfo *info);
typedef int (*ZorvekLauncherPersistSetup)(void *user, const char *game_path, const char *bios_path);
typedef int (*ZorvekLauncherPersistDiscs)(void *user, const char *game_path, const char *const *disc_paths,
                                          int count, const char *bios_path);
typedef int (*ZorvekLauncherToolchainReady)(void);
typedef int (*ZorvekLauncherEnsureToolchain)(int mode, const char *zip_path, char *err, size_t err_size,
                                             ZorvekLauncherProgress progress, void *job);
typedef int (*ZorvekLauncherToolchainUpdate)(char *current, size_t current_size, char *latest, size_t latest_size);
typedef const char *(*ZorvekLauncherToolchainNote)(void);
typedef void (*ZorvekLauncherNetplayService)(int on);
typedef int (*ZorvekLauncherIdentifyRom)(void *user, const void *data, size_t size, char *out, size_t out_size);

struct ZorvekLauncherCGameInfo {
    const char *title;             // null: "Unknown Game"
    const char *region_label;
    uint32_t rom_crc32;
    int32_t has_rom_crc32;
    const uint8_t (*rom_sha256)[32];
    uint64_t rom_sha256_count;
    const char *const *rom_sha1;
    uint64_t rom_sha1_count;
    int32_t widescreen_offered;
    int32_t player_count;          // 0 means 2; 1..8
    int32_t msu1_offered;
    const char *msu1_note;
    const char *msu1_patch_path;
    const char *save_path;
    const char *system_name;       // "PLAYSTATION": selects the system profile
    const char *system_id;         // "psx"
    const char *config_ini_path;
    const char *keybinds_ini_path;
    int32_t pad_modes_offered;
    int32_t analog_allowed;        // clear: every player gets fixed_pad_mode
    int32_t fixed_pad_mode;        // 0..2
    int32_t pak_panel_offered;
    int32_t aspect_mask;           // bit 1 16:9, bit 2 21:9
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t internal_resolution_offered;
    int32_t aa_offered;
    int32_t texture_filter_list_offered;
    int32_t screen_kind_offered;
    int32_t frame_interp_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t option_g;
    int32_t reserved_a;
    int32_t bios_choice_offered;
    int32_t deadzone_steps;        // steps of 5, 0..50
    const char *media_noun;        // null: "ROM"
    const char *const *languages;
    int32_t language_count;
    ZorvekLauncherDiscCheck disc_verify;
    ZorvekLauncherMemcardCheck memcard_inspect;
    const char *boxart_path;
    const char *const *aspect_names;
    int32_t aspect_name_count;
    int32_t aspect_lock;
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_labels;
    int32_t renderer_count;
    const char *const *renderer_ids;
    const char *renderer_note;
    int32_t pak_ports;             // 0..4
    ZorvekLauncherTpakCheck tpak_inspect;
    int32_t option_h;
    int32_t mouse_offered;
    int32_t integer_scale_offered, hdpack_offered;
    const char *password_text_path;
    const char *password_label;
    const char *password_save_path;
    const char *password_label_alt;
    int32_t password_save_size;    // <= 0: 2048
    int32_t password_record_offset;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_offered;
    ZorvekLauncherCNetplayCallbacks *netplay;
    int32_t netplay_resume;        // reopened on a live lobby after a match
    const char *netplay_resume_endpoint;
    int32_t start_in_setup;
    ZorvekLauncherBiosCheck bios_verify;
    ZorvekLauncherPrepareDisc prepare_disc;
    const char *prepare_disc_label;
    const char *prepare_disc_note;
    const char *rom_cfg_name;      // null: "rom.cfg"
    ZorvekLauncherPersistSetup persist_setup;
    void *persist_user;
    ZorvekLauncherCModProvider *mods;
    int32_t gyro_offered, sharp_fractional_offered, affine_filter_offered;
    const char *const *display_layouts;
    int32_t display_layout_count;
    int32_t generate_available;
    const char *generate_title;
    const char *generate_progress;
    const char *sources_ready_text;
    ZorvekLauncherJob generate;
    ZorvekLauncherJob rebuild;
    int32_t rebuild_after_prepare;
    int32_t restart_after_build;
    const char *rebuild_status;
    const char *rebuild_done_text;
    ZorvekLauncherJob pgo;
    const char *pgo_status;
    const char *pgo_done_text;
    ZorvekLauncherJob fmv_timing;
    const char *fmv_timing_status;
    const char *fmv_timing_done_text;
    int32_t setup_media_confirm;
    int32_t toolchain_step;
    ZorvekLauncherToolchainReady toolchain_ready;
    ZorvekLauncherEnsureToolchain ensure_toolchain;
    int32_t reserved_b;
    int32_t rewind_offered, vsync_offered;
    int32_t setup_host_present;
    ZorvekLauncherToolchainUpdate toolchain_update;
    ZorvekLauncherToolchainNote toolchain_note;
    const char *aspect_label;      // null: "Aspect ratio"
    const char *aspect_note;
    const ZorvekLauncherCSettings *settings_defaults;
    int32_t shortcuts_page;
    const char *shortcuts_title;
    const char *credits_text;
    int32_t binds_in_settings;
    const char *const *shortcut_names;
    int32_t shortcut_count;        // 0..8
    int32_t identity_offered;
    const char *identity_text;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const int32_t *shortcut_key_defaults;
    const int32_t *shortcut_pad_defaults;
    int32_t shortcut_value_min;    // 0 means 2
    int32_t shortcut_value_max;
    int32_t rom_patch_offered;
    const char *rom_patch_note;
    const char *rom_patch_cache_dir;
    const char *rom_patch_expected_sha1;
    const ZorvekLauncherCDisc *discs;
    int32_t disc_count;
    const char *icon_path;
    ZorvekLauncherPersistDiscs persist_setup_discs;
    int32_t virtual_stylus_offered;
    const void *reserved_callback;
    int32_t frame_blend_offered, run_ahead_offered;
    int32_t display_aspect_offered;  // read by the settings file only
    int32_t in_game;
    int32_t launcher_hotkey_offered;
    int32_t scanlines_offered;
    const char *const *netplay_choices;
    int32_t netplay_choice_count;  // 0..16
    const char *const *game_patterns;
    int32_t game_pattern_count;
    const char *game_picker_label;
    const void *bios_optional_marker;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_picker_label;
    ZorvekLauncherBiosCheckEx bios_verify_ex;
    void *bios_verify_user;
    int32_t host_persists_sidecars;
    const char *const *internal_resolution_labels;
    const int32_t *internal_resolution_values;
    int32_t internal_resolution_count;
    const char *internal_resolution_note;
    int32_t render_pipeline_offered;
    ZorvekLauncherNetplayService netplay_service;
    ZorvekLauncherBiosPrepare bios_prepare;
    const char *bios_prepare_title;     // null: "Prepare this BIOS"
    const char *bios_prepare_note;
    const char *bios_prepare_button;    // null: "Prepare BIOS"
    const char *bios_prepare_progress;  // null: "Compiling your BIOS for this build…"
    const char *bios_ready_text;        // null: "BIOS ready."
    int32_t shortcut_pad_number;   // 1-based shortcut-pad button row, 0 none
    const char *const *texture_filter_labels;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    const ZorvekLauncherCKnownDump *known_dumps;
    int32_t known_dump_count;
    const char *rom_note;
    ZorvekLauncherIdentifyRom identify_rom;
    void *identify_rom_user;
    int32_t shortcut_value_step;   // 1..1000, else 1
    int32_t game_locked;
    const char *artwork_path;
    int32_t quick_mods_offered;
    int32_t linear_filter_hidden;
    const char *required_bios_name;  // the BIOS the system cannot run without; null: none
};

}  // extern "C"

// The layout is the contract with the launcher and the in-game menu.
static_assert(sizeof(ZorvekLauncherCSettings) == 11184, "settings record");
static_assert(offsetof(ZorvekLauncherCSettings, netplay_launch) == 7112, "settings record");
static_assert(offsetof(ZorvekLauncherCSettings, key_bind) == 7752, "settings record");
static_assert(offsetof(ZorvekLauncherCSettings, rom_patch_crc32) == 11017, "settings record");
static_assert(offsetof(ZorvekLauncherCSettings, rewind) == 11028, "settings record");
static_assert(offsetof(ZorvekLauncherCSettings, option_flag) == 11180, "settings record");
static_assert(sizeof(ZorvekLauncherCGameInfo) == 1208, "game record");
static_assert(offsetof(ZorvekLauncherCGameInfo, netplay) == 400, "game record");
static_assert(offsetof(ZorvekLauncherCGameInfo, mods) == 488, "game record");
static_assert(offsetof(ZorvekLauncherCGameInfo, discs) == 840, "game record");
static_assert(offsetof(ZorvekLauncherCGameInfo, netplay_service) == 1048, "game record");
static_assert(offsetof(ZorvekLauncherCGameInfo, linear_filter_hidden) == 1196, "game record");
static_assert(sizeof(ZorvekLauncherCDisc) == 24, "disc record");
