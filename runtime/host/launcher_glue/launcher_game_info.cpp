/*
 * Fills the record that describes a PlayStation game to the launcher, and owns the callback table,
 * label lists and path strings that record points into. Those sit at file scope or in statics
 * because the record outlives the call that fills it. The sidecar paths, the host settings and the
 * bridge's argv0 have to be set before the fill, which reads them. The netplay table is completed
 * in two steps: the first slots are constant and the rest are written at each fill, since some
 * depend on a setting. A device-name classifier and a memory card summary serve the same launcher.
 */
#include "launcher_game_info.h"

#include <cctype>
#include <cstring>

#include "bios_choice.h"
#include "disc_verdict.h"
#include "host_settings.h"
#include "host_paths.h"
#include "launcher_bridge_state.h"
#include "launcher_netplay_launch.h"
#include "launcher_netplay_services.h"
#include "memcard.h"
#include "mod_runtime_session.h"
#include "psx_mod_netplay_profile.h"
#include "psx_bios_backend.h"
#include "psx_window_icon.h"
#include "regional_front_door.h"
#include "zorvek_launcher_mod_provider.h"

// Holds 2 until the first fill, then the count of the last filled game, whether or not that game
// is offered netplay.
int g_lnch_game_players = 2;
// Slots 1 to 45; the later ones are stored when the game record is filled.
ZorvekLauncherCNetplayCallbacks g_lnch_netplay_callbacks = {
    .user = nullptr,
    .default_url = ae_np_default_url,
    .set_lobby_url = ae_np_set_lobby_url,
    .connect = ae_np_connect,
    .connected = ae_np_connected,
    .pump = ae_np_pump,
    .set_player_name = ae_np_set_player_name,
    .player_name = ae_np_player_name,
    .request_list = ae_np_request_list,
    .list_count = ae_np_list_count,
    .list_get = ae_np_list_get,
    .local_ip = ae_np_local_ip,
    .external_ip = ae_np_external_ip,
    .create = ae_np_create,
    .join = ae_np_join,
    .leave = ae_np_leave,
    .in_lobby = ae_np_in_lobby,
    .is_host = ae_np_is_host,
    .member_count = ae_np_member_count,
    .member_get = ae_np_member_get,
    .move_member = ae_np_move_member,
    .local_ready = ae_np_local_ready,
    .all_ready = ae_np_all_ready,
    .set_ready = ae_np_set_ready,
    .request_start = ae_np_request_start,
    .launch_pending = ae_np_launch_pending,
    .clear_launch_pending = ae_np_clear_launch_pending,
    .fill_launch = ae_np_fill_launch,
    .local_address_get = ae_np_local_address_get,
    .kick_member = ae_np_kick_member,
    .last_error = ae_np_last_error,
    .clear_last_error = ae_np_clear_last_error,
    .input_delay_get = ae_np_input_delay_get,
    .input_delay_set = ae_np_input_delay_set,
    .force_input_relay_get = ae_np_force_input_relay_get,
    .force_input_relay_set = ae_np_force_input_relay_set,
    .lobby_max_slots = ae_np_lobby_max_slots,
    .force_turn_get = ae_np_force_turn_get,
    .force_turn_set = ae_np_force_turn_set,
    .rollback_get = ae_np_rollback_get,
    .rollback_set = ae_np_rollback_set,
    .input_prediction_get = ae_np_input_prediction_get,
    .input_prediction_set = ae_np_input_prediction_set,
    .multitap_analog_get = ae_np_multitap_analog_get,
    .multitap_analog_set = ae_np_multitap_analog_set,
    .connecting = ae_np_connecting,
    .seat_move_self = ae_np_seat_move_self,
    .seat_swap_request = ae_np_seat_swap_request,
    .seat_swap_incoming = ae_np_seat_swap_incoming,
    .seat_swap_respond = ae_np_seat_swap_respond,
    .seat_swap_outgoing = ae_np_seat_swap_outgoing,
    .seat_swap_clear = ae_np_seat_swap_clear,
    .allow_spectators_get = ae_np_allow_spectators_get,
    .allow_spectators_set = ae_np_allow_spectators_set,
    .lobby_allow_spectators = ae_np_lobby_allow_spectators,
    .lobby_max_spectators = ae_np_lobby_max_spectators,
    .lobby_spectator_count = ae_np_lobby_spectator_count,
    .local_is_spectator = ae_np_local_is_spectator,
    .spectator_slot = ae_np_spectator_slot,
    .memcard_offer_set = ae_np_memcard_offer_set,
    .guest_memcard_get = ae_np_guest_memcard_get,
    .guest_memcard_set = ae_np_guest_memcard_set,
    .host_can_spectate = ae_np_host_can_spectate,
};

