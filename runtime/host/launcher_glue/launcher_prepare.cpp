/*
 * Turns the startup state and the host settings into what the launcher shows: a view in the
 * saved-settings form, the launcher's own settings record and the game record. A first run picks a
 * BIOS, fills the records and then checks BIOS and disc to decide whether setup opens; a rematch
 * fills the same records, skips the checks and puts the session's vsync and renderer on top. The
 * records point into texts, lists and startup strings held by the prep and the state, so both must
 * outlive the launcher's use of them. The small conversion functions pair with those in the
 * take-over code, which reads the launcher's answer back.
 */
#include "launcher_prepare.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "bios_choice.h"
#include "disc_selection.h"
#include "disc_verdict.h"
#include "host_settings.h"
#include "host_input_config.h"
#include "host_paths.h"
#include "host_user_settings.h"
#include "host_volume.h"
#include "launcher_bridge_state.h"
#include "launcher_core.h"
#include "launcher_game_info.h"
#include "player_devices.h"
#include "psx_bios_backend.h"
#include "psx_bios_module.h"

namespace fs = std::filesystem;
using PSXZorvekV4::UserSettings;

// Written by each fill of the records; a game without a name is called "PSX".
std::string g_lnch_netplay_game_name;

namespace {

// 1 when this build can generate code for a game or has no compiled BIOS registered; fill_records
// sets it and then uses it for the BIOS choice.
int g_lnch_can_regen;

// The "%s" keeps a percent sign in a path from being read as a format. A text that is too long is
// cut, but still terminated.
void copy_text(char *dst, size_t size, const std::string &src) {
    std::snprintf(dst, size, "%s", src.c_str());
}

// The BIOS the launcher shows: the given one, the remembered one, or on a first run a retail
// image found near the executable; empty when none. Any retail image can be shown: without
// its compiled module the interpreted retail back end runs it.
fs::path shown_bios(const char *argv0, const HostStartupState &st) {
    // The order is the priority: a BIOS given for this run comes before the remembered one.
    std::vector<fs::path> candidates;
    if (st.bios_given && !st.bios_path.empty()) candidates.emplace_back(st.bios_path);
    const fs::path remembered = read_cached_path(argv0, "bios.cfg");
    if (!remembered.empty()) candidates.push_back(remembered);
    for (const fs::path &c : candidates) {
        // A path that no longer resolves falls through to the next candidate instead of ending the
        // search.
        const fs::path r = resolve_existing_bios_path(c.string().c_str(), argv0);
        if (!r.empty()) return r;
    }
    std::error_code ec;
    // An existing bios.cfg means this is not a first run. Even if its path is stale nothing is
    // adopted, so a found image does not silently replace an earlier choice.
    if (fs::exists(sidecar_cfg_path(argv0, "bios.cfg"), ec)) return {};
    fs::path found = discover_retail_bios_near(argv0);
    if (found.empty()) return {};
    // Remembered at once, so the next start finds it as a candidate and does not search again.
    write_cached_path(argv0, "bios.cfg", found);
    std::fprintf(stderr, "psxzorvek: setup adopted retail BIOS %s\n", found.string().c_str());
    return found;
}

// Builds the settings as if they had been read from the file: each has_ flag says that a key is
// present. Values kept by the running host come from HostSettings, the rest from the startup
// state; flags for optional texts follow whether there is a text.
UserSettings view_settings(const HostStartupState &st, const fs::path &bios) {
    const HostSettings &set = host_settings();
    UserSettings u;
    u.has_vsync = u.has_render_thread = u.has_present_thread = u.has_frame_generation = true;
    u.vsync = set.video_vsync;
    u.render_thread = set.render_thread != 0;
    u.present_thread = set.present_thread != 0;
    u.frame_generation = set.frame_generation != 0;
    u.has_frame_interpolation = u.has_frame_interpolation_fps = true;
    u.frame_interpolation = set.frame_interpolation != 0;
    u.frame_interpolation_fps = set.frame_interpolation_fps;
    u.has_fullscreen = u.has_renderer = u.has_window_width = u.has_aspect_ratio = true;
    u.fullscreen = (uint32_t)set.fullscreen;
    u.renderer = set.video_renderer;
    u.window_width = (uint32_t)set.video_win_w;
    u.aspect_ratio_w = set.video_aspect_num;
    u.aspect_ratio_h = set.video_aspect_den;
    u.has_fast_boot = u.has_bios_hle = u.has_auto_skip_fmv = u.has_turbo_loads = true;
    u.fast_boot = st.fast_boot;
    u.bios_hle = st.bios_hle;
    u.auto_skip_fmv = set.auto_skip_fmv != 0;
    u.turbo_loads = set.turbo_loads_enabled != 0;
    u.has_rewind_pad = u.has_save_state_menu_pad = u.has_fast_forward_pad = u.has_fast_forward_toggle_pad = true;
    u.rewind_pad = set.hotkey_pad_rewind;
    u.save_state_menu_pad = set.hotkey_pad_save_state_menu;
    u.fast_forward_pad = set.hotkey_pad_fast_forward;
    u.fast_forward_toggle_pad = set.hotkey_pad_fast_forward_toggle;
    u.has_fast_forward_speed = u.has_fast_forward_mode = u.has_skip_launcher = true;
    u.fast_forward_speed = set.fast_forward_preference;
    u.fast_forward_mode = set.fast_forward_toggle_mode != 0;
    u.skip_launcher = st.skip_launcher;
    if (!st.player_name.empty()) {
        u.has_player_name = true;
        u.player_name = st.player_name;
    }
    if (!set.lnch_lobby_url.empty()) {
        u.has_lobby_url = true;
        u.lobby_url = set.lnch_lobby_url;
    }
    u.has_language = true;
    u.language = st.language;
    for (int p = 0; p < 2; p++) {
        u.has_pad_device[p] = u.has_pad_mode[p] = u.has_pad_deadzone[p] = true;
        u.pad_device[p] = st.pad_device[p];
        u.pad_mode[p] = st.pad_mode[p];
        u.pad_deadzone[p] = st.pad_deadzone[p];
    }
    u.has_deadzone = true;
    u.deadzone = (uint32_t)set.controller_deadzone;
    u.has_multitap = u.has_multitap_analog = u.has_enable1 = u.has_enable2 = true;
    u.multitap = st.multitap;
    u.multitap_analog = set.lnch_multitap_analog != 0;
    u.enable1 = st.enable1;
    u.enable2 = st.enable2;
    // No BIOS leaves the key absent, which fill_settings shows as an empty field.
    u.has_bios_path = !bios.empty();
    u.bios_path = bios;
    u.has_disc_selected = true;
    u.disc_selected = st.disc_selected;
    u.has_memcard_dir = true;
    u.memcard_dir = st.memcard_dir;
    // The flag stays false for a card that is not set. fill_settings then shows the default file,
    // and the take-over can tell that default from a choice.
    u.has_card1 = !st.card1.empty();
    u.card1 = st.card1;
    u.has_card2 = !st.card2.empty();
    u.card2 = st.card2;
    return u;
}

// Converts the view into the launcher's codes and fixed-size texts; launcher_take_over_settings
// does the reverse, so a changed code here needs the same change there.
void fill_settings(const UserSettings &u, const HostStartupState &st, ZorvekLauncherCSettings *s) {
    // Fields not assigned below stay zero and texts stay empty.
    std::memset(s, 0, sizeof *s);
    s->fullscreen = (int32_t)u.fullscreen;
    s->scale = host_launcher_window_scale((int)u.window_width);
    s->window_width = (int32_t)u.window_width;
    for (int p = 0; p < 2; p++) {
        s->input_source[p] = PSXZorvekV4::launcher_source_from_device(u.pad_device[p]);
        s->deadzone_pct[p] = host_launcher_deadzone_percent(u.pad_deadzone[p]);
        s->pad_mode[p] = u.pad_mode[p];
        const std::string &d = u.pad_device[p];
        // The field is for one particular pad. The general words leave it empty, and the take-over
        // then keeps the current device text.
        if (s->input_source[p] == 2 && d != "auto" && d != "gamepad" && d != "controller")
            copy_text(s->pad_guid[p], sizeof s->pad_guid[p], d);
    }
    s->aspect = host_launcher_aspect_code(u.aspect_ratio_w, u.aspect_ratio_h);
    // Code 1 is 16:9; 21:9 has code 2 and does not set this flag.
    s->widescreen = s->aspect == 1;
    s->audio_rate = 44100;
    s->volume = host_volume_get();
    s->renderer = host_launcher_renderer(u.renderer, st.offer_vulkan, st.settings_named_renderer);
    s->render_thread = u.render_thread;
    s->present_thread = u.present_thread;
    s->frame_generation = u.frame_generation;
    s->vsync = host_launcher_vsync_mode(u.vsync);
    s->frame_interp = u.frame_interpolation;
    s->interp_fps = u.frame_interpolation_fps;
    // The second argument is the fallback for a code that is not valid; the toggle falls back to
    // 0.
    s->shortcut_pad[0] = (int32_t)host_valid_pad_hotkey(u.rewind_pad, 1272);
    s->shortcut_pad[1] = (int32_t)host_valid_pad_hotkey(u.save_state_menu_pad, 2040);
    s->shortcut_pad[2] = (int32_t)host_valid_pad_hotkey(u.fast_forward_pad, 1528);
    s->shortcut_pad[3] = (int32_t)host_valid_pad_hotkey(u.fast_forward_toggle_pad, 0);
    // 2.5x becomes 25. Rounding rather than cutting keeps a speed stored slightly below its tenth
    // from losing one.
    s->shortcut_value = (int32_t)std::lround(10 * u.fast_forward_speed);
    s->option_flag = u.fast_forward_mode;  // the fast-forward toggle mode
    s->language = 0;
    // A language that is not in the list leaves index 0, the first entry.
    for (size_t i = 0; i < st.languages.size(); i++)
        if (st.languages[i].code == u.language) {
            s->language = (int32_t)i;
            break;
        }
    if (u.has_bios_path) copy_text(s->bios_path, sizeof s->bios_path, u.bios_path.string());
    // launcher_take_over_settings rebuilds these same default names to recognise an untouched
    // field, so the two places must agree.
    const fs::path cards[2] = {u.has_card1 ? u.card1 : u.memcard_dir / "card1.mcd",
                               u.has_card2 ? u.card2 : u.memcard_dir / "card2.mcd"};
    for (int c = 0; c < 2; c++) copy_text(s->memcard_path[c], sizeof s->memcard_path[c], cards[c].string());
    // Disabled is written as -1, which differs from the zero of a cleared record; the take-over
    // counts values above 0 as enabled.
    s->memcard_enabled[0] = u.enable1 ? 1 : -1;
    s->memcard_enabled[1] = u.enable2 ? 1 : -1;
    s->disc_number = u.disc_selected;
    s->multitap = u.multitap;
    s->multitap_analog = u.multitap_analog;
    host_settings_update([&u](HostSettings &set) { set.lnch_multitap_analog = u.multitap_analog; });
    if (u.has_player_name) copy_text(s->player_name, sizeof s->player_name, u.player_name);
    s->skip_launcher = u.skip_launcher;
    s->skip_fmv = u.auto_skip_fmv;
    s->turbo_loads = u.turbo_loads;
}

// Both are needed: the check has to succeed and it has to call the image usable.
bool bios_verdict_good(const char *path) {
    ZorvekLauncherCBiosVerify v{};
    return ae_bios_verify(path, &v) && v.usable != 0;
}

// The setup checks: a BIOS that fails its verdict is dropped, a disc that is missing or not
// accepted is cleared; setup is needed without a good disc, or with one and no good BIOS.
void setup_checks(const char *argv0, const HostStartupState &st, fs::path *disc, HostLauncherPrep *prep) {
    // Works on records that are already filled, and changes the settings, the view and the
    // caller's disc together.
    ZorvekLauncherCSettings &s = prep->settings;
    bool bios_good = false;
    if (s.bios_path[0]) {
        if (bios_verdict_good(s.bios_path)) {
            bios_good = true;
            // The verdict is taken on the path as shown; the field is then replaced by the
            // resolved path, if there is one.
            const fs::path r = resolve_existing_bios_path(s.bios_path, argv0);
            if (!r.empty()) copy_text(s.bios_path, sizeof s.bios_path, r.string());
        } else {
            // Cleared in the settings and in the view, so that they do not name different images.
            s.bios_path[0] = 0;
            prep->view.has_bios_path = false;
            prep->view.bios_path.clear();
        }
    }
    // Asked when no chosen image passed; this answer alone then decides bios_good.
    if (!bios_good) bios_good = bios_verdict_good("");
    bool disc_good = false;
    std::error_code ec;
    // The error_code form makes an unreadable path count as missing instead of throwing.
    if (!disc->empty() && fs::exists(*disc, ec)) {
        const DiscImageCheck c = validate_disc_image(*disc, st.game_id);
        // An image that opens but carries another game's serial is refused too.
        disc_good = c.opened && c.serial_ok;
    }
    // The caller sees the emptied path and removes the disc from the view.
    if (!disc_good) disc->clear();
    prep->bios_good = bios_good;
    prep->disc_good = disc_good;
    prep->info.start_in_setup = !disc_good || !bios_good;
}

}  // namespace

