// The launcher model's life: initialisation from the host's records, the view switch with the
// host's netplay service, restore defaults, and the commit of the settings.
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <strings.h>

#include "launcher_bios.h"
#include "launcher_choices.h"
#include "launcher_game_file.h"
#include "launcher_model_internal.h"

namespace {

// Label texts for player 1's first twelve buttons, used by binding_texts.
const char *const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
// value_repairs searches this with a literal count of 6, so a new entry needs that number raised
// too.
const int kInterpFps[] = {0, 90, 120, 144, 165, 240};

// Paths with non-ASCII characters reach the file system as bytes of the process code set;
// the process locale itself is left alone.
void warn_code_set_once() {
    // launcher_model_init can run more than once in a process; the warning prints at most once.
    static std::once_flag once;
    std::call_once(once, [] {
        // The empty name takes the locale from the environment; if that names one the system
        // lacks, newlocale fails and "C" is tried. The code set string belongs to loc, so loc is
        // freed only after the message is printed.
        locale_t loc = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
        if (!loc) loc = newlocale(LC_CTYPE_MASK, "C", (locale_t)0);
        if (!loc) return;
        const char *set = nl_langinfo_l(CODESET, loc);
        if (set && std::strcmp(set, "UTF-8") != 0)
            std::fprintf(stderr, "[launcher] process code set is %s, not UTF-8; paths with non-ASCII characters "
                                 "may not open\n", set);
        freelocale(loc);
    });
}

// Turns a null list or a count of zero or less into 0, so later loops over the list need no null
// check.
template <typename T> int list_count(const T *list, int count) { return list && count > 0 ? count : 0; }

// Copies the host's record and makes its lists and counts agree, so later steps can rely on the
// counts. The copy is shallow: title, labels and lists still point at the host's memory, which
// must outlive the model. With a null info the zeroed record stays, giving "Unknown Game" and
// "rom.cfg".
void copy_host(LauncherModel *m, const ZorvekLauncherCGameInfo *info) {
    if (info) m->host = *info;
    ZorvekLauncherCGameInfo &h = m->host;
    m->title = h.title ? h.title : "Unknown Game";
    m->region_label = h.region_label ? h.region_label : "";
    m->system_name = h.system_name;
    m->rom_cfg_name = h.rom_cfg_name && *h.rom_cfg_name ? h.rom_cfg_name : "rom.cfg";
    m->media_noun = h.media_noun ? h.media_noun : "ROM";
    m->required_bios_name = h.required_bios_name && *h.required_bios_name ? h.required_bios_name : nullptr;
    m->resume_mode = h.in_game != 0;
    h.language_count = list_count(h.languages, h.language_count);
    h.aspect_name_count = list_count(h.aspect_names, h.aspect_name_count);
    h.audio_device_count = list_count(h.audio_devices, h.audio_device_count);
    // Renderers need only one of their two lists; the internal resolutions and texture filters
    // below need labels and values both.
    if (!h.renderer_labels && !h.renderer_ids) h.renderer_count = 0;
    h.display_layout_count = list_count(h.display_layouts, h.display_layout_count);
    h.game_pattern_count = list_count(h.game_patterns, h.game_pattern_count);
    h.bios_pattern_count = list_count(h.bios_patterns, h.bios_pattern_count);
    h.known_dump_count = list_count(h.known_dumps, h.known_dump_count);
    if (!h.internal_resolution_labels || !h.internal_resolution_values) h.internal_resolution_count = 0;
    if (!h.texture_filter_labels || !h.texture_filter_values || h.texture_filter_count <= 0)
        h.texture_filter_count = 0;
    if (!h.rom_sha256) h.rom_sha256_count = 0;
    if (!h.rom_sha1) h.rom_sha1_count = 0;
    if (!h.setup_host_present) {
        // Generate, rebuild, disc and BIOS preparation and the toolchain belong to the setup host.
        h.prepare_disc = nullptr;
        h.prepare_disc_label = h.prepare_disc_note = nullptr;
        h.generate_available = 0;
        h.generate = h.rebuild = nullptr;
        h.generate_title = h.generate_progress = h.sources_ready_text = nullptr;
        h.rebuild_after_prepare = h.restart_after_build = 0;
        h.rebuild_status = h.rebuild_done_text = nullptr;
        h.bios_prepare = nullptr;
        h.bios_prepare_title = h.bios_prepare_note = h.bios_prepare_button = nullptr;
        h.bios_prepare_progress = h.bios_ready_text = nullptr;
        // With the step off, toolchain_state reports the toolchain as ready and done.
        h.toolchain_step = 0;
        h.toolchain_ready = nullptr;
        h.ensure_toolchain = nullptr;
        h.toolchain_update = nullptr;
        h.toolchain_note = nullptr;
        h.setup_media_confirm = 0;
    }
    // np_available and np_callbacks are set together, and the other branch clears the host's
    // offer, so an offer left standing implies that callbacks exist.
    if (h.netplay_offered && h.netplay) {
        m->np_callbacks = h.netplay;
        m->np_available = 1;
        m->netplay_choice_count = lm_clamp(list_count(h.netplay_choices, h.netplay_choice_count), 0, 16);
    } else {
        h.netplay = nullptr;
        h.netplay_offered = 0;
        h.netplay_choices = nullptr;
        h.netplay_choice_count = 0;
    }
    m->mod_provider = h.mods;
    m->shortcut_count = lm_clamp(list_count(h.shortcut_names, h.shortcut_count) ? h.shortcut_count : 0, 0, 8);
    // Turns the 1-based pad number into a 0-based row, -1 for none: number 3 of 4 shortcuts gives
    // row 2, number 5 gives -1.
    m->shortcut_pad_row = h.shortcut_pad_number >= 1 && h.shortcut_pad_number <= m->shortcut_count
                              ? h.shortcut_pad_number - 1 : -1;
    // A minimum below 1 becomes 2, and a maximum below the minimum is raised to it, so the range
    // is never empty; repair_settings clamps into it.
    m->shortcut_value_min = h.shortcut_value_min < 1 ? 2 : h.shortcut_value_min;
    m->shortcut_value_max = h.shortcut_value_max < m->shortcut_value_min ? m->shortcut_value_min : h.shortcut_value_max;
    m->shortcut_value_step = h.shortcut_value_step >= 1 && h.shortcut_value_step <= 1000 ? h.shortcut_value_step : 1;
    // 0 means the host gave no number and becomes 2; other values are clamped, so 12 becomes 8.
    m->player_count = h.player_count == 0 ? 2 : lm_clamp(h.player_count, 1, 8);
    m->game_locked = h.game_locked != 0;
    m->artwork_path = h.artwork_path;
    m->quick_mods_offered = h.quick_mods_offered != 0;

    // Only the leading discs with a path count, at most eight.
    int discs = 0;
    // Counting stops at the first gap: three discs whose second has no path give a count of 1.
    const int limit = lm_clamp(h.disc_count, 0, 8);
    while (h.discs && discs < limit && h.discs[discs].default_path && h.discs[discs].default_path[0]) discs++;
    m->discs = discs ? h.discs : nullptr;
    m->disc_count = discs;
    for (int i = 0; i < discs; i++) {
        const ZorvekLauncherCDisc &d = h.discs[i];
        // An unlabelled disc takes the host's number, or its position when that is not positive:
        // the third entry with number 0 reads "Disc 3".
        if (d.label && d.label[0]) lm_copy(m->disc_label[i], sizeof m->disc_label[i], d.label);
        else std::snprintf(m->disc_label[i], sizeof m->disc_label[i], "Disc %d", d.number > 0 ? d.number : i + 1);
    }
}

// Brings stored settings into the ranges the host offers. It uses the counts and shortcut limits
// from copy_host, so it must run after it.
void repair_settings(LauncherModel *m) {
    ZorvekLauncherCSettings &s = m->settings;
    if (s.netplay_list_index < 0 || s.netplay_list_index >= m->netplay_choice_count) s.netplay_list_index = 0;
    // disc_number is 1-based and disc_selected 0-based: 5 with three discs gives index 2, and no
    // discs give -1.
    m->disc_selected = m->disc_count ? lm_clamp(s.disc_number - 1, 0, m->disc_count - 1) : -1;
    if (!launcher_rewind_depth_valid(s.rewind_depth)) s.rewind_depth = 50;
    if (!launcher_rewind_interval_valid(s.rewind_interval)) s.rewind_interval = 15;
    // After this block an enabled patch has a path; launcher_model_can_launch refuses to start
    // when the patch is enabled without one.
    if (!m->host.rom_patch_offered) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = 0;
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    // These patch details are not carried over from stored settings; each initialisation starts
    // with them empty.
    s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
    s.option_flag = s.option_flag != 0;
    // The minimum is applied first and the maximum second; copy_host keeps the maximum at or above
    // the minimum, so the second step cannot undo the first.
    if (s.shortcut_value < 1 || s.shortcut_value < m->shortcut_value_min) s.shortcut_value = m->shortcut_value_min;
    if (s.shortcut_value > m->shortcut_value_max) s.shortcut_value = m->shortcut_value_max;
}

// With host defaults for both keys and pad, a stored 0 counts as not set and takes the default. If
// either list is absent, the incoming bindings themselves become the defaults.
void shortcut_defaults(LauncherModel *m) {
    ZorvekLauncherCSettings &s = m->settings;
    const ZorvekLauncherCGameInfo &h = m->host;
    if (h.shortcut_key_defaults && h.shortcut_pad_defaults) {
        // copy_host limited shortcut_count to 0..8, which bounds both copies.
        std::memcpy(m->shortcut_key_defaults, h.shortcut_key_defaults, sizeof(int32_t) * (size_t)m->shortcut_count);
        std::memcpy(m->shortcut_pad_defaults, h.shortcut_pad_defaults, sizeof(int32_t) * (size_t)m->shortcut_count);
        for (int r = 0; r < m->shortcut_count; r++) {
            if (!s.shortcut_key[r]) s.shortcut_key[r] = m->shortcut_key_defaults[r];
            if (!s.shortcut_pad[r]) s.shortcut_pad[r] = m->shortcut_pad_defaults[r];
        }
    } else {
        std::memcpy(m->shortcut_key_defaults, s.shortcut_key, sizeof m->shortcut_key_defaults);
        std::memcpy(m->shortcut_pad_defaults, s.shortcut_pad, sizeof m->shortcut_pad_defaults);
    }
}

// Linear filtering and sharp fractional scaling exclude each other; where both are stored, linear
// filtering wins.
void filter_repairs(LauncherModel *m) {
    ZorvekLauncherCSettings &s = m->settings;
    if (m->host.sharp_fractional_offered) {
        s.linear_filter = s.linear_filter != 0;
        if (s.linear_filter) s.sharp_fractional = 0;
    }
    if (m->host.frame_blend_offered) s.frame_blend = s.frame_blend != 0;
    if (m->host.run_ahead_offered) s.run_ahead = lm_clamp(s.run_ahead, 0, 4);
}

// Seeds the netplay fields for a fresh session. Later steps of launcher_model_init may replace the
// input delay and rollback with the provider's answers.
void netplay_defaults(LauncherModel *m) {
    ZorvekLauncherCSettings &s = m->settings;
    const ZorvekLauncherCNetplayCallbacks *np = m->np_callbacks;
    std::memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
    // The stored name wins over the provider's. This must come before the two uses below: the name
    // "Player" then gives the lobby name "Player's Lobby", while an empty name leaves the lobby
    // name empty.
    if (!s.player_name[0] && np && np->player_name) lm_copy(s.player_name, sizeof s.player_name, np->player_name(np->user));
    lm_copy(m->np_player_name, sizeof m->np_player_name, s.player_name);
    if (np && np->default_url) lm_copy(m->np_lobby_url, sizeof m->np_lobby_url, np->default_url(np->user));
    if (m->np_player_name[0])
        std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", m->np_player_name);
    lm_copy(m->np_host_port, sizeof m->np_host_port, "7777");
    lm_copy(m->np_host_ip, sizeof m->np_host_ip, "Detecting...");
    lm_copy(m->np_direct_address, sizeof m->np_direct_address, "127.0.0.1");
    lm_copy(m->np_direct_port, sizeof m->np_direct_port, "7777");
    m->np_selected_lobby = -1;
    const int delay = np && np->input_delay_get ? np->input_delay_get(np->user) : 0;
    // A delay below 2, including the 0 used without a provider, becomes 6. The resume path in
    // launcher_model_init applies the same rule.
    m->np_input_delay = delay >= 2 ? delay : 6;
    m->np_prediction = 10;
    m->np_rollback = 1;
}

// An unknown system name falls back on what the host offers: any one of the listed options selects
// the PLAYSTATION profile. Both fallback names must stay known to lm_profile_by_name, since later
// steps read m->profile directly.
const LauncherSystemProfile *choose_profile(const ZorvekLauncherCGameInfo &h) {
    if (const LauncherSystemProfile *p = lm_profile_by_name(h.system_name)) return p;
    const bool psx_like = h.pad_modes_offered || h.window_size_offered || h.renderer_offered ||
                          h.bios_choice_offered || h.internal_resolution_offered;
    return lm_profile_by_name(psx_like ? "PLAYSTATION" : "SUPER NINTENDO");
}

// Needs the profile, whose max_players caps the count before the provider is asked for a room
// size.
void players_and_room(LauncherModel *m) {
    m->player_count = m->player_count < 1 ? 1 : m->player_count;
    if (m->player_count > m->profile->max_players) m->player_count = m->profile->max_players;
    const ZorvekLauncherCNetplayCallbacks *np = m->np_callbacks;
    int room = 0;
    if (np && np->room_max_players) {
        const int r = np->room_max_players(np->user, 0, m->player_count);
        // An answer below 2 is ignored and the clamped player count is used; 12 becomes 8.
        if (r >= 2) room = r > 8 ? 8 : r;
    }
    if (!room) room = lm_clamp(m->player_count, 2, 8);
    m->np_room_size = room;
    if (np && np->rollback_allowed_for) {
        const int allowed = np->rollback_allowed_for(np->user, m->player_count);
        // A negative answer means no opinion and keeps the value from netplay_defaults.
        if (allowed >= 0) m->np_rollback = allowed != 0;
    }
}

// Without analog permission all eight pads get the host's fixed mode. Otherwise a stored mode is
// kept if the profile lists it, and an unknown one becomes the profile's first mode.
void controller_modes(LauncherModel *m) {
    ZorvekLauncherCSettings &s = m->settings;
    const ZorvekLauncherCGameInfo &h = m->host;
    if (!h.pad_modes_offered) return;
    for (int p = 0; p < 8; p++) {
        if (!h.analog_allowed) {
            s.pad_mode[p] = h.fixed_pad_mode;
            continue;
        }
        const LauncherSystemProfile *prof = m->profile;
        if (prof->pad_modes && prof->pad_mode_count > 0) {
            bool known = false;
            for (int i = 0; i < prof->pad_mode_count; i++) known = known || prof->pad_modes[i].id == s.pad_mode[p];
            if (!known) s.pad_mode[p] = prof->pad_modes[0].id;
        } else {
            // For profiles without a mode list, 0 becomes 1. The keyboard check comes second and
            // overrides it, so a keyboard player ends with mode 2.
            if (s.pad_mode[p] == 0) s.pad_mode[p] = 1;
            if (s.input_source[p] == LAUNCHER_INPUT_KEYBOARD) s.pad_mode[p] = 2;
        }
    }
}

void inspect_paks(LauncherModel *m) {
    if (!m->host.tpak_inspect) return;
    ZorvekLauncherCSettings &s = m->settings;
    for (int port = 0; port < 4; port++) {
        std::memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
        // An empty save path is passed as null, while the rom path is passed even when empty.
        m->tpak_inspected[port] =
            m->host.tpak_inspect(s.tpak_rom[port], s.tpak_save[port][0] ? s.tpak_save[port] : nullptr,
                                 m->tpak_info[port], &m->host) != 0;
    }
}

bool listed(int value, const int *values, int count) {
    for (int i = 0; i < count; i++)
        if (values[i] == value) return true;
    return false;
}

// Repairs the display settings one by one against what the host offers. It reads the counts from
// copy_host and may call back into the choice functions, so the host's record must be complete by
// now.
void value_repairs(LauncherModel *m) {
    ZorvekLauncherCSettings &s = m->settings;
    const ZorvekLauncherCGameInfo &h = m->host;
    // Named aspects take precedence over the mask. With neither, the stored aspect is left alone.
    if (h.aspect_name_count > 0) s.aspect = lm_clamp(s.aspect, 0, h.aspect_name_count - 1);
    else if (h.aspect_mask) {
        s.aspect = lm_clamp(s.aspect, 0, 2);
        // A value in 0..2 can still be missing from the host's mask, hence this second check.
        if (!launcher_model_aspect_offered(m, s.aspect)) s.aspect = 0;
    }
    s.display_layout = h.display_layout_count > 0 ? lm_clamp(s.display_layout, 0, h.display_layout_count - 1) : 0;
    if (h.window_size_offered && s.window_width != 960 && s.window_width != 1280 && s.window_width != 1600 &&
        s.window_width != 1920)
        s.window_width = 960;
    if (h.internal_resolution_offered) {
        s.supersampling = lm_clamp(s.supersampling, 1, 4);
        launcher_model_apply_internal_resolution_settings(m);
    }
    s.screen_kind = lm_clamp(s.screen_kind, 0, launcher_model_screen_kind_count(m) - 1);
    s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
    if (s.fmv_filter < 1 || s.fmv_filter > 4) s.fmv_filter = 4;
    launcher_model_apply_renderer_settings(m);
    if (!listed(s.interp_fps, kInterpFps, 6)) s.interp_fps = 0;
    if (s.vsync < 1 || s.vsync > 3) s.vsync = 1;
    s.language = h.language_count > 0 ? lm_clamp(s.language, 0, h.language_count - 1) : 0;
}

// Treats zero or negative sensitivities as never set and gives them starting values, then limits
// the rest. The last line reads m->profile, so the profile must be chosen first.
void input_repairs(LauncherModel *m) {
    ZorvekLauncherCSettings &s = m->settings;
    const ZorvekLauncherCGameInfo &h = m->host;
    if (h.deadzone_steps) {
        // Integer division rounds down to a multiple of 5 before the clamp: 23 becomes 20 and 57
        // becomes 50. The first stick's value is used for both.
        const int dz = lm_clamp(s.deadzone_pct[0] / 5 * 5, 0, 50);
        s.deadzone_pct[0] = s.deadzone_pct[1] = dz;
    }
    if (h.mouse_offered) {
        // No valid sensitivity means the mouse was never configured, so the whole group is seeded,
        // including the keyboard as the first player's input source. A configured one is only held
        // within 0.01..0.5.
        if (s.mouse_sensitivity <= 0.0f) {
            s.input_source[0] = LAUNCHER_INPUT_KEYBOARD;
            s.mouse_aim = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        } else {
            s.mouse_sensitivity = s.mouse_sensitivity < 0.01f ? 0.01f : s.mouse_sensitivity > 0.5f ? 0.5f : s.mouse_sensitivity;
        }
    }
    if (h.gyro_offered) {
        float &g = s.gyro_sensitivity;
        // 0 becomes 1.0, 0.1 becomes 0.25 and 9 becomes 4.0.
        g = g <= 0.0f ? 1.0f : g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
    }
    if (m->profile->ws_cells) s.ws_cells = s.ws_cells == 0 ? 8 : lm_clamp(s.ws_cells, 1, 16);
}

// The given file, else the first sidecar's file that opens, else the given path. A locked
// game takes the given path as it stands.
void choose_game_file(LauncherModel *m, const char *default_path) {
    // The lock is lifted around launcher_model_set_rom and put back afterwards, so callers find
    // the flag as it was.
    const uint8_t locked = m->game_locked;
    m->game_locked = 0;
    const char *chosen = default_path;
    // chosen may point into this buffer, so the path must be handed on before the function
    // returns.
    char path[512];
    if (!locked && !lm_file_opens(default_path)) {
        const char *names[3] = {m->rom_cfg_name, "rom.cfg", "disc.cfg"};
        for (int n = 0; n < 3; n++) {
            // Avoids reading the same sidecar twice when the host's own name is "rom.cfg" or
            // "disc.cfg".
            if (n > 0 && std::strcmp(names[n], m->rom_cfg_name) == 0) continue;
            if (lm_read_sidecar(names[n], path, sizeof path) && lm_file_opens(path)) {
                chosen = path;
                break;
            }
        }
    }
    launcher_model_set_rom(m, chosen);
    m->game_locked = locked;
}

// Decides whether the toolchain page still has to be passed. It reads setup_active, so
// launcher_model_init calls it only after that flag is settled.
void toolchain_state(LauncherModel *m) {
    const ZorvekLauncherCGameInfo &h = m->host;
    if (!h.toolchain_step) {
        m->toolchain_ready = 1;
        m->toolchain_step_done = 1;
        return;
    }
    if (!h.toolchain_ready || !h.toolchain_ready()) {
        m->toolchain_installed_version[0] = m->toolchain_latest_version[0] = 0;
        m->toolchain_ready = 0;
        if (h.toolchain_note) lm_copy(m->job_status, sizeof m->job_status, h.toolchain_note());
        // A missing toolchain holds the user at this step only during setup; outside setup the
        // step counts as done.
        m->toolchain_step_done = m->setup_active ? 0 : 1;
        return;
    }
    m->toolchain_ready = 1;
    if (!h.toolchain_update) {
        m->toolchain_step_done = 1;
        return;
    }
    m->toolchain_update_available =
        h.toolchain_update(m->toolchain_installed_version, sizeof m->toolchain_installed_version,
                           m->toolchain_latest_version, sizeof m->toolchain_latest_version) != 0;
    // A ready toolchain keeps the step open only when setup is active and an update exists;
    // launcher_model_skip_toolchain_update can then close it.
    m->toolchain_step_done = m->setup_active && m->toolchain_update_available ? 0 : 1;
}

void binding_texts(LauncherModel *m) {
    // The limit of 24 bounds the label rows; without a profile twelve buttons are filled.
    const int buttons = m->profile ? lm_clamp(m->profile->button_count, 0, 24) : 12;
    for (int p = 0; p < 8; p++)
        for (int b = 0; b < buttons; b++) {
            // Only the first player's first twelve buttons get a key name; a thirteenth button,
            // and all buttons of players 2 to 8, read "(unbound)".
            lm_copy(m->key_labels[p][b], 32, p == 0 && b < 12 ? kP1Defaults[b] : "(unbound)");
            lm_copy(m->key_labels_alt[p][b], 32, "(unbound)");
            lm_copy(m->pad_labels[p][b], 32, "(unbound)");
        }
    std::memset(m->hotkey_labels, 0, sizeof m->hotkey_labels);
    std::memset(m->camera_labels, 0, sizeof m->camera_labels);
}

// The state is recorded even when the host has no service callback, so launcher_model_set_view
// does not try to start it again on each netplay page.
void set_service(LauncherModel *m, int on) {
    if (m->host.netplay_service) m->host.netplay_service(on);
    m->np_service_started = on != 0;
}

}  // namespace

