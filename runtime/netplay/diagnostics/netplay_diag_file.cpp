// The diagnostic file "saves/netplay/net_diag.jsonl" under the writable state folder: one JSON
// object a line, the session's summary first, then a record of the link and the admission at
// most once per interval. Main thread.
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <filesystem>

#include "netplay_diag_internal.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"
#include "psx_traps.h"
#include "znet_ice_state.h"
#include "znet_session.h"

namespace {

// Writes the diagnostic JSON lines, driven by psx_netplay_diag_tick. That call takes the session's
// facts and link statistics, waits until an ICE link has a path or is connected, completed or
// failed, holds to the interval, opens the file on demand, then writes the summary once and a
// record each time. g_diag carries the open file, the time of the last write and whether the
// summary is out; np_diag_file_close clears all three, so the next due call starts a new file.
// Names, hosts and link addresses go through escape before they are placed between quotes.
struct DiagFile {
    FILE *file;
    uint32_t last_write_ms;   // 0: none yet
    int summary_written;
};
DiagFile g_diag;

// The cuts of the texts placed in the JSON.
const size_t kLobbyServerMax = 278, kShortMax = 78, kServerHostMax = 138, kCandidateMax = 118;
// znet's ICE states.
const uint32_t kIceConnected = 3, kIceCompleted = 4, kIceFailed = 5;

const char *or_empty(const char *text) { return text ? text : ""; }

// The length of the UTF-8 sequence that starts at p (at most left bytes), 0 when it is not one.
size_t utf8_sequence(const unsigned char *p, size_t left) {
    const unsigned char c = p[0];
    size_t n = 0;
    // The first byte fixes the length: 0xC3 gives 2, 0xE2 gives 3. Continuation bytes 0x80 to
    // 0xBF, 0xC0, 0xC1 and anything above 0xF4 leave n at 0 and cannot start a sequence.
    if (c < 0x80) n = 1;
    else if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if ((c & 0xF0) == 0xE0) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    if (!n || n > left) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return n;
}

// A JSON string's content: quote and backslash escaped, control characters and bytes that are
// no UTF-8 dropped, at most limit characters of the text taken (never half a sequence).
void escape(const char *text, size_t limit, char *out, size_t size) {
    // taken counts bytes of the source and o bytes written, since escapes and dropped characters
    // make the two differ. size must be at least 1 for the closing zero.
    size_t o = 0, taken = 0;
    const unsigned char *p = (const unsigned char *)or_empty(text);
    size_t left = std::strlen((const char *)p);
    while (left && o + 1 < size) {
        const size_t n = utf8_sequence(p, left);
        if (!n) {
            // A bad byte is skipped singly and does not count toward limit, so reading picks up at
            // the next valid start.
            ++p, --left;
            continue;
        }
        // With limit 78 and 77 bytes taken, a two-byte character would make 79, so the text ends
        // before it.
        if (taken + n > limit) break;
        taken += n;
        // Control characters are left out of the output but have already been counted in taken.
        if (n == 1 && *p < 32) {
            ++p, --left;
            continue;
        }
        const bool quote = n == 1 && (*p == '"' || *p == '\\');
        // Keeps one byte for the closing zero. With o at 5 and size 7, a quote needs two bytes and
        // would reach 7, so the text stops before it rather than after a lone backslash.
        if (o + n + (quote ? 1 : 0) >= size) break;
        if (quote) out[o++] = '\\';
        std::memcpy(out + o, p, n);
        o += n, p += n, left -= n;
    }
    out[o] = 0;
}

bool no_path(const char *path) {
    return !path[0] || std::strcmp(path, "pending") == 0 || std::strcmp(path, "unknown") == 0;
}

const char *ice_path(const NetplayDiagFacts &f, const ZNetSessionStats &st) {
    if (!f.ice) return "lan";
    // A failed link reports this even if st.path still holds a path.
    if (st.ice_state == kIceFailed) return "failed";
    if (st.path[0]) return st.path;
    return st.ice_state == kIceConnected || st.ice_state == kIceCompleted ? "unknown" : "pending";
}

const char *ice_state_name(const ZNetSessionStats &st) {
    const char *name = znet_ice_state_name(st.ice_state);
    return name && *name ? name : "idle";
}

// The texts both records share.
struct LinkTexts {
    // A candidate takes up to 118 source bytes, doubled if all are escaped, plus the zero: 237 of
    // the 238 bytes. path is smaller than its limit of 78 would need, so escape stops at 39 bytes
    // there.
    char path[40], nat[16], local[2 * 118 + 2], remote[2 * 118 + 2];
};
void link_texts(const NetplayDiagFacts &f, const ZNetSessionStats &st, LinkTexts *t) {
    const char *path = ice_path(f, st);
    escape(path, kShortMax, t->path, sizeof t->path);
    // The class comes from the raw path, not the escaped copy. LAN is set here because
    // np_diag_ice_nat would answer "unknown" for it.
    std::snprintf(t->nat, sizeof t->nat, "%s", f.ice ? np_diag_ice_nat(path) : "lan");
    escape(st.local_address, kCandidateMax, t->local, sizeof t->local);
    escape(st.remote_address, kCandidateMax, t->remote, sizeof t->remote);
}

bool open_file(void) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(psx_state_dir()) / "saves" / "netplay";
    // A failure to create the folder goes into ec instead of an exception, and the fopen below
    // then decides.
    std::filesystem::create_directories(folder, ec);
    const std::string path = (folder / "net_diag.jsonl").string();
    // Mode "w" empties an existing file, which is why the summary is marked as not written below.
    g_diag.file = std::fopen(path.c_str(), "w");
    if (!g_diag.file) return false;
    setvbuf(g_diag.file, nullptr, _IOLBF, 0);
    g_diag.summary_written = 0;
    std::fprintf(stderr, "psx_netplay: diag writing %s (PSX_NET_DIAG_HZ interval %ums)\n", path.c_str(),
                 np_diag_switches().diag_interval_ms);
    std::fflush(stderr);
    return true;
}