// One step is 320 units, held to 1 to 4: 200 gives 1, 800 gives 2, and 1920 would be 6 but gives
// 4.
int host_launcher_window_scale(int window_width) {
    const int s = window_width / 320;
    return s < 1 ? 1 : s > 4 ? 4 : s;
}

// Rounds to the nearest percent, as 16383 is half the divisor: 8000 gives 816383 / 32767 = 24. The
// 64-bit product keeps a large raw value from wrapping. A value made by
// launcher_take_over_deadzone from a percentage comes back as that percentage, so saving
// repeatedly does not drift.
int host_launcher_deadzone_percent(uint32_t raw) { return (int)(((uint64_t)raw * 100 + 16383) / 32767); }

int host_launcher_aspect_code(int num, int den) {
    // Cross-multiplying compares ratios without division, so 32:18 counts as 16:9. Other ratios
    // get 0, which the take-over reads as 4:3.
    if (9 * num == 21 * den) return 2;
    return 9 * num == 16 * den ? 1 : 0;
}

int host_launcher_renderer(int renderer, bool offers_vulkan, bool settings_named_renderer) {
    // The highest number is 1, or 2 with Vulkan offered. A saved 2 where Vulkan is not offered
    // becomes OpenGL.
    if (renderer < 0 || renderer > 1 + (offers_vulkan ? 1 : 0)) return 1;
    // A 0 that no settings file named is taken as unset rather than as a choice of software, so it
    // becomes OpenGL.
    if (renderer == 0 && !settings_named_renderer) return 1;
    return renderer;
}

