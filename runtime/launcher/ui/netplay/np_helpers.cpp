// The netplay helpers of connection, listing, joining, the lobby's error codes and the names.
#include <cstdio>
#include <cstring>

#include "launcher_choices.h"
#include "launcher_emoji.h"
#include "launcher_i18n.h"
#include "launcher_netplay.h"
#include "launcher_udp_probe.h"

namespace {

// The texts in the table below are English and double as lookup keys, so they are translated when
// they are shown and not when the table is built.
const char *tr(const char *key) { return launcher_i18n_text(key); }

// The lobby's codes whose sentence goes into np_status.
struct ErrorText {
    const char *code, *text;
};
const ErrorText kErrorTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy zorvek-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};
// The text for these codes depends on whether the relay runs via ICE, so np_ingest_last_error asks
// launcher_model_relay_error_text for it. None of them has a row in kErrorTexts: when that call
// returns null, the code ends in the general "Lobby error: ..." text.
const char *const kRelayCodes[] = {"ice_not_connected", "host_relay_unproven", "host_relay_spectators",
                                   "relay_unavailable"};

}  // namespace

// Gives null for a null model and when np_available is 0, so callers need one check to know that
// netplay can be used. A non-null table may still lack single entries, which is why each callback
// is tested before it is called.
ZorvekLauncherCNetplayCallbacks *np_table(const LauncherModel *m) {
    return m && m->np_available ? m->np_callbacks : nullptr;
}

bool np_connected(const LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    return cb && cb->connected && cb->connected(cb->user) != 0;
}

// The account's handle wins over the typed name, but only when account_state returns 2 and the
// handle is not empty; in the other cases the model's np_player_name is used. The result points
// into the host's or the model's storage, so a caller that edits the name has to copy it, as
// np_open_name_modal does.
const char *np_effective_name(const LauncherModel *m) {
    if (!m) return "";
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb && cb->account_state && cb->account_state(cb->user) == 2 && cb->account_handle) {
        const char *h = cb->account_handle(cb->user);
        if (h && h[0]) return h;
    }
    return m->np_player_name;
}

// Rebuilds the address list from zero and then settles which entry is advertised. Without a
// callback table the previous list and address stay as they were.
void np_refresh_host_ip(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    m->np_local_address_count = 0;
    auto listed = [m](const char *a) {
        for (int i = 0; i < m->np_local_address_count; ++i)
            if (std::strcmp(m->np_local_addresses[i].address, a) == 0) return true;
        return false;
    };
    if (cb->local_address_get) {
        for (int i = 0; i < 8; ++i) {
            ZorvekLauncherCNetplayLocalAddress a{};
            if (!cb->local_address_get(cb->user, i, &a)) break;
            a.address[sizeof a.address - 1] = 0;
            a.interface_name[sizeof a.interface_name - 1] = 0;
            // Empty and repeated addresses are skipped without using up a place. If the host
            // reports A, A, B, the list becomes A, B with a count of 2, although three indexes
            // were read.
            if (!a.address[0] || listed(a.address)) continue;
            m->np_local_addresses[m->np_local_address_count++] = a;
        }
    }
    // The single-address callback is a fallback for when the listing gave nothing. It reports no
    // interface, so a general name is filled in.
    if (m->np_local_address_count == 0 && cb->local_ip) {
        ZorvekLauncherCNetplayLocalAddress a{};
        if (cb->local_ip(cb->user, a.address, (int)sizeof a.address) && a.address[0]) {
            a.address[sizeof a.address - 1] = 0;
            np_set(a.interface_name, "Local network");
            m->np_local_addresses[m->np_local_address_count++] = a;
        }
    }
    if (m->np_local_address_count == 0) {
        // create_enabled in the host modal compares against this exact word to keep Create Lobby
        // disabled, so both places must change together.
        np_set(m->np_host_ip, "Unavailable");
        return;
    }
    // An earlier explicit choice goes before the address now shown. If the wanted address is no
    // longer in the list, pick stays 0 and the first entry is taken.
    const char *want = m->np_host_ip_choice[0] ? m->np_host_ip_choice : m->np_host_ip;
    int pick = 0;
    for (int i = 0; i < m->np_local_address_count; ++i)
        if (std::strcmp(m->np_local_addresses[i].address, want) == 0) {
            pick = i;
            break;
        }
    char chosen[64];
    np_set(chosen, m->np_local_addresses[pick].address);
    np_set(m->np_host_ip, chosen);
    np_set(m->np_host_ip_choice, chosen);
}

// The name is handed over before connecting, so that it is already set when the connection starts.
// With a live connection this merely asks for a fresh list; otherwise it starts connecting,
// requests the list at once without waiting, and shows the connecting text.
void np_connect_and_list(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    if (cb->set_player_name && m->np_player_name[0]) cb->set_player_name(cb->user, m->np_player_name);
    if (np_connected(m)) {
        if (cb->request_list) cb->request_list(cb->user);
        m->np_list_requested = 1;
        return;
    }
    // A connection attempt in progress is not started a second time. A host without the connecting
    // callback gets connect on each call made while it is not connected.
    if (cb->connect && (!cb->connecting || !cb->connecting(cb->user))) cb->connect(cb->user);
    if (cb->request_list) cb->request_list(cb->user);
    m->np_list_requested = 1;
    np_set(m->np_status, tr("Connecting to lobby server\xE2\x80\xA6"));
}