void write_summary(const NetplayDiagFacts &f, const ZNetSessionStats &st, uint32_t now) {
    char match[2 * kShortMax + 2], server[2 * kLobbyServerMax + 2], lobby[2 * kShortMax + 2], bind[2 * kShortMax + 2],
        peer[2 * kShortMax + 2], stun[2 * kServerHostMax + 2], turn[2 * kServerHostMax + 2];
    escape(f.match && *f.match ? f.match : "unknown", kShortMax, match, sizeof match);
    escape(f.lobby_server, kLobbyServerMax, server, sizeof server);
    escape(f.lobby_id, kShortMax, lobby, sizeof lobby);
    escape(f.bind, kShortMax, bind, sizeof bind);
    escape(f.peer, kShortMax, peer, sizeof peer);
    escape(f.stun_host, kServerHostMax, stun, sizeof stun);
    escape(f.turn_host, kServerHostMax, turn, sizeof turn);
    LinkTexts t;
    link_texts(f, st, &t);
    std::fprintf(g_diag.file,
                 "{\"type\":\"summary\",\"t_ms\":%u,\"match\":\"%s\",\"lobby_server\":\"%s\",\"lobby_id\":\"%s\","
                 "\"is_host\":%d,\"slot\":%d,\"session_id\":%u,\"input_delay\":%d,\"force_input_relay\":%d,"
                 "\"transport\":\"%s\",\"bind\":\"%s\",\"peer\":\"%s\",\"turn_configured\":%d,\"stun_host\":\"%s\","
                 "\"stun_port\":%u,\"turn_host\":\"%s\",\"turn_port\":%u,\"ice_state\":\"%s\",\"ice_path\":\"%s\","
                 "\"ice_nat\":\"%s\",\"ice_local\":\"%s\",\"ice_remote\":\"%s\"}\n",
                 now, match, server, lobby, f.is_host, f.slot, f.session_id, f.input_delay, f.force_input_relay,
                 f.ice ? "ice" : "lan", bind, peer, f.turn_configured, stun, f.stun_port, turn, f.turn_port,
                 ice_state_name(st), t.path, t.nat, t.local, t.remote);
    g_diag.summary_written = 1;
}