// 0 gives 2, -1 gives 3 and the rest give 1. A vsync of 2 therefore also shows as 1, and
// launcher_take_over_vsync uses the current value to restore it.
int host_launcher_vsync_mode(int vsync) { return vsync == 0 ? 2 : vsync == -1 ? 3 : 1; }

namespace {

// The records of both runs; the disc shown is returned for the first run's checks.
fs::path fill_records(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st,
                      const fs::path &bios, HostLauncherPrep *prep) {
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    prep->view = view_settings(st, bios);

    // Starts from the current disc; one named in the options replaces it if the file exists.
    fs::path disc = st.current_disc;
    ae_zui_set_sidecar_paths(argv0);
    if (opt.disc_path && *opt.disc_path) {
        const fs::path d = normalize_disc_path_for_launch(opt.disc_path);
        std::error_code ec;
        if (fs::exists(d, ec)) disc = d;
    }
    if (!disc.empty()) {
        prep->view.has_disc_path = true;
        prep->view.disc_path = disc;
    }
    prep->window_title = (st.game_name.empty() ? std::string("PSX") : st.game_name) + " - Launcher";
    fill_settings(prep->view, st, &prep->settings);

    g_launcher_bridge.expected_serial = st.game_id;
    g_launcher_bridge.expected_crc = st.disc_crc;
    g_launcher_bridge.has_crc = st.has_disc_crc;
    // Must come before the game record is filled below, because the icon lookup there reads it.
    g_launcher_bridge.argv0 = argv0;

    prep->discs.clear();
    // A single-disc game gets no list, so the record carries null and 0.
    if (st.roster.size() > 1)
        for (size_t i = 0; i < st.roster.size(); i++) {
            // The list keeps a pointer into this string. The container of texts therefore must not
            // move its elements as it grows; a short string holds its characters inside itself and
            // would take them along.
            const std::string &p = prep->texts.emplace_back(normalize_disc_path_for_launch(st.roster[i]).string());
            // Numbers start at 1, the count that disc_number and the take-over use.
            prep->discs.push_back({(int32_t)(i + 1), nullptr, p.c_str()});
        }

    // Needed because the fill below leaves some fields untouched.
    std::memset(&prep->info, 0, sizeof prep->info);
    prep->language_labels.clear();
    for (const auto &l : st.languages) prep->language_labels.push_back(prep->texts.emplace_back(l.label).c_str());
    const std::string &region = prep->texts.emplace_back(
        st.game_region.empty() ? region_label_from_serial(st.game_id) : st.game_region);
    // The title points straight into the startup state. Of the two title pad modes the first
    // player's is passed.
    ae_fill_psx_launcher_game_info(&prep->info, st.game_name.empty() ? nullptr : st.game_name.c_str(),
                                   region.empty() ? nullptr : region.c_str(), st.players, st.offer_vulkan,
                                   st.lock_mode, st.title_pad_mode[0],
                                   prep->language_labels.empty() ? nullptr : prep->language_labels.data(),
                                   (int)prep->language_labels.size());
    // Taken after the last push, since adding a disc later could move the array.
    prep->info.discs = prep->discs.empty() ? nullptr : prep->discs.data();
    prep->info.disc_count = (int32_t)prep->discs.size();
    // Searched upward from the executable's folder. Without the script the three converter fields
    // stay null from the clearing above.
    if (!find_upward(exe_dir, "tools/prepare_disc.py").empty()) {
        prep->info.prepare_disc = ae_prepare_disc;
        prep->info.prepare_disc_label = "Convert 2448-byte dump…";
        prep->info.prepare_disc_note =
            "Your disc dump stores 2448 bytes per sector (with subchannel data). Convert it into a MODE2/2352 "
            ".bin/.cue pair with tools/prepare_disc.py, then pick the .cue file.";
    }

    // Runs on the filled record, and before generate_available is read on the next line, as this
    // call may set it.
    psx_game_codegen_setup_apply(&prep->info);
    const bool generate_host = prep->info.generate_available != 0;
    g_lnch_can_regen = generate_host || psx_bios_registry_count == 0 ? 1 : 0;
    const bool module_toolchain = psx_bios_module_supported(exe_dir.string().c_str()) != 0;
    // Replaces the earlier answer: the choice is also worth offering when a BIOS can still be
    // generated or compiled here.
    prep->info.bios_choice_offered = psx_bios_has_selectable() || g_lnch_can_regen || module_toolchain;
    // Compiling a BIOS on its own is offered where the game's own generation step is not.
    if (module_toolchain && !generate_host) {
        prep->info.bios_prepare = ae_bios_prepare;
        prep->info.bios_prepare_title = "Prepare this BIOS";
        prep->info.bios_prepare_button = "Prepare BIOS";
        prep->info.bios_prepare_progress = "Compiling your BIOS for this build…";
        prep->info.bios_ready_text = "BIOS ready — continue to the launcher.";
        prep->info.bios_prepare_note =
            "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
            "machine, once (about a minute); no disc or rebuild is needed. Or use OpenBIOS to play now.";
    }
    g_lnch_netplay_game_name = st.game_name.empty() ? "PSX" : st.game_name;
    // Held to the two pads handled here: 0 players gives 1 and 4 gives 2.
    const int pads = st.players < 1 ? 1 : st.players > 2 ? 2 : st.players;
    host_settings_update([pads](HostSettings &s) { s.offline_pad_count = pads; });
    return disc;
}

}  // namespace