namespace {

// The executable folder's "keybinds.ini" and "config.ini", for the launcher's bind pages.
std::string g_zui_keybinds_path;
// Both strings are empty until ae_zui_set_sidecar_paths runs, and an empty one reaches the record
// as null. The record borrows their character data, so set them before the fill, not while a
// filled record is in use.
std::string g_zui_config_ini_path;

// The position is the renderer number: 0 software, 1 OpenGL, 2 Vulkan. Vulkan has to stay last,
// because it is hidden by passing a count of 2 instead of 3.
const char *const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// The order matches shortcut_pad in the launcher's settings, so moving a label means moving its
// code there as well.
const char *const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
const int32_t kShortcutKeyDefaults[4] = {0, 0, 0, 0};
// Rewritten by a fill whose title has a direct shortcut; static because the record keeps its
// address.
int32_t s_shortcut_pad_defaults[4];

// The result borrows the string's own buffer, so pass a string that outlives the record and is not
// changed meanwhile.
const char *or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

// The launcher's lobby-view switch, offered under a title profile with a loading feature.
void lobby_view_switch(int on) { PSXZorvekV4::mod_runtime_set_netplay_lobby_view(on != 0); }

// Slots 46 to 124; the mods' only when the room's players agree on their content.
void store_netplay_slots(ZorvekLauncherCNetplayCallbacks &t) {
    // Read anew at each fill. The null branch matters on a second fill: it clears pointers that an
    // earlier one stored while negotiation was on.
    const bool mods = host_settings().netplay_content_negotiation != 0;
    t.need_mods_count = mods ? ae_np_need_mods_count : nullptr;
    t.need_mods_get = mods ? ae_np_need_mods_get : nullptr;
    t.need_mods_can_transfer = mods ? ae_np_need_mods_can_transfer : nullptr;
    t.mod_xfer_start = mods ? ae_np_mod_xfer_start : nullptr;
    t.mod_xfer_cancel = mods ? ae_np_mod_xfer_cancel : nullptr;
    t.mod_xfer_progress = mods ? ae_np_mod_xfer_progress : nullptr;
    t.mod_xfer_failed = mods ? ae_np_mod_xfer_failed : nullptr;
    t.push_match_caps = mods ? ae_np_push_match_caps_cb : nullptr;
    t.lobby_mods_count = mods ? ae_np_lobby_mods_count : nullptr;
    t.lobby_mods_get = mods ? ae_np_lobby_mods_get : nullptr;
    t.lobby_mods_missing = mods ? ae_np_lobby_mods_missing : nullptr;
    t.lobby_mods_download = mods ? ae_np_lobby_mods_download : nullptr;
    t.lobby_mods_can_download = mods ? ae_np_lobby_mods_can_download : nullptr;
    // From here on the slots do not depend on content negotiation and are stored either way.
    t.list_scope_set = ae_np_list_scope_set;
    t.chat_send = ae_np_chat_send;
    t.chat_count = ae_np_chat_count;
    t.chat_get = ae_np_chat_get;
    t.online_count = ae_np_online_count;
    t.online_get = ae_np_online_get;
    t.server_chat_send = ae_np_server_chat_send;
    t.server_chat_count = ae_np_server_chat_count;
    t.server_chat_get = ae_np_server_chat_get;
    t.account_available = ae_np_account_available;
    t.account_login_begin = ae_np_account_login_begin;
    t.account_state = ae_np_account_state;
    t.account_handle = ae_np_account_handle;
    t.account_username = ae_np_account_username;
    t.account_error = ae_np_account_error;
    t.account_sign_out = ae_np_account_sign_out;
    t.account_set_handle = ae_np_account_set_handle;
    t.chat_report = ae_np_chat_report;
    t.set_blocks = ae_np_set_blocks;
    t.automatch_available = ae_np_automatch_available;
    t.automatch_ruleset_count = ae_np_automatch_ruleset_count;
    t.automatch_ruleset_get = ae_np_automatch_ruleset_get;
    t.automatch_queue = ae_np_automatch_queue;
    t.automatch_cancel = ae_np_automatch_cancel;
    t.automatch_state = ae_np_automatch_state;
    t.automatch_queued_secs = ae_np_automatch_queued_secs;
    t.automatch_pool = ae_np_automatch_pool;
    t.automatch_found_get = ae_np_automatch_found_get;
    t.automatch_accept = ae_np_automatch_accept;
    t.automatch_error = ae_np_automatch_error;
    t.relay_status = ae_np_relay_status;
    t.ingest_launch = ae_np_ingest_launch;
    t.relay_host_get = ae_np_relay_host_get;
    t.relay_host_set = ae_np_relay_host_set;
    t.relay_via_ice_get = ae_np_relay_via_ice_get;
    t.relay_via_ice_set = ae_np_relay_via_ice_set;
}

}  // namespace

