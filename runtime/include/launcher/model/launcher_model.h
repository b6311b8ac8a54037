// The launcher model: the launcher's whole state in one plain record, built from the host's
// records by launcher_model_init, edited by the launcher_model_* operations the pages call, and
// written back by launcher_model_commit. Launcher thread only; every operation accepts a null
// model (it does nothing; a label answers its default text; a count its default).
#pragma once
#include <cstdint>

#include "zorvek_launcher_records.h"

enum LauncherView : int32_t {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
    LAUNCHER_VIEW_NETPLAY_MODE = 8,
    LAUNCHER_VIEW_SIGN_IN = 9,
};

enum LauncherJobKind : int32_t {
    LAUNCHER_JOB_PREPARE_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_ENSURE_TOOLCHAIN = 2,
    LAUNCHER_JOB_PGO = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS_PREPARE = 5,
    LAUNCHER_JOB_CONTENT_IMPORT = 6,
};

enum LauncherRomStatus : int32_t {
    LAUNCHER_ROM_NONE = 0,
    LAUNCHER_ROM_VERIFIED = 1,
    LAUNCHER_ROM_NOT_VERIFIED = 2,
    LAUNCHER_ROM_WRONG_FILE = 3,
    LAUNCHER_ROM_NOT_RECOGNISED = 4,
    LAUNCHER_ROM_ARCHIVE = 5,
    LAUNCHER_ROM_UNREADABLE = 6,
};

enum LauncherInputSource : int32_t {
    LAUNCHER_INPUT_NONE = 0,
    LAUNCHER_INPUT_KEYBOARD = 1,
    LAUNCHER_INPUT_GAMEPAD = 2,
};

struct LauncherModel;

struct LauncherButton {
    const char *name;
    int32_t index;
    int32_t flags;
};

struct LauncherPadMode {
    int32_t id;
    const char *label;
    int32_t button_count;  // bindable buttons in this mode
};

// One system the launcher serves; chosen at initialisation by the host's system name.
struct LauncherSystemProfile {
    const char *id;
    const char *display_name;
    const char *binds_key;          // null: the system has no binds store
    const char *media_noun;
    const LauncherButton *buttons;
    int32_t button_count;
    const char *pad_images[3];
    int32_t max_players;
    const LauncherPadMode *pad_modes;
    int32_t pad_mode_count;
    int32_t pak_per_port;
    int (*memcard_preview)(const LauncherModel *model, unsigned slot);
    int32_t ws_cells;
    int32_t disc_system;
    int (*disc_check)(LauncherModel *model, ZorvekLauncherCDiscVerify *verdict);
    const char *const *panels_dashboard;
    const char *const *panels_settings;
    const char *const *panels_controller;
    const char *const *screen_kinds;  // null: Raw, CRT, Composite, Trinitron
    int32_t screen_kind_count;
    const char *const *file_patterns;
    int32_t file_pattern_count;
    const char *picker_label;
    const char *const *renderer_labels;  // for index 0 and any other index
    const char *brand_image;
    uint32_t hotkey_mask;       // bit per hotkey index shown on the settings page; 0: hotkeys 0..10
    int32_t fixed_sample_rate;  // the host's audio rate is not a choice
    int32_t memcard_slots;      // memory-card slots of a disc system: 1, else 2
};


struct LauncherModel {
    // 1. Host data (read-only after init), then the per-game page fields.
    ZorvekLauncherCGameInfo host;   // the host's record; lists without a pointer have count 0
    const char *title;              // "Unknown Game" without one
    const char *region_label;       // "" without one
    const char *system_name;
    const char *rom_cfg_name;       // "rom.cfg" without one
    const char *media_noun;         // "ROM" without one
    const char *required_bios_name; // null when the system names none
    ZorvekLauncherCNetplayCallbacks *np_callbacks;  // null without netplay
    uint8_t np_available;
    ZorvekLauncherCModProvider *mod_provider;
    uint8_t resume_mode;            // shown over a running game: closing resumes it
    int32_t player_count;           // 1..8, capped by the profile
    int32_t netplay_choice_count;   // 0..16, only with netplay
    int32_t shortcut_count;         // 0..8
    int32_t shortcut_pad_row;       // -1 none
    int32_t shortcut_value_min, shortcut_value_max, shortcut_value_step;
    uint8_t msu1_patch_offer, msu1_patch_done;
    char password_text[128];
    uint8_t zapper_mouse_on, zapper_crosshair_on;
    uint16_t memcard_used_mask[2];
    uint8_t memcard_created[2], memcard_valid[2], memcard_inspected[2];
    uint8_t disc_prepared;
    char rebuilt_exe_path[512];
    uint8_t mods_unavailable;
    uint8_t tpak_info[4][152];
    uint8_t tpak_inspected[4];
    uint8_t np_service_started;
    char mod_import_message[256];
    char patch_message[256];
    char patched_rom_path[512];
    char patched_rom_sha1[41];
    int32_t shortcut_key_defaults[8];
    int32_t shortcut_pad_defaults[8];

