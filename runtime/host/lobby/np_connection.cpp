// The services' shared state, the lobby server's URL, the connection, the player's name and the
// identity saved into "settings.toml", and the lobby's last error.
#include <cstdio>

#include "host_settings.h"
#include "launcher_bridge_state.h"
#include "launcher_game_info.h"
#include "launcher_prepare.h"
#include "lobby_services_internal.h"
#include "user_settings.h"

namespace {

AeNpState g_state;

}  // namespace

AeNpState &ae_np_state(void) { return g_state; }

bool ae_np_online(void) { return !g_state.lnch_hosting_lan && !g_state.lnch_joined_lan; }

const PsxLobbyMatchCaps *ae_np_present_caps(void) {
    const PsxLobbyMatchCaps *caps = psx_lobby_match_caps();
    return ae_np_online() && caps->present ? caps : nullptr;
}

void ae_np_save_identity(const char *player_name, const char *lobby_url) {
    const std::string &path = host_settings().lnch_settings_path;
    if (path.empty()) return;
    PSXZorvekV4::UserSettings u = PSXZorvekV4::load_user_settings(path);
    if (u.parse_failed) return;   // a syntax error, or a file that could not be read: never overwritten
    if (player_name && player_name[0]) {
        u.has_player_name = true;
        u.player_name = player_name;
    }
    if (lobby_url && lobby_url[0]) {
        u.has_lobby_url = true;
        u.lobby_url = lobby_url;
    }
    PSXZorvekV4::save_user_settings(path, u);
}

const char *ae_np_default_url(void *) {
    const std::string &url = host_settings().lnch_lobby_url;
    return url.empty() ? psx_lobby_default_url() : url.c_str();
}

int ae_np_set_lobby_url(void *, const char *url) {
    const std::string next = url && url[0] ? url : psx_lobby_default_url();
    host_settings_update([&next](HostSettings &s) { s.lnch_lobby_url = next; });
    ae_np_save_identity(nullptr, next.c_str());
    zorvek_netplay_account_sync(ae_np_default_url(nullptr));
    return 0;
}

namespace {

// What the lobby client announces: the game, the disc, the seats and the mods offered.
void refresh_identity(void) {
    psx_lobby_set_game_identity(g_lnch_netplay_game_name.c_str(), psx_lobby_game_version());
    psx_lobby_set_disc_fp(g_launcher_bridge.session_disc_fp.c_str());
    psx_lobby_set_max_slots(g_lnch_game_players);
    ae_np_refresh_mod_offer();
}

}  // namespace

int ae_np_connect(void *) {
    refresh_identity();
    const int result = psx_lobby_connect(ae_np_default_url(nullptr));
    refresh_identity();
    return result;
}

int ae_np_connected(void *) { return psx_lobby_connected(); }

int ae_np_connecting(void *) { return psx_lobby_connecting(); }

const char *ae_np_player_name(void *) { return psx_lobby_display_name(); }

int ae_np_set_player_name(void *, const char *name) {
    psx_lobby_set_display_name(name && name[0] ? name : "Player");
    if (name && name[0]) ae_np_save_identity(name, nullptr);
    return 0;
}

const char *ae_np_last_error(void *) {
    const char *text = psx_lobby_join_info()->last_error;
    return text[0] ? text : nullptr;
}

int ae_np_clear_last_error(void *) {
    psx_lobby_set_last_error(nullptr);
    return 0;
}
