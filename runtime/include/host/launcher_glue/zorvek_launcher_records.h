// The launcher's flat interface: the settings record it edits, the game record it shows, its
// disc list, memory-card summary and netplay callback table. Fixed-size records of plain
// words and texts (always zero-terminated); the host zeroes a record before filling it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zorvek_launcher_verdicts.h"

extern "C" {

struct ZorvekLauncherCModProvider;  // the mod runtime's catalogue (null: no mods)

struct ZorvekLauncherCDisc {
    int32_t number;    // 1-based roster position
    const char *path;  // kept alive by the host until the launcher returns
};

struct ZorvekLauncherCMemcard {
    int32_t valid;
    int32_t used_blocks;
    uint8_t used[15];
};

enum { ZORVEK_LAUNCHER_NETPLAY_SLOTS = 124 };

// Slot n of the lobby's services sits at slot[n - 1]; an empty slot is not offered.
struct ZorvekLauncherCNetplayCallbacks {
    void *user;
    void (*slot[ZORVEK_LAUNCHER_NETPLAY_SLOTS])(void);
};

struct ZorvekLauncherCPlayer {
    int32_t source;            // 0 none, 1 keyboard, 2 gamepad
    char device[40];           // a named gamepad; empty for any
    int32_t deadzone_percent;  // 0..100
    int32_t pad_mode;          // 1 analog, 2 digital
    // The gamepad the launcher assigned to a gamepad player: 1-based in SDL's gamepad list, 0
    // none. Only the launcher writes it; the host zeroes the record, and until the launcher is
    // built nothing else sets it, so the neutral 0 (no preference) is what the host reads back.
    int32_t gamepad;
};

struct ZorvekLauncherCSettings {
    int32_t fullscreen;        // 0 windowed, 1 borderless, 2 exclusive
    int32_t window_scale;      // 1..4 times 320 pixels
    ZorvekLauncherCPlayer player[2];
    int32_t aspect;            // 0 4:3, 1 16:9, 2 21:9
    int32_t aspect_16_9;
    int32_t audio_on;
    int32_t audio_rate;
    int32_t volume;            // 0..100
    int32_t renderer;          // 0 software, 1 OpenGL, 2 Vulkan
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t vsync_mode;        // 1 on, 2 off, 3 adaptive
    int32_t frame_interpolation;
    int32_t frame_interpolation_fps;
    uint32_t hotkey_rewind, hotkey_save_state_menu, hotkey_fast_forward, hotkey_fast_forward_toggle;
    int32_t fast_forward_tenths;
    int32_t fast_forward_toggle;  // 1 toggle, 0 hold
    int32_t language_index;
    char bios_path[512];
    char card[2][512];
    int32_t slot_enable[2];    // 1 enabled, -1 disabled
    int32_t disc_selected;     // 1-based
    int32_t multitap;
    int32_t multitap_analog;
    char region[16];
    char player_name[64];
    int32_t skip_launcher;
    int32_t fast_boot;
    int32_t bios_hle;
    int32_t skip_fmv;
    int32_t turbo_loads;
};

typedef int (*ZorvekLauncherDiscCheck)(const char *path, ZorvekLauncherCDiscVerify *verdict);
typedef int (*ZorvekLauncherBiosCheck)(const char *path, ZorvekLauncherCBiosVerify *verdict);
typedef int (*ZorvekLauncherMemcardCheck)(const char *path, ZorvekLauncherCMemcard *card);
typedef int (*ZorvekLauncherPrepareDisc)(const char *source, char *out_path, size_t out_size, char *message,
                                         size_t message_size);
typedef int (*ZorvekLauncherPrepareBios)(const char *path, char *err, size_t err_size,
                                         void (*progress)(void *user, float fraction, const char *text), void *user);

// Words of fixed value say which record revision's pages the launcher may show.
struct ZorvekLauncherCGameInfo {
    const char *game_name;
    const char *region_label;
    int32_t players;
    const char *platform_name;
    const char *platform_id;
    const char *config_path;
    const char *bind_path;
    int32_t has_pad_mode_page;
    int32_t pad_mode_editable;
    int32_t p1_pad_mode;
    int32_t device_locked;
    int32_t has_device_page;
    int32_t has_hotkey_page;
    int32_t has_bios_browse;
    int32_t reserved;
    int32_t bios_selectable;
    int32_t has_bios_page;
    const char *media_noun;
    const char *const *language_names;
    int32_t language_count;
    ZorvekLauncherDiscCheck disc_check;
    ZorvekLauncherMemcardCheck memcard_check;
    const char *const *renderer_labels;
    int32_t renderer_count;
    int32_t netplay_offered;
    const ZorvekLauncherCNetplayCallbacks *netplay;
    int32_t lan_lobby;
    const char *lan_endpoint;
    ZorvekLauncherBiosCheck bios_check;
    const ZorvekLauncherCModProvider *mods;
    int32_t has_mod_page;
    int32_t has_shortcut_page;
    const char *const *shortcut_labels;
    int32_t shortcut_count;
    const uint32_t *shortcut_key_defaults;
    const uint32_t *shortcut_pad_defaults;
    int32_t shortcut_repeat_frames;
    int32_t shortcut_hold_frames;
    const char *window_icon_path;
    int32_t render_pipeline_offered;
    void (*set_lobby_view)(int on);
    int32_t direct_shortcut;   // index + 1; 0 none
    int32_t disc_select_timeout_s;
    int32_t disc_selection_locked;
    const char *artwork_dir;
    int32_t quick_controls;
    int32_t revision_complete;

    // Completed by the launcher hand-off.
    const ZorvekLauncherCDisc *discs;
    int32_t disc_count;
    ZorvekLauncherPrepareDisc prepare_disc;
    const char *prepare_disc_button;
    const char *prepare_disc_help;
    int32_t setup_needed;
    int32_t bios_selection;
    ZorvekLauncherPrepareBios prepare_bios;
    const char *prepare_bios_texts[5];  // button, title, progress, done, explanation
};

}  // extern "C"