    // 2. System profile.
    const LauncherSystemProfile *profile;

    // 3. Game file.
    uint8_t rom_selected;
    char rom_path[512];
    char rom_sha1[41];
    char rom_file_name[128];        // "(none)" without a file
    char rom_size_text[48];         // "--" without a readable file
    uint8_t rom_crc_match, rom_sha256_match, rom_sha1_match;
    int32_t rom_status;             // LauncherRomStatus
    char rom_sha256[65];
    char rom_crc32[9];
    char rom_identified_as[128];
    char rom_message[1024];

    // 4. Disc set.
    const ZorvekLauncherCDisc *discs;
    int32_t disc_count;             // 0..8
    int32_t disc_selected;          // -1 without discs
    char disc_path_override[8][512];
    char disc_label[8][32];
    struct {
        char serial[16];
        char region[8];
        int32_t identified;
        int32_t verdict;
        int32_t netplay_ok;
        char fingerprint[65];
        char message[160];
    } disc_verdict;

    // 5. Locks and the saves panel.
    uint8_t game_locked;
    const char *artwork_path;
    uint8_t quick_mods_offered;

    // 6. Settings and the defaults snapshot.
    ZorvekLauncherCSettings settings;
    ZorvekLauncherCSettings defaults;
    uint8_t defaults_available;

    // 7. Page state.
    int32_t view;                   // LauncherView
    int32_t result;                 // 0 none, 1 play, 2 close, 3 relaunch after a rebuild
    uint8_t early_exit;             // with result 2: another build of the program runs the disc
    uint8_t snes_host;              // the host's system is "SUPER NINTENDO" (set by the window entry)
    int32_t selected_player;        // 0..7
    int32_t mod_selected_feature;   // the Mods page's feature row
    int32_t mod_selected_package;   // the Mods page's package row
    char mod_search[96];            // the Mods pages' search text
    uint8_t skip_confirm_pending, pgo_confirm_pending, fmv_timing_confirm_pending;

    // 8. First-run setup and toolchain.
    uint8_t setup_active;
    int32_t toolchain_step_done;
    uint8_t toolchain_auto_download;
    uint8_t toolchain_ready;
    uint8_t toolchain_update_available;
    uint8_t toolchain_keep_current;
    char toolchain_installed_version[64];
    char toolchain_latest_version[64];
    char toolchain_archive_path[512];

    // 9. BIOS.
    uint8_t bios_usable, bios_crc_mismatch, bios_needs_prepare;
    char bios_message[256];
    uint8_t bios_builtin, bios_error_shown, bios_confirm_open;
    char bios_pending_path[512];
    uint8_t bios_resume_setup, bios_previous_saved;
    char bios_previous_path[512];
    uint8_t bios_play_prompt_open;
    char status_message[256];       // the last action or error message, "" none

    // 10. Worker job.
    uint8_t job_running;
    float job_pulse;
    float job_progress;             // -1 indeterminate
    char job_title[128];
    char job_status[256];
    char job_message[256];

    // 11. Netplay pages.
    char np_player_name[64];
    char np_lobby_url[256];
    char host_lobby_name[96];
    char np_host_port[16];
    char np_host_ip[64];
    char np_direct_address[64];
    char np_direct_port[16];
    int32_t np_selected_lobby;
    int32_t np_input_delay;
    int32_t np_prediction;
    uint8_t np_rollback;
    int32_t np_room_size;
    uint8_t np_returned_to_lobby;
    char np_resume_endpoint[96];
    uint8_t np_has_resume_endpoint;