// Sorts a device text into the launcher's source codes: 0 for none or blank, 1 for the keyboard, 2
// for anything else, which includes a particular pad's name. Case and outer blanks do not count,
// so " Keyboard " gives 1.
int PSXZorvekV4::launcher_source_from_device(const std::string &device) {
    std::string t = trim_copy(device);
    // The cast matters for bytes above 127 in a device name: std::tolower is undefined for
    // negative values other than EOF.
    for (char &c : t) c = (char)std::tolower((unsigned char)c);
    if (t.empty() || t == "none") return 0;
    if (t == "keyboard") return 1;
    return 2;
}

extern "C" {

// A null argv0 is treated as an empty one.
void ae_zui_set_sidecar_paths(const char *argv0) {
    const std::filesystem::path dir = exe_dir_from_argv(argv0 ? argv0 : "");
    g_zui_keybinds_path = (dir / "keybinds.ini").string();
    g_zui_config_ini_path = (dir / "config.ini").string();
}

// Writes field by field and does not clear the record, so the caller zeroes it first; the shortcut
// defaults and the netplay service are set under conditions and otherwise keep what was there. The
// name, region and language pointers are stored as given and must stay valid as long as the record
// is used.
void ae_fill_psx_launcher_game_info(ZorvekLauncherCGameInfo *info, const char *name, const char *region_label,
                                    int players, int offers_vulkan, int pad_mode_locked, int p1_pad_mode,
                                    const char *const *language_names, int language_count) {
    if (!info) return;
    info->title = name;
    info->region_label = region_label;
    info->player_count = players;
    g_lnch_game_players = players;
    // Runs before the table's address is handed out below, so the launcher finds the later slots
    // already stored.
    store_netplay_slots(g_lnch_netplay_callbacks);
    info->system_name = "PLAYSTATION";
    info->system_id = "psx";
    info->config_ini_path = or_null(g_zui_config_ini_path);
    info->keybinds_ini_path = or_null(g_zui_keybinds_path);
    info->pad_modes_offered = 1;
    // A locked pad mode takes the analog choice away from the player; the fixed mode below is
    // stored in both cases.
    info->analog_allowed = pad_mode_locked ? 0 : 1;
    info->fixed_pad_mode = p1_pad_mode;
    // A first answer: fill_records replaces it later with a wider test that also counts what can
    // still be built.
    info->bios_choice_offered = psx_bios_has_selectable();
    info->media_noun = "Disc";
    // A null list and a count of zero or less both end as null with 0, so the two fields agree.
    const bool langs = language_names && language_count > 0;
    info->languages = langs ? language_names : nullptr;
    info->language_count = langs ? language_count : 0;
    info->disc_verify = ae_disc_verify;
    info->memcard_inspect = ae_memcard_inspect;
    info->renderer_labels = kPsxRendererLabels;
    info->renderer_count = offers_vulkan ? 3 : 2;
    // Netplay is offered to exactly two players: a count of 1 or 4 gives a null table. The bridge
    // receives the same answer, so both sides agree.
    const bool netplay = players == 2;
    info->netplay_offered = netplay ? 1 : 0;
    info->netplay = netplay ? &g_lnch_netplay_callbacks : nullptr;
    g_launcher_bridge.netplay_available = netplay;
    info->bios_verify = ae_bios_verify;
    info->mods = mod_runtime_launcher_provider();
    info->shortcuts_page = 1;
    info->shortcut_names = kPsxHostShortcutLabels;
    info->shortcut_count = 4;
    const HostSettings &set = host_settings();
    // A value outside 0 to 3, such as -1, means no direct shortcut and leaves the three fields
    // below as the caller cleared them.
    if (set.title_direct_shortcut >= 0 && set.title_direct_shortcut < 4) {
        // A pad code is 1000 plus a mask of buttons: 1272 is 1000 + 272, bits 8 and 4; 2040 adds
        // bits 10 and 4; 1528 adds bits 9 and 4. The same numbers are the fallbacks in
        // fill_settings and take_hotkeys and have to change together.
        const int32_t pads[4] = {1272, 2040, 1528, 0};
        std::memcpy(s_shortcut_pad_defaults, pads, sizeof pads);
        // Button 4 gives 1000 + 16 = 1016. The limit of 30 keeps the sum inside int32_t; a button
        // out of range leaves the slot its usual code.
        if (set.title_direct_button >= 0 && set.title_direct_button < 31)
            s_shortcut_pad_defaults[set.title_direct_shortcut] = (int32_t)(1000u + (1u << set.title_direct_button));
        info->shortcut_key_defaults = kShortcutKeyDefaults;
        info->shortcut_pad_defaults = s_shortcut_pad_defaults;
        // Counted from 1, so the 0 of a cleared record is distinct from the first shortcut.
        info->shortcut_pad_number = set.title_direct_shortcut + 1;
    }
    // fill_settings multiplies the speed by ten and take_hotkeys divides by ten, so the limits
    // must stay on that scale.
    info->shortcut_value_min = 10;
    info->shortcut_value_max = 50;
    info->shortcut_value_step = 10;  // the speed is kept in tenths: 1.0x to 5.0x
    // Needs the bridge's argv0, which fill_records stores just before calling here.
    const char *icon = psx_window_icon_path(g_launcher_bridge.argv0);
    info->icon_path = icon && *icon ? icon : nullptr;
    info->render_pipeline_offered = set.offer_render_pipeline;
    const VAVUveNetplayProfile *profile = psx_mod_netplay_profile();
    if (profile && profile->loading_plugin_id && profile->loading_plugin_id[0])
        info->netplay_service = lobby_view_switch;
    info->game_locked = PSXZorvekV4::regional::disc_selection_locked() ? 1 : 0;
    // Static so that the pointer survives the return. The next fill rewrites it, so an older
    // record's artwork path must not be used after that.
    static std::string artwork;
    const std::filesystem::path &root = PSXZorvekV4::regional::root();
    artwork = root.empty() ? std::string() : (root / "artwork").string();
    info->artwork_path = or_null(artwork);
}

// Returns 1 when the card could be read and 0 otherwise. Past the argument check the card record
// is written even on failure, so callers go by the result or by valid.
int ae_memcard_inspect(const char *path, ZorvekLauncherCMemcard *card) {
    if (!path || !*path || !card) return 0;
    PsxMemcardSummary s{};
    // The reader reports success as 0, the opposite of this function, hence the flip at the end.
    const int ok = memcard_summary_path(path, &s);
    card->valid = s.valid;
    card->used_blocks = s.used_blocks;
    // The length is that of the destination, so the summary's array must be at least as large.
    std::memcpy(card->block_used, s.used, sizeof card->block_used);
    return ok == 0 ? 1 : 0;
}

}  // extern "C"