void np_refresh_lobby_list(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // In mode 1 the list is requested with scope 1 and no server connection is started; the other
    // modes go through np_connect_and_list.
    if (m->np_mode == 1) {
        if (cb->list_scope_set) cb->list_scope_set(cb->user, 1);
        if (cb->request_list) cb->request_list(cb->user);
        m->np_list_requested = 1;
        m->np_status[0] = 0;
    } else {
        np_connect_and_list(m);
    }
    // The selection is an index into the list being replaced, so it could point at another lobby
    // afterwards. Join treats a negative index as nothing selected.
    m->np_selected_lobby = -1;
}

void np_automatch_queue(LauncherModel *m, const char *ruleset_id) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // A missing callback counts as -1 and so takes the same failure path as a refusal by the host.
    const int r = cb->automatch_queue ? cb->automatch_queue(cb->user, ruleset_id ? ruleset_id : "") : -1;
    if (r == 0) {
        m->np_status[0] = 0;
        return;
    }
    const char *e = cb->automatch_error ? cb->automatch_error(cb->user) : nullptr;
    np_set(m->np_status, e && e[0] ? e : tr("Could not join the automatch queue."));
    emoji_strip_private(m->np_status);
}

// Takes one pending error from the host, turns it into a text for the right place and then clears
// it, so the same error is not reported again on the next call. The first match sets done, and the
// later steps then leave the text alone.
void np_ingest_last_error(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb) {
    if (!m || !m->np_available || !cb || !cb->last_error) return;
    const char *raw = cb->last_error(cb->user);
    if (!raw || !raw[0]) return;
    char code[128];
    // The code is copied before further host calls are made, so the comparisons below do not
    // depend on how long the host's string lasts.
    np_set(code, raw);
    bool done = false;
    if (std::strcmp(code, "name_rejected") == 0) {
        np_set(m->name_modal_error, tr("That name can't be used. Please pick another one."));
        // The refused name is dropped and the name modal is opened with the reason, so this case
        // leaves np_status without a new text.
        m->np_player_name[0] = 0;
        m->name_modal_open = m->name_prompt_shown = 1;
        done = true;
    } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
        np_set(m->host_modal_error, tr("That lobby name can't be used. Please rename the lobby."));
        m->host_modal_open = 1;
        done = true;
    }
    for (const char *relay : kRelayCodes) {
        if (done || std::strcmp(code, relay) != 0) continue;
        const bool ice = cb->relay_via_ice_get && cb->relay_via_ice_get(cb->user) != 0;
        // A null text leaves done false, and the code falls through to the general message at the
        // end.
        if (const char *t = launcher_model_relay_error_text(code, ice)) {
            np_set(m->np_status, tr(t));
            done = true;
        }
    }
    for (const ErrorText &e : kErrorTexts)
        if (!done && std::strcmp(code, e.code) == 0) {
            np_set(m->np_status, tr(e.text));
            done = true;
        }
    if (!done && std::strcmp(code, "cooldown") == 0) {
        const char *why = cb->automatch_error ? cb->automatch_error(cb->user) : nullptr;
        std::snprintf(m->np_status, sizeof m->np_status, tr("Matchmaking: %s"),
                      why && why[0] ? why : tr("Cooldown For Declining"));
        done = true;
    }
    if (!done) std::snprintf(m->np_status, sizeof m->np_status, tr("Lobby error: %s"), code);
    // The status may now hold a reason or a code that came from the host, so it is filtered after
    // every branch has had its turn.
    emoji_strip_private(m->np_status);
    if (cb->clear_last_error) cb->clear_last_error(cb->user);
}

// Joins the selected row directly if it has no password. A room with one opens the password modal
// instead, and draw_join_lobby finishes the join from there.
void np_join_selected(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    if (m->np_selected_lobby < 0) {
        np_set(m->np_status, tr("Select a lobby from the server list."));
        return;
    }
    ZorvekLauncherCNetplayLobby lobby{};
    // The list may have changed since the row was selected, so the entry is fetched again by its
    // index, and a failed fetch ends the join.
    if (!cb->list_get || !cb->list_get(cb->user, m->np_selected_lobby, &lobby)) {
        np_set(m->np_status, tr("Selected lobby is no longer available."));
        return;
    }
    lobby.id[sizeof lobby.id - 1] = 0;
    if (lobby.has_password) {
        m->password_edit[0] = 0;
        m->password_modal_open = 1;
        return;
    }
    if (!cb->join) return;
    char bind[96];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_set(m->np_status, tr("No free UDP port near 7778. Try again."));
        return;
    }
    const int r = cb->join(cb->user, lobby.id, "", bind, (int)sizeof bind);
    if (r == -3) {
        np_set(m->np_status,
            tr("No LAN/Direct IP lobby at that address. If the host is online, join from the server list."));
        return;
    }
    if (r != 0) {
        np_set(m->np_status, tr("Could not join lobby."));
        return;
    }
    const bool lan = std::strncmp(lobby.id, "lan:", 4) == 0;
    m->np_joined_lan = lan;
    // A LAN id carries its address after the four characters "lan:". An id of "lan:host:7777"
    // therefore stores "host:7777", and an online id stores an empty address.
    np_set(m->np_join_lan_address, lan ? lobby.id + 4 : "");
    // A lobby that reports 4 slots gives 4. A value of 0 or 1 is not a usable room size, so the
    // model's limit for LAN or online play replaces it.
    m->np_room_max_players =
        lobby.max_slots > 1 ? lobby.max_slots : launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
}

void np_open_name_modal(LauncherModel *m) {
    if (!m) return;
    np_set(m->name_edit, np_effective_name(m));
    m->name_modal_error[0] = 0;
    m->name_modal_open = 1;
}