int launcher_rewind_depth_valid(int depth) { return depth == 50 || depth == 100 || depth == 150 || depth == 200; }

// The interval cycler offers 30: the repairs keep it.
int launcher_rewind_interval_valid(int frames) {
    return frames == 1 || frames == 4 || frames == 8 || frames == 12 || frames == 15 || frames == 30;
}

// Builds the model from scratch; the order matters. Host lists come before the settings checked
// against them, the profile before players, pads and input, and the game file and BIOS status
// before setup_active, which toolchain_state then reads. Null settings leave a zeroed record that
// the repairs fill in.
void launcher_model_init(LauncherModel *m, const ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info,
                         const char *default_game_path) {
    if (!m) return;
    // Later steps rely on this: texts they skip stay empty, and flags they do not set stay 0.
    std::memset(m, 0, sizeof *m);
    warn_code_set_once();
    copy_host(m, info);
    if (settings) m->settings = *settings;
    repair_settings(m);
    shortcut_defaults(m);
    filter_repairs(m);
    netplay_defaults(m);
    // The defaults are copied by value, so restoring them later does not read the host's record
    // again.
    if (m->host.settings_defaults) {
        m->defaults = *m->host.settings_defaults;
        m->defaults_available = 1;
    }
    ZorvekLauncherCSettings &s = m->settings;
    for (int c = 0; c < 2; c++) s.memcard_enabled[c] = s.memcard_enabled[c] >= 0 ? 1 : 0;
    s.adaptive_view = m->host.adaptive_view_offered ? s.adaptive_view != 0 : 0;
    m->profile = choose_profile(m->host);
    players_and_room(m);
    controller_modes(m);
    inspect_paks(m);
    value_repairs(m);
    input_repairs(m);
    choose_game_file(m, default_game_path);
    for (unsigned c = 0; c < 2; c++) lm_inspect_memcard(m, c);
    m->view = LAUNCHER_VIEW_DASHBOARD;
    m->result = 0;
    m->early_exit = 0;
    m->toolchain_step_done = 1;
    m->toolchain_auto_download = 1;
    m->job_progress = -1.0f;
    // lm_job_claim copies these callbacks from the host record, so without the step a toolchain
    // job ends with "No toolchain ensure callback."
    if (!m->host.toolchain_step) {
        m->host.toolchain_ready = nullptr;
        m->host.ensure_toolchain = nullptr;
        m->host.toolchain_update = nullptr;
        m->host.toolchain_note = nullptr;
    }
    launcher_model_refresh_bios_status(m);
    // Coming back from a netplay game opens the netplay page directly, with the service already
    // started.
    if (m->host.netplay_resume && m->np_available) {
        const ZorvekLauncherCNetplayCallbacks *np = m->np_callbacks;
        set_service(m, 1);
        m->np_returned_to_lobby = 1;
        m->view = LAUNCHER_VIEW_NETPLAY;
        // The endpoint and the live rollback and delay values are taken over only while the
        // provider still reports a lobby; otherwise the values from the earlier steps stand.
        if (np->in_lobby && np->in_lobby(np->user)) {
            if (m->host.netplay_resume_endpoint && m->host.netplay_resume_endpoint[0]) {
                lm_copy(m->np_resume_endpoint, sizeof m->np_resume_endpoint, m->host.netplay_resume_endpoint);
                m->np_has_resume_endpoint = 1;
            }
            if (np->rollback_get) m->np_rollback = np->rollback_get(np->user) != 0;
            const int delay = np->input_delay_get ? np->input_delay_get(np->user) : 0;
            m->np_input_delay = delay >= 2 ? delay : 6;
        }
    }
    if (m->host.setup_host_present) {
        // A BIOS that merely needs preparing does not force setup by itself.
        const bool bios_blocks = m->host.bios_choice_offered && !m->bios_usable && !m->bios_needs_prepare;
        // Any one reason is enough: no game selected, a size text of "--", a blocking BIOS, or the
        // host's own request.
        m->setup_active = !m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0 || bios_blocks ||
                          m->host.start_in_setup;
    }
    toolchain_state(m);
    binding_texts(m);
}