    // 12. Controller page, input capture and binding texts.
    uint8_t restore_confirm_open;
    int32_t pad_device_ids[8];
    char pad_names[8][64];
    uint8_t capture_active;         // a key or gamepad capture of a button or assist row
    int32_t capture_index;          // the button (0..23) or assist row
    int32_t capture_slot;           // key slot 0 main, 1 alternate
    uint8_t capture_pad;            // waits for a gamepad input instead of a key
    uint8_t capture_mouse_ok;       // the key capture also takes mouse buttons 1..5
    uint8_t map_all_active, map_all_pad;
    int32_t map_all_pos;            // 0..23 in the map-all order
    uint8_t assist_capture;
    uint8_t hotkey_capture_active;
    int32_t hotkey_capture_index;   // 0..17
    uint8_t camera_capture_active;
    int32_t camera_capture_index;   // 0..11
    char key_labels[8][24][32];
    char key_labels_alt[8][24][32];
    char pad_labels[8][24][32];
    char camera_labels[12][32];
    char hotkey_labels[18][32];

    // 13. The pages' own fields.
    char mod_message[256];          // the Mods page's line: the last mod failure, "" none
    uint8_t capture_wait_release;   // a pad capture waits until the player's pad is at rest

    // 14. The page router's and the footer's fields.
    int32_t np_mode;                // 0 not chosen, 1 LAN / Direct IP, 2 the online lobby server
    char np_status[256];            // the netplay pages' status line, "" none
    uint8_t np_list_requested;      // the room list was asked for since the page opened
    uint8_t np_joined_lan;          // in a LAN / Direct IP room
    char np_join_lan_address[96];   // that room's host:port
    uint8_t lobby_settings_open, lobby_mods_open;
    uint8_t net_settings_open;      // the "Network Settings" modal
    uint8_t np_direct_open;         // the "Join Direct" modal
    uint8_t blocklist_open;         // the "Ignored & Blocked" window
    int32_t mods_tab;               // the generic mods page: 0 features, 1 installed packages

    // 15. The netplay helpers', the chat panels' and the netplay modals' fields.
    char np_host_ip_choice[64];     // the address picked from the local-address list
    int32_t np_local_address_count;
    ZorvekLauncherCNetplayLocalAddress np_local_addresses[8];
    uint8_t np_input_delay_manual, np_prediction_manual;
    int32_t np_room_max_players;    // seats of the joined room
    uint8_t name_modal_open, name_prompt_shown;
    char name_edit[64];
    char name_modal_error[128];
    uint8_t host_modal_open, host_on_lan;
    char host_modal_error[128];
    char host_password[64];
    uint8_t password_modal_open;
    char password_edit[64];
    uint8_t report_open;
    char report_message_id[40], report_sender[64], report_note[512], report_error[160];
    int32_t report_reason;
    uint8_t automatch_open, match_found_shown;
    char lobby_chat_input[256], server_chat_input[256];
    uint32_t lobby_chat_seen_seq, server_chat_seen_seq;
    uint8_t lobby_chat_refocus, server_chat_refocus;
};

// Initialisation and commit. Either record may be null; default_game_path may be null.
void launcher_model_init(LauncherModel *model, const ZorvekLauncherCSettings *settings,
                         const ZorvekLauncherCGameInfo *info, const char *default_game_path);
void launcher_model_commit(LauncherModel *model, ZorvekLauncherCSettings *out);
void launcher_model_set_view(LauncherModel *model, int view);
void launcher_model_open_config(LauncherModel *model, int player);
int launcher_model_can_restore_defaults(const LauncherModel *model);
void launcher_model_request_restore_defaults(LauncherModel *model);
void launcher_model_cancel_restore_defaults(LauncherModel *model);
void launcher_model_restore_defaults(LauncherModel *model);
// The game file to start: the prepared patched copy when there is one, else the chosen path (""
// for a null model).
const char *launcher_model_effective_rom_path(const LauncherModel *m);
