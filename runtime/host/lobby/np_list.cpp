// The launcher's room list: the online lobby's rooms for the scopes that show them. The LAN
// lobby is not in this build, so no LAN room joins the list.
#include <cstdio>
#include <cstring>

#include "lobby_services_internal.h"

namespace {

bool online_listed(void) { return ae_np_state().lnch_list_scope != 1; }

void fill(const PsxLobbyListEntry &e, ZorvekLauncherCNetplayLobby *out) {
    std::snprintf(out->id, sizeof out->id, "%s", e.lobby_id);
    std::snprintf(out->name, sizeof out->name, "%s", e.name);
    std::snprintf(out->game, sizeof out->game, "%s", e.game_name);
    std::snprintf(out->version, sizeof out->version, "%s", e.game_version);
    out->players = e.player_count;
    out->max_slots = e.max_slots;
    out->has_password = e.has_password;
    out->latency_ms = e.latency_ms;
    std::memcpy(out->country, e.host_country, sizeof out->country);
    out->allow_spectators = e.allow_spectators;
    out->max_spectators = e.max_spectators;
    out->spectator_count = e.spectator_count;
}

}  // namespace

int ae_np_list_scope_set(void *, int scope) {
    ae_np_state().lnch_list_scope = scope;
    return 0;
}

int ae_np_request_list(void *) {
    if (online_listed()) psx_lobby_request_list();
    return 0;
}

int ae_np_list_count(void *) { return online_listed() ? psx_lobby_list_count() : 0; }

int ae_np_list_get(void *, int index, ZorvekLauncherCNetplayLobby *out) {
    if (!out || index < 0 || !online_listed()) return 0;
    PsxLobbyListEntry e;
    if (!psx_lobby_list_get(index, &e)) return 0;
    fill(e, out);
    return 1;
}