void write_record(const NetplayDiagFacts &f, const ZNetSessionStats &st, uint32_t now) {
    LinkTexts t;
    link_texts(f, st, &t);
    const char *stall = znet_admit_stall_name(st.last_admit_code);
    // The failed test agrees with ice_path, so a failed link that still names "relay" gives 0.
    const int turn = f.ice && st.ice_state != kIceFailed && std::strcmp(st.path, "relay") == 0;
    std::fprintf(g_diag.file,
                 "{\"t_ms\":%u,\"slot\":%d,\"transport\":\"%s\",\"ice_state\":\"%s\",\"ice_path\":\"%s\","
                 "\"ice_nat\":\"%s\",\"turn\":%d,\"ice_local\":\"%s\",\"ice_remote\":\"%s\",\"running\":%d,"
                 "\"sim_tick\":%u,\"frames_finished\":%u,\"delay\":%u,\"stall\":\"%s\",\"stall_ms\":%u,"
                 "\"stall_max_ms\":%u,\"stall_streaks\":%u,\"consec_stalls\":%u,\"admit_ok\":%u,\"remote_lead\":%d,"
                 "\"remote_wire\":%u,\"peer_rx_age_ms\":%llu,\"peer_gone\":%d,\"desync\":%d,\"desync_tick\":%u,"
                 "\"state_busy\":%d,\"state_op\":%u,\"pkts_rx\":%u,\"input_sends\":%u}\n",
                 now, f.slot, f.transport, ice_state_name(st), t.path, t.nat, turn, t.local, t.remote,
                 st.running ? 1 : 0, st.sim_tick, f.frames_finished, (unsigned)st.committed_delay,
                 stall && *stall ? stall : "unknown", st.current_stall_ms, st.longest_stall_ms, st.stall_episodes,
                 st.consecutive_stalls, st.admitted_ticks, st.remote_lead, st.highest_remote_tick,
                 (unsigned long long)st.ms_since_rx, st.bye ? 1 : 0, st.desync ? 1 : 0, st.desync_tick,
                 st.transfer_busy ? 1 : 0, (unsigned)st.transfer_kind, st.datagrams_received, st.input_bundles_sent);
}

}  // namespace

// Sorts a path name into a class: "relay" gives "turn", "srflx" and "prflx" give "stun", null or
// empty counts as "pending", and a name not listed is "unknown".
const char *np_diag_ice_nat(const char *path) {
    if (!path || !*path || std::strcmp(path, "pending") == 0) return "pending";
    if (std::strcmp(path, "failed") == 0) return "failed";
    if (std::strcmp(path, "relay") == 0) return "turn";
    if (std::strcmp(path, "srflx") == 0 || std::strcmp(path, "prflx") == 0) return "stun";
    if (std::strcmp(path, "host") == 0) return "host";
    return "unknown";
}

void np_diag_file_close(void) {
    if (g_diag.file) std::fclose(g_diag.file);
    g_diag = DiagFile{};
}

extern "C" void psx_netplay_diag_tick(void) {
    if (!np_diag_switches().diag_file) return;
    NetplayDiagFacts f;
    if (!np_session_diag_facts(&f)) return;
    ZNetSessionStats st;
    znet_session_get_stats(f.session, &st);
    // An ICE link that has not chosen its path yet has nothing to summarise.
    if (f.ice && !g_diag.summary_written && st.ice_state != kIceFailed && no_path(st.path) &&
        st.ice_state != kIceConnected && st.ice_state != kIceCompleted)
        return;
    const uint32_t now = np_diag_wall_ms(), interval = np_diag_switches().diag_interval_ms;
    // Unsigned subtraction stays right when the millisecond clock wraps: last 0xFFFFFF00 and now
    // 0x100 give 512. Until the summary is out, the interval does not hold a call back.
    if (g_diag.summary_written && g_diag.last_write_ms && now - g_diag.last_write_ms < interval) return;
    // A file that cannot be opened is tried again at the next due call.
    if (!g_diag.file && !open_file()) return;
    // 0 is reserved for no write yet, so a clock reading of 0 is stored as 1.
    g_diag.last_write_ms = now ? now : 1;
    if (!g_diag.summary_written) write_summary(f, st, now);
    write_record(f, st, now);
}
