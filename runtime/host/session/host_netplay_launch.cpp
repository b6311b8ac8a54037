/*
 * Turns the launcher's netplay record into the runtime's configuration and finds the BIOS the
 * match demands. The configuration step copies and normalises fields and cannot fail, so bad
 * addresses or seats surface later, when netplay starts. The BIOS step has three outcomes, and its
 * failure also withdraws the pending launch.
 */
#include "host_netplay_launch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bios_choice.h"
#include "launcher_netplay_launch.h"

namespace {

int32_t flag(int32_t v) { return v ? 1 : 0; }

// The precision of 63 bounds the read as well as the write, so a record field that fills all 64
// bytes without a terminator is still copied within its bounds.
void copy_text(char (&out)[64], const char (&in)[64]) { std::snprintf(out, sizeof out, "%.*s", 63, in); }

// Seats and players from the record's seat count S, player count P and local slot L; K seats at
// most (3 when the host spectates).
void seats_and_players(const ZorvekLauncherCNetplayLaunch &l, int title_players, PsxNetplayConfig *cfg) {
    const int s = l.player_count, p = l.seated, local = l.local_seat;
    const int k = l.spectators_on ? 3 : 2;
    if (s > 1) {
        // The local slot must lie inside the slot count, so the count grows to local + 1 before
        // the limit applies. With s = 2, local = 2 and spectators on, slots is 3 while players
        // stays 2.
        cfg->slots = std::min(s > local ? s : local + 1, k);
        cfg->players = s;
        return;
    }
    // Fewer than two seated falls back to the title's player count, but at least 2. With s = 0, p
    // = 0, local = 0, a title of 4 and no spectators, m is 4, and both slots and players end as 2.
    int m = p < 2 ? std::max(2, title_players) : p;
    if (local >= m) m = local + 1;
    cfg->slots = std::min(m, k);
    cfg->players = s > 0 ? s : cfg->slots;
}

}  // namespace

void host_netplay_config_from_launch(const ZorvekLauncherCNetplayLaunch &l, int title_players,
                                     PsxNetplayConfig *cfg) {
    cfg->enabled = 1;
    cfg->local_slot = l.local_seat;
    // Taken as it comes: host_netplay_start keeps only 0 or 1 and otherwise picks the player from
    // the devices.
    cfg->input_player = l.reserved;
    cfg->session_id = (uint32_t)l.session_id;
    cfg->input_delay = l.input_delay;
    cfg->prediction = l.prediction;
    cfg->server_input_relay = flag(l.force_input_relay);
    cfg->force_turn = flag(l.option_a);
    cfg->rollback = flag(l.option_b);
    cfg->spectator = flag(l.spectator);
    cfg->guest_memcard = flag(l.option_c);
    cfg->host_spectates = flag(l.spectators_on);
    cfg->relay_slot = l.spectator_slot;
    cfg->host_relay = flag(l.ice);
    cfg->ice_host_relay = ae_np_launch_is_ice_hub(l.ice);
    cfg->has_port_map = flag(l.seat_table_valid);
    // Without a valid seat table every entry is -1, so leftover record contents are not read as
    // ports.
    for (int i = 0; i < 8; ++i) cfg->slot_port[i] = l.seat_table_valid ? l.seat_table[i] : -1;
    cfg->slot_port[8] = l.seat_table_valid ? l.plan_extra : -1;
    cfg->occupied_mask = (uint32_t)l.plan_word;
    copy_text(cfg->bind, l.host_endpoint);
    copy_text(cfg->peer, l.guest_endpoint);
    seats_and_players(l, title_players, cfg);
    std::printf("psxzorvek: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n",
                (int)cfg->local_slot, (int)cfg->slots, (unsigned)cfg->occupied_mask, cfg->bind, cfg->peer,
                (unsigned)cfg->session_id);
    std::fflush(stdout);
}

// Returns 0 when the match names no BIOS, 1 when the path was set and -1 when the launch must
// stop. The path is written only on 1, and the player's own preference is read but not changed.
int host_netplay_session_bios(const ZorvekLauncherCSettings &record, const PSXZorvekV4::UserSettings &settings,
                              const char *argv0, std::filesystem::path *bios) {
    const char *token = ae_np_session_bios();
    if (!record.netplay_launch.valid || !token[0]) return 0;
    const uint32_t crc = ae_np_session_bios_crc();
    const std::filesystem::path preference = settings.has_bios_path ? settings.bios_path : std::filesystem::path();
    // The record's field may lack a terminator, so its length is limited to the array.
    const std::string typed(record.bios_path, strnlen(record.bios_path, sizeof record.bios_path));
    std::filesystem::path path;
    const char *id = nullptr;
    resolve_match_session_bios_path(token, crc, preference, typed.c_str(), argv0, &path, &id);
    if (!path.empty()) {
        std::printf("psxzorvek: netplay session BIOS = %s (%s; match only; preference unchanged)\n",
                    id ? id : "retail", path.string().c_str());
        *bios = path;
        return 1;
    }
    // Only this token may fall back on the bundled image; any other that resolved to no path ends
    // in the refusal below.
    if (std::strcmp(token, "openbios") == 0) {
        std::printf("psxzorvek: netplay session BIOS = OpenBIOS (match only; preference unchanged)\n");
        *bios = bios_bundled_choice(argv0);
        return 1;
    }
    std::fprintf(stderr,
                 "psxzorvek: session BIOS scph1001 (crc %08x) required but no validated dump found \xe2\x80\x94 "
                 "aborting launch (mixed BIOS images would desync)\n",
                 (unsigned)crc);
    // The token and the pending launch are dropped together, so this failed match does not linger
    // in the launcher's state.
    ae_np_set_session_bios_token(nullptr, 0);
    ae_np_clear_launch_pending(nullptr);
    return -1;
}