void host_launcher_prepare(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st,
                           HostLauncherPrep *prep) {
    // The local copy can be emptied by the checks. The view was filled from it earlier, hence the
    // correction below.
    fs::path disc = fill_records(argv0, opt, st, shown_bios(argv0, st), prep);
    setup_checks(argv0, st, &disc, prep);
    if (disc.empty()) {
        prep->view.has_disc_path = false;
        prep->view.disc_path.clear();
    }
}

void host_launcher_prepare_rematch(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st,
                                   int vsync, HostLauncherPrep *prep) {
    // A rematch takes the remembered BIOS without judging it or searching for another, and keeps
    // the remembered text even if it no longer resolves.
    const fs::path remembered = read_cached_path(argv0, "bios.cfg");
    fs::path bios = remembered;
    if (!remembered.empty()) {
        const fs::path r = resolve_existing_bios_path(remembered.string().c_str(), argv0);
        if (!r.empty()) bios = r;
    }
    fill_records(argv0, opt, st, bios, prep);
    copy_text(prep->settings.bios_path, sizeof prep->settings.bios_path, bios.string());
    // The caller's value replaces the one taken from the host settings.
    prep->settings.vsync = host_launcher_vsync_mode(vsync);
    const int r = host_settings().video_renderer;
    // Unlike host_launcher_renderer, this keeps software rendering even if no settings file named
    // it, because it reports what the host is set to now.
    prep->settings.renderer = r < 0 || r > 1 + (st.offer_vulkan ? 1 : 0) ? 1 : r;
    // Setup is left out between matches; no check has run to ask for it.
    prep->info.start_in_setup = 0;
}
