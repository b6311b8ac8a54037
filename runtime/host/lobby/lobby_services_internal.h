// Prefix: ae_np_ (the launcher's netplay services and the state they share)
//
// The services' shared state, the steps their files share and the seams of their tests. One
// record (ae_np_state()) for the process: the launcher may close and reopen, the state stays.
// Main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher_mod_helpers.h"
#include "launcher_netplay_services.h"
#include "psx_lobby.h"

struct ZNetHostIceStatus;
struct ZNetHostRelayStatus;
struct ZorvekLauncherCModPackage;
struct ZorvekLauncherCModProvider;

// The lobby URL and the multitap preference are the host settings' lnch_lobby_url and
// lnch_multitap_analog.
struct AeNpState {
    bool lnch_hosting_lan = false, lnch_joined_lan = false, lnch_remote_lan = false;
    int lnch_list_scope = 0;               // 0 online and LAN, 1 LAN only, 2 online only
    int lnch_lobby_input_delay = 6;        // frames
    int lnch_lobby_input_prediction = 10;  // frames
    int lnch_rollback = 1;
    int lnch_relay_host = 1;
    int lnch_relay_via_ice = 1;
    int lnch_force_turn = 0;
    int lnch_force_input_relay = 0;
    int lnch_guest_memcard = 1;
    int lnch_host_max_slots = 2;
    std::string lnch_mod_plan_error;       // why the mod plan cannot be offered; empty: it can
    bool lnch_chat_was_seated = false;     // in a room when the LAN chat ring was last emptied
};
AeNpState &ae_np_state(void);
// Neither LAN flag: the services work on the online lobby client.
bool ae_np_online(void);
// Online mode with the room's capabilities present, else null.
const PsxLobbyMatchCaps *ae_np_present_caps(void);

// [netplay] player_name and lobby_url into "settings.toml" (each only when non-empty); a file
// that does not read as TOML is left as it is. Silent.
void ae_np_save_identity(const char *player_name, const char *lobby_url);
// Points the account client at the lobby's server when the URL changed.
void zorvek_netplay_account_sync(const char *url);

// This player's BIOS offer, computed again and handed to the lobby client (bios_path may be
// null or empty: the remembered choice).
void ae_np_refresh_bios_offer(const char *bios_path);

// Match capabilities from the launcher's settings (may be null) and the preferences.
PsxLobbyMatchCaps ae_netplay_caps_from_settings(const ZorvekLauncherCSettings *settings);
// The aspect of caps turned into one the title netplay profile allows.
void title_netplay_fix_caps_view(PsxLobbyMatchCaps *caps);
// The mod part of caps: 1 filled (or nothing to add), 0 with lnch_mod_plan_error set.
int ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps *caps);
// Publishes a hosted online room's capabilities.
void ae_np_push_match_caps(const ZorvekLauncherCSettings *settings);
// With content negotiation: the installed mods offered to the lobby client.
void ae_np_refresh_mod_offer(void);
void ae_fill_lobby_mod_pkg_from_package(PsxLobbyModPkg *pkg, const ZorvekLauncherCModPackage &package);
// 1 when the offered package is usable here, else 0 with status (96 bytes, may be null).
int ae_mod_pkg_installed(const PsxLobbyModPkg &pkg, char *status);

// The address in a what-is-my-address reply (its first length bytes, at most 1023): the first run
// of digits and dots in the body, at most 63 characters, into buf: 1, or 0 when there is none.
int ae_np_external_address_from_reply(const char *reply, size_t length, char *buf, int size);
// Tests only: the what-is-my-address service asked at host:port (null or 0: the built-in one).
void ae_np_set_external_service_for_test(const char *host, int port);
// The online room's status lines from the host-ICE and host-relay records: 1 with the line in
// buf, 0 when the record describes nothing. members are the room's, host_id its host's player id.
int ae_np_ice_line_from(const ZNetHostIceStatus &ice, char *buf, int size);
int ae_np_relay_line_from(const ZNetHostRelayStatus &relay, const PsxLobbyMember *members, int count,
                          const char *host_id, char *buf, int size);

// A chat text cleaned into out: at most 255 bytes, carriage returns and line feeds as spaces,
// other control bytes dropped; false when nothing is left.
bool ae_np_clean_chat(const char *text, char out[256]);
// A LAN room created or joined: its chat starts empty.
void ae_np_chat_enter_room(void);
// Tests only: the account state not seen yet, so that the next read logs its line.
void ae_np_forget_account_state_for_test(void);

// The current LAN room (a remote guest's copy, else the room file) as one room-list record:
// 1, or 0 when there is none or out is null.
int ae_np_read_lan_lobby(ZorvekLauncherCNetplayLobby *out);

// Tests only: every preference, the pump's memory and the account sync back to their start.
void ae_np_reset_for_test(void);
