/*
 * Reads the launcher's settings record back into the saved-settings form, undoing the codes that
 * the preparation wrote. The settings object arrives holding earlier values, and a key that a step
 * leaves alone keeps its value and flag. Display, pads, hotkeys, BIOS, cards and language are
 * taken first; the room's match options come last so that they win. Text fields are read with a
 * length limit, because a full field need not end in a zero byte.
 */
#include "launcher_take_over.h"

#include <cstring>

#include "bios_choice.h"
#include "disc_selection.h"
#include "host_fast_forward.h"
#include "host_paths.h"
#include "host_settings.h"
#include "launcher_game_info.h"
#include "launcher_netplay_launch.h"
#include "launcher_prepare.h"
#include "mod_pad_sources.h"
#include "psx_lobby.h"

namespace fs = std::filesystem;
using PSXZorvekV4::UserSettings;

namespace {

// A text field of the record, never read past its end.
std::string field_text(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

// The BIOS text as the launcher left it: resolved and canonical when it names an existing file,
// else as typed; empty clears the key.
void take_bios(const ZorvekLauncherCSettings &r, const LauncherTakeOverInputs &in, UserSettings *u) {
    // The key is reset before the early return, so emptying the field in the launcher removes an
    // older path. A path that does not resolve is kept for the player to correct.
    const std::string text = field_text(r.bios_path, sizeof r.bios_path);
    u->has_bios_path = !text.empty();
    u->bios_path.clear();
    if (text.empty()) return;
    const fs::path resolved = resolve_existing_bios_path(text.c_str(), in.argv0);
    u->bios_path = resolved.empty() ? fs::path(text) : resolved;
}

// A card file the launcher set: its text, unless that is the default it was shown for a key the
// file did not hold (the key stays absent).
void take_card(const char *field, size_t size, const fs::path &shown_default, bool *has, fs::path *card) {
    const std::string text = field_text(field, size);
    // An empty field leaves the old key as it was. When the key was already present, a text equal
    // to the default is still stored.
    if (text.empty() || (!*has && fs::path(text) == shown_default)) return;
    *has = true;
    *card = text;
}

void take_players(const ZorvekLauncherCSettings &r, const LauncherTakeOverInputs &in, UserSettings *u) {
    const HostSettings &set = host_settings();
    for (int p = 0; p < 2; p++) {
        // The startup state's device is preferred over the saved one, so an unnamed pad keeps what
        // this run is using.
        const std::string current = in.st ? in.st->pad_device[p] : u->pad_device[p];
        u->has_pad_device[p] = u->has_pad_mode[p] = u->has_pad_deadzone[p] = true;
        u->pad_device[p] = launcher_take_over_device(r.input_source[p], r.pad_guid[p], current);
        // A mod's override comes first, with a negative value meaning none; then the title's
        // locked mode, and last the player's choice.
        if (g_mod_controller_mode_override[p] >= 0) u->pad_mode[p] = g_mod_controller_mode_override[p];
        else if (in.st && in.st->lock_mode) u->pad_mode[p] = in.st->title_pad_mode[p];
        else u->pad_mode[p] = r.pad_mode[p];
        u->pad_deadzone[p] = launcher_take_over_deadzone(r.deadzone_pct[p]);
    }
    u->has_deadzone = true;
    // The general dead zone follows the first pad, so it has to be set after the loop.
    u->deadzone = u->pad_deadzone[0];
    u->has_multitap = true;
    u->multitap = r.multitap != 0;
    // With digital pads forced, the saved preference is left alone rather than overwritten.
    if (!set.force_digital_pads) {
        u->has_multitap_analog = true;
        u->multitap_analog = r.multitap_analog != 0;
    }
}

void take_video(const ZorvekLauncherCSettings &r, UserSettings *u) {
    u->has_fullscreen = u->has_skip_launcher = u->has_aspect_ratio = true;
    u->fullscreen = r.fullscreen < 0 || r.fullscreen > 2 ? 0u : (uint32_t)r.fullscreen;
    u->skip_launcher = r.skip_launcher != 0;
    // Reverses host_launcher_aspect_code: 1 is 16:9, 2 is 21:9, and other codes give 4:3.
    u->aspect_ratio_w = r.aspect == 1 ? 16 : r.aspect == 2 ? 21 : 4;
    u->aspect_ratio_h = r.aspect == 1 || r.aspect == 2 ? 9 : 3;
    u->has_render_thread = u->has_present_thread = u->has_frame_generation = true;
    u->render_thread = r.render_thread != 0;
    u->present_thread = r.present_thread != 0;
    u->frame_generation = r.frame_generation != 0;
    u->has_window_width = u->has_renderer = true;
    int width = r.window_width >= 1 ? r.window_width : host_settings().video_win_w;  // else the current one
    // A scale other than the one the current width gave the launcher is the player's choice:
    // 320 units a step.
    const int offered = host_launcher_window_scale(host_settings().video_win_w);
    // With a current and returned width of 1280, the offered step is 4, so a scale of 2 gives 640.
    // An unchanged step keeps an exact width such as 1300. Steps 5 and 6 are accepted although the
    // preparation shows at most 4.
    if (r.scale >= 1 && r.scale <= 6 && r.scale != offered && r.scale != host_launcher_window_scale(width))
        width = 320 * r.scale;
    u->window_width = width < 1 ? 1280u : (uint32_t)width;
    u->renderer = r.renderer < 0 || r.renderer > 2 ? 1 : r.renderer;
    const int current = host_settings().video_vsync;
    // Any other code leaves the vsync key and its flag untouched.
    if (r.vsync >= 1 && r.vsync <= 3) {
        u->has_vsync = true;
        u->vsync = launcher_take_over_vsync(r.vsync, current);
    }
    u->has_frame_interpolation = u->has_frame_interpolation_fps = true;
    u->frame_interpolation = r.frame_interp != 0;
    u->frame_interpolation_fps = r.interp_fps;
}

// A negative word is no code at all, not one above 1000.
uint32_t pad_hotkey(int32_t code, uint32_t fallback) {
    // Tested before the cast, which would turn a negative code into a very large unsigned one.
    return code < 0 ? fallback : host_valid_pad_hotkey((uint32_t)code, fallback);
}

void take_hotkeys(const ZorvekLauncherCSettings &r, UserSettings *u) {
    u->has_rewind_pad = u->has_save_state_menu_pad = u->has_fast_forward_pad = u->has_fast_forward_toggle_pad = true;
    u->rewind_pad = pad_hotkey(r.shortcut_pad[0], 1272);
    u->save_state_menu_pad = pad_hotkey(r.shortcut_pad[1], 2040);
    u->fast_forward_pad = pad_hotkey(r.shortcut_pad[2], 1528);
    u->fast_forward_toggle_pad = pad_hotkey(r.shortcut_pad[3], 0);
    u->has_fast_forward_speed = u->has_fast_forward_mode = true;
    // Dividing by 10.0 keeps the fraction: 25 becomes 2.5, where an integer division would give 2.
    u->fast_forward_speed = psx_fast_forward_preference(r.shortcut_value / 10.0);
    u->fast_forward_mode = r.option_flag != 0;
    u->has_auto_skip_fmv = u->has_turbo_loads = false;  // legacy keys: the save drops them
}

// The room's match options outrank the player's own for the match: pads, aspect, language and
// the session BIOS the players settled.
void take_match_caps(const ZorvekLauncherCSettings &r, UserSettings *u) {
    const PsxLobbyMatchCaps *caps = psx_lobby_match_caps();
    // Applies to a launch from a room that has options; otherwise the player's own values stand.
    if (!r.netplay_launch.valid || !caps || !caps->present) return;
    if (!host_settings().force_digital_pads) {
        u->has_multitap_analog = true;
        u->multitap_analog = caps->multitap_analog != 0;
    }
    // Both halves must be set, so a missing ratio leaves the player's aspect in place.
    if (caps->aspect_num != 0 && caps->aspect_den != 0) {
        u->has_aspect_ratio = true;
        u->aspect_ratio_w = caps->aspect_num;
        u->aspect_ratio_h = caps->aspect_den;
    }
    const std::string language = field_text(caps->language, sizeof caps->language);
    if (!language.empty()) {
        u->has_language = true;
        u->language = language;
    }
    // Handed to the netplay side and not stored in the settings, so the player's own BIOS key
    // stays as it was.
    if (caps->session_bios[0]) ae_np_set_session_bios_token(caps->session_bios, caps->session_bios_crc);
}

}  // namespace

// Clamped to 0 to 100 and rounded down: 25 gives 819175 / 100 = 8191, and 100 gives the full
// 32767. The largest product, 3276700, fits an int.
uint32_t launcher_take_over_deadzone(int percent) {
    const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return (uint32_t)(p * 32767 / 100);
}

int launcher_take_over_vsync(int code, int current) {
    if (code == 2) return 0;
    if (code == 3) return -1;
    // The launcher shows 1 and 2 as the same mode, so a current 2 is kept instead of dropping to
    // 1.
    if (code == 1) return current == 2 ? 2 : 1;
    return current;
}

std::string launcher_take_over_device(int source, const char *name_field, const std::string &current) {
    if (source == 0) return "none";
    if (source == 1) return "keyboard";
    // The read limit is the size of the record's pad field, so a shorter array passed here must
    // end in a zero byte.
    constexpr size_t kNameSize = sizeof ZorvekLauncherCSettings{}.pad_guid[0];
    const std::string name = name_field ? field_text(name_field, kNameSize) : std::string();
    if (!name.empty()) return name;
    // No pad was named: a current pad text such as "auto" stays, while a switch from the keyboard
    // or from none becomes "gamepad".
    if (PSXZorvekV4::launcher_source_from_device(current) == 2) return current;
    return "gamepad";
}

void launcher_take_over_settings(const ZorvekLauncherCSettings &r, const LauncherTakeOverInputs &in,
                                 UserSettings *u) {
    const std::string name = field_text(r.player_name, sizeof r.player_name);
    // An emptied name clears the key rather than keeping the old one.
    u->has_player_name = !name.empty();
    u->player_name = name;
    const size_t discs = in.st ? in.st->roster.size() : 0;
    // The disc keys are taken for answer 0 alone; with any other answer they keep their earlier
    // values.
    if (in.answer == 0) {
        if (!in.picked.empty()) {
            u->has_disc_path = true;
            u->disc_path = normalize_disc_path_for_launch(in.picked);
        }
        if (discs > 1 && r.disc_number > 0) {
            u->has_disc_selected = true;
            // Held to the roster: 5 on a three-disc game gives 3. Zero or less is filtered out
            // above.
            u->disc_selected = r.disc_number > (int)discs ? (int)discs : r.disc_number;
        }
    }
    take_video(r, u);
    take_players(r, in, u);
    take_hotkeys(r, u);
    take_bios(r, in, u);
    u->has_enable1 = u->has_enable2 = true;
    // Both 0 and -1 mean disabled.
    u->enable1 = r.memcard_enabled[0] > 0;
    u->enable2 = r.memcard_enabled[1] > 0;
    // Has to be the folder the launcher was shown, or an untouched default would look like a
    // choice; the saved folder stands in when the state has none.
    const fs::path dir = in.st && !in.st->memcard_dir.empty() ? in.st->memcard_dir : u->memcard_dir;
    take_card(r.memcard_path[0], sizeof r.memcard_path[0], dir / "card1.mcd", &u->has_card1, &u->card1);
    take_card(r.memcard_path[1], sizeof r.memcard_path[1], dir / "card2.mcd", &u->has_card2, &u->card2);
    // An index outside the list keeps the earlier language.
    if (in.st && r.language >= 0 && (size_t)r.language < in.st->languages.size()) {
        u->has_language = true;
        u->language = in.st->languages[(size_t)r.language].code;
    }
    // Must stay last, since it overwrites the aspect, multitap mode and language taken above.
    take_match_caps(r, u);
}
