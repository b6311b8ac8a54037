// What the launcher asks of automatch: the rulesets, the queue request with the disc
// fingerprint, the game version and the mod exemptions, the cancel, the offer and its answer.
#include <cstdio>
#include <cstring>
#include <string>

#include "automatch_internal.h"
#include "psx_lobby.h"
#include "znet_clock.h"

namespace {

constexpr size_t kExemptArrayMax = 767;
constexpr size_t kExemptItemMax = 159;

AutomatchState g_am = [] {
    AutomatchState s{};
    s.probe.rtt_ms = -1;
    s.probe.socket = -1;
    return s;
}();

// value as a JSON string; bytes that are not UTF-8 become replacement characters.
std::string quoted(const std::string &value) {
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The exemptions as a JSON array of strings, items of 1 to 159 characters.
std::string exempt_array(const char *list) {
    std::string out = "[";
    const std::string all = list ? list : "";
    size_t at = 0;
    while (at <= all.size()) {
        const size_t end = all.find_first_of(";\r\n", at);
        const std::string item = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!item.empty() && item.size() <= kExemptItemMax) {
            if (out.size() > 1) out += ",";
            out += quoted(item);
            if (out.size() + 1 > kExemptArrayMax) return {};
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out + "]";
}

const char *first_ruleset_id(void) {
    const AutomatchState &a = g_am;
    return lc_automatch_connected() && a.ruleset_count > 0 && a.rulesets[0].id[0] ? a.rulesets[0].id : nullptr;
}

}  // namespace

AutomatchState &am_rec(void) { return g_am; }
uint64_t am_now_ms(void) { return znet_clock_now_ns() / 1000000u; }

void am_to_idle(void) {
    AutomatchState &a = g_am;
    a.state = PSX_AUTOMATCH_IDLE;
    a.ticket_id[0] = a.match_id[0] = 0;
    a.queued_secs = a.pool = 0;
    a.rtt_reported = a.request_in_flight = 0;
    a.deadline_ms = 0;
    a.deadline_set = 0;
    a.found = PsxLobbyAutomatchFound{};
}

void am_fail(const char *text) {
    AutomatchState &a = g_am;
    std::snprintf(a.error, sizeof a.error, "%s", text);
    a.state = PSX_AUTOMATCH_FAILED;
    a.request_in_flight = 0;
    std::fprintf(stderr, "psx_lobby: automatch failed: %s\n", a.error);
}

void am_report_rtt(void) {
    AutomatchState &a = g_am;
    if (a.probe.rtt_ms < 0 || a.rtt_reported) return;
    char text[64];
    std::snprintf(text, sizeof text, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", a.probe.rtt_ms);
    lc_automatch_send(text, 0);
    a.rtt_reported = 1;
}

int psx_lobby_automatch_request_rulesets(void) {
    const char *game = lc_automatch_game_name();
    if (!lc_automatch_connected() || !game || !game[0]) return -1;
    if (g_am.rulesets_requested) return 0;
    const std::string text = "{\"op\":\"automatch_rulesets\",\"game_name\":" + quoted(game) + "}";
    lc_automatch_send(text.c_str(), 0);
    g_am.rulesets_requested = 1;
    return 0;
}

int psx_lobby_automatch_available(void) { return g_am.rulesets_received && g_am.ruleset_count > 0; }
int psx_lobby_automatch_ruleset_count(void) { return g_am.ruleset_count; }

int psx_lobby_automatch_ruleset_get(int index, PsxLobbyRuleset *out) {
    if (!out || index < 0 || index >= g_am.ruleset_count) return 0;
    *out = g_am.rulesets[index];
    return 1;
}

int psx_lobby_automatch_queue(const char *ruleset_id, int mods_enabled, const char *mod_exempt) {
    AutomatchState &a = g_am;
    const char *id = ruleset_id && ruleset_id[0] ? ruleset_id : first_ruleset_id();
    if (!id || !lc_automatch_connected()) return -1;
    if ((a.state >= PSX_AUTOMATCH_QUEUED && a.state <= PSX_AUTOMATCH_ACCEPTED) || a.request_in_flight) return -1;
    const std::string &fp = psx_lobby_disc_fp();
    if (fp.size() != 64) {
        psx_lobby_automatch_refuse_local("this build cannot fingerprint its disc, so it cannot queue");
        return -1;
    }
    const std::string exempt = exempt_array(mod_exempt);
    if (exempt.empty()) {
        psx_lobby_automatch_refuse_local("too many mod exemptions to declare");
        return -1;
    }
    if (a.probe.rtt_ms < 0) am_probe_send();
    std::string rtt;
    if (a.probe.rtt_ms >= 0) rtt = ",\"rtt_ms\":" + std::to_string(a.probe.rtt_ms);
    const std::string text = "{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":" +
                             quoted(lc_automatch_game_name()) + ",\"game_version\":" +
                             quoted(psx_lobby_game_version()) + ",\"disc_fp\":" + quoted(fp) +
                             ",\"ruleset_id\":" + quoted(id) + ",\"max_slots\":2}],\"mods_enabled\":" +
                             (mods_enabled ? "true" : "false") + ",\"mod_exempt\":" + exempt + rtt + "}";
    lc_automatch_send(text.c_str(), 1);
    a.error[0] = 0;
    a.request_in_flight = 1;
    a.rtt_reported = a.probe.rtt_ms >= 0;
    return 0;
}

int psx_lobby_automatch_cancel(void) {
    if (!lc_automatch_connected()) return -1;
    lc_automatch_send("{\"op\":\"automatch_cancel\"}", 1);
    return 0;
}

int psx_lobby_automatch_state(void) { return g_am.state; }
int psx_lobby_automatch_queued_secs(void) { return g_am.queued_secs; }
int psx_lobby_automatch_pool(void) { return g_am.pool; }

int psx_lobby_automatch_found_get(PsxLobbyAutomatchFound *out) {
    if (!out || g_am.state != PSX_AUTOMATCH_FOUND) return 0;
    *out = g_am.found;
    if (g_am.deadline_set) {
        const uint64_t now = am_now_ms();
        out->accept_secs = now >= g_am.deadline_ms ? 0 : (int32_t)((g_am.deadline_ms - now + 999) / 1000);
    }
    return 1;
}

int psx_lobby_automatch_accept(int accept) {
    if (!lc_automatch_connected() || g_am.state != PSX_AUTOMATCH_FOUND) return -1;
    const std::string text = "{\"op\":\"automatch_accept\",\"match_id\":" + quoted(g_am.match_id) +
                             ",\"accept\":" + (accept ? "true" : "false") + "}";
    lc_automatch_send(text.c_str(), 1);
    if (accept) g_am.state = PSX_AUTOMATCH_ACCEPTED;
    else am_to_idle();
    return 0;
}

void psx_lobby_automatch_refuse_local(const char *reason) { am_fail(reason ? reason : "automatch failed"); }
const char *psx_lobby_automatch_error(void) { return g_am.error; }
int psx_lobby_automatch_room(void) { return g_am.room; }
int psx_lobby_automatch_rtt_ms(void) { return g_am.probe.rtt_ms; }
uint32_t psx_lobby_automatch_strays_for_test(void) { return g_am.probe.strays; }

void psx_lobby_automatch_on_welcome(void) {
    am_to_idle();
    am_probe_end();
    g_am.rulesets_received = g_am.rulesets_requested = 0;
    g_am.ruleset_count = 0;
    g_am.probe.rtt_ms = -1;
    g_am.room = 0;
}

void psx_lobby_automatch_on_joined(void) {
    g_am.room = g_am.state == PSX_AUTOMATCH_FOUND || g_am.state == PSX_AUTOMATCH_ACCEPTED;
    am_to_idle();
}

void psx_lobby_automatch_on_room_end(void) {
    am_to_idle();
    g_am.room = 0;
}

void psx_lobby_automatch_reset(void) {
    am_probe_end();
    g_am = AutomatchState{};
    g_am.probe.rtt_ms = -1;
    g_am.probe.socket = -1;
}