// The settings are copied after lm_persist_cart_rom, so whatever that call changes in them reaches
// the caller. A null out still persists.
void launcher_model_commit(LauncherModel *m, ZorvekLauncherCSettings *out) {
    if (!m) return;
    lm_persist_cart_rom(m);
    if (out) *out = m->settings;
}

// Views run from 0 to LAUNCHER_VIEW_SIGN_IN, which must stay the highest value; others are
// ignored.
void launcher_model_set_view(LauncherModel *m, int view) {
    if (!m || view < 0 || view > LAUNCHER_VIEW_SIGN_IN) return;
    const bool netplay_page = view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_LOBBY ||
                              view == LAUNCHER_VIEW_NETPLAY_MODE || view == LAUNCHER_VIEW_SIGN_IN;
    // The service starts on the first netplay page and keeps running on other pages; only the
    // dashboard stops it, so opening a settings page does not end it.
    if (netplay_page && !m->np_service_started && m->np_available) set_service(m, 1);
    if (view == LAUNCHER_VIEW_DASHBOARD && m->np_service_started) set_service(m, 0);
    if (m->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY && m->np_returned_to_lobby)
        m->np_returned_to_lobby = 0;
    m->view = view;
}

// Writes the view directly, so the netplay service and the returned-to-lobby flag keep their
// state. Player 12 becomes index 7.
void launcher_model_open_config(LauncherModel *m, int player) {
    if (!m) return;
    m->view = LAUNCHER_VIEW_CONTROLLER;
    m->selected_player = lm_clamp(player, 0, 7);
}

int launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->defaults_available; }

// Only opens the confirmation; launcher_model_restore_defaults changes the settings and closes it.
void launcher_model_request_restore_defaults(LauncherModel *m) {
    if (m && m->defaults_available) m->restore_confirm_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m) {
    if (m) m->restore_confirm_open = 0;
}

// Replaces the whole settings record. The host's defaults did not pass through the repairs at
// initialisation, so the rewind and run-ahead values are checked again here.
void launcher_model_restore_defaults(LauncherModel *m) {
    if (!m || !m->defaults_available) return;
    ZorvekLauncherCSettings &s = m->settings;
    s = m->defaults;
    if (!launcher_rewind_depth_valid(s.rewind_depth)) s.rewind_depth = 50;
    if (!launcher_rewind_interval_valid(s.rewind_interval)) s.rewind_interval = 15;
    s.run_ahead = lm_clamp(s.run_ahead, 0, 4);
    m->restore_confirm_open = 0;
}
