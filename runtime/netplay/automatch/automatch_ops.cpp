// The server's automatch ops and its refusals of an automatch request, as texts for the player.
#include <cstdio>
#include <cstring>
#include <string>

#include "automatch_internal.h"
#include "lobby_json.h"
#include "psx_lobby.h"

namespace {

// These limits count what dump() writes, compact JSON without spaces, so the spacing of the
// received message does not matter. A ruleset of 1023 characters is taken and one of 1024 is
// skipped.
constexpr size_t kRulesetObjectMax = 1023;
constexpr size_t kNestedObjectMax = 511;
constexpr size_t kProbeObjectMax = 255;

// The object member within max characters as JSON text, else null.
const nlohmann::json *nested(const nlohmann::json &msg, const char *key, size_t max) {
    const nlohmann::json *o = lc_json_object(msg, key);
    return o && o->dump().size() <= max ? o : nullptr;
}

// A message without a usable "probe" object leaves the endpoint read earlier in place, so an op
// that omits it does not undo what the ruleset list gave.
void read_probe(const nlohmann::json &msg) {
    if (const nlohmann::json *p = nested(msg, "probe", kProbeObjectMax)) am_probe_read(*p);
}

// The "pool" of the first object of "titles"; the previous pool when there is no array.
void read_pool(const nlohmann::json &msg) {
    const auto titles = msg.find("titles");
    if (titles == msg.end() || !titles->is_array()) return;
    AutomatchState &a = am_rec();
    // From here the old pool is gone: an empty array, or a first object over the limit, gives 0.
    // With [3, {"pool":7}, {"pool":9}] the number is skipped, 7 is taken and the return ends the
    // walk before 9.
    a.pool = 0;
    for (const nlohmann::json &t : *titles) {
        if (!t.is_object()) continue;
        if (t.dump().size() <= kNestedObjectMax) a.pool = lc_json_int(t, "pool", 0);
        return;
    }
}

// Replaces the whole list. A message without a "rulesets" array still counts as received and
// leaves the list empty.
void on_rulesets(const nlohmann::json &msg) {
    AutomatchState &a = am_rec();
    a.rulesets_received = 1;
    a.rulesets_requested = 0;
    a.ruleset_count = 0;
    // Read before the list so that the send at the end goes to the endpoint this message names.
    read_probe(msg);
    const auto list = msg.find("rulesets");
    if (list != msg.end() && list->is_array())
        for (const nlohmann::json &r : *list) {
            // ruleset_count is also the index of the next free slot, so stopping at the maximum
            // keeps the write below inside the array.
            if (a.ruleset_count == AM_RULESETS_MAX) break;
            if (!r.is_object() || r.dump().size() > kRulesetObjectMax) continue;
            PsxLobbyRuleset &out = a.rulesets[a.ruleset_count];
            // The slot may still hold a ruleset of an earlier list or the remains of an entry
            // skipped just before, so it is cleared first.
            out = PsxLobbyRuleset{};
            lc_json_str(r, "id", out.id, sizeof out.id);
            // An entry without an id leaves the count alone, and the next entry reuses this slot.
            if (!out.id[0]) continue;
            lc_json_str(r, "label", out.label, sizeof out.label);
            lc_json_str(r, "caps_summary", out.caps_summary, sizeof out.caps_summary);
            lc_json_str(r, "game_version", out.game_version, sizeof out.game_version);
            out.max_slots = lc_json_int(r, "max_slots", 2);
            a.ruleset_count++;
        }
    std::fprintf(stderr, "psx_lobby: automatch %d ruleset(s) for \"%s\"\n", a.ruleset_count,
                 lc_automatch_game_name());
    // A measured round trip is kept, not taken again. A list that arrives while a probe is out
    // starts no second one, because am_probe_send returns when one is in flight.
    if (a.ruleset_count > 0 && a.probe.rtt_ms < 0) am_probe_send();
}

void on_queued(const nlohmann::json &msg) {
    AutomatchState &a = am_rec();
    a.state = PSX_AUTOMATCH_QUEUED;
    lc_json_str(msg, "ticket_id", a.ticket_id, sizeof a.ticket_id);
    a.error[0] = 0;
    // From now on the queued state, not this flag, lets psx_lobby_automatch_refusal accept a
    // refusal.
    a.request_in_flight = 0;
    a.queued_secs = 0;
    read_pool(msg);
    read_probe(msg);
    // With no round trip yet, the report is left to take_answer, which sends it when the echo
    // arrives and the state is still queued.
    if (a.probe.rtt_ms < 0) am_probe_send();
    else am_report_rtt();
    std::fprintf(stderr, "psx_lobby: automatch queued (pool=%d)\n", a.pool);
}

void on_status(const nlohmann::json &msg) {
    AutomatchState &a = am_rec();
    // A status that arrives after an offer or a cancel must not change the wait shown or the pool.
    if (a.state != PSX_AUTOMATCH_QUEUED) return;
    a.queued_secs = lc_json_int(msg, "queued_secs", a.queued_secs);
    read_pool(msg);
}

void on_found(const nlohmann::json &msg) {
    AutomatchState &a = am_rec();
    PsxLobbyAutomatchFound &f = a.found;
    // Cleared first, so a message without an opponent shows empty fields and not those of the
    // previous offer.
    f = PsxLobbyAutomatchFound{};
    lc_json_str(msg, "match_id", a.match_id, sizeof a.match_id);
    if (const nlohmann::json *o = nested(msg, "opponent", kNestedObjectMax)) {
        lc_json_str(*o, "handle", f.handle, sizeof f.handle);
        lc_json_str(*o, "discord_username", f.discord_username, sizeof f.discord_username);
        lc_json_str(*o, "country", f.country, sizeof f.country);
    }
    lc_json_str(msg, "ruleset_id", f.ruleset_id, sizeof f.ruleset_id);
    lc_json_str(msg, "ruleset_label", f.ruleset_label, sizeof f.ruleset_label);
    f.est_rtt_ms = lc_json_int(msg, "est_rtt_ms", -1);
    f.accept_secs = lc_json_int(msg, "accept_secs", 15);
    a.state = PSX_AUTOMATCH_FOUND;
    // A time of 40000 ms with 15 seconds gives 55000. Zero or negative seconds give a deadline of
    // now; the test comes before the cast because a negative number would turn into a huge
    // unsigned one.
    a.deadline_ms = am_now_ms() + (uint64_t)(f.accept_secs > 0 ? f.accept_secs : 0) * 1000u;
    a.deadline_set = 1;
    std::fprintf(stderr, "psx_lobby: automatch found opponent=\"%s\" est_rtt=%d ms, %d s to answer\n", f.handle,
                 f.est_rtt_ms, f.accept_secs);
}

void on_accept_ok(const nlohmann::json &msg) {
    AutomatchState &a = am_rec();
    // A missing "accept" counts as yes; an explicit no drops the offer and returns to idle.
    if (!lc_json_bool(msg, "accept", 1)) return am_to_idle();
    // An answer that arrives after the offer was cancelled or re-queued must not bring the
    // accepted state back.
    if (a.state == PSX_AUTOMATCH_FOUND || a.state == PSX_AUTOMATCH_ACCEPTED) a.state = PSX_AUTOMATCH_ACCEPTED;
}

// Puts the player back in the queue with the same ticket and the seconds already waited; the offer
// and its deadline go.
void on_requeue(const nlohmann::json &msg) {
    AutomatchState &a = am_rec();
    if (!lc_json_bool(msg, "queued", 1)) return am_fail("The server is out of rooms -- try again shortly");
    a.state = PSX_AUTOMATCH_QUEUED;
    a.found = PsxLobbyAutomatchFound{};
    a.deadline_ms = 0;
    a.deadline_set = 0;
    read_pool(msg);
    std::fprintf(stderr, "psx_lobby: automatch re-queued (the offer lapsed)\n");
}

void on_cancelled(const nlohmann::json &msg) {
    char reason[32] = "";
    lc_json_str(msg, "reason", reason, sizeof reason);
    const int cooldown = lc_json_int(msg, "cooldown_secs", 0);
    // Idle comes first because am_fail sets the failed state and its text, which a later reset
    // would undo. "declined" with 30 seconds ends in "30 Second Cooldown For Declining";
    // "declined" without a cooldown, or another reason, stays quietly idle.
    am_to_idle();
    const bool timeout = std::strcmp(reason, "timeout") == 0;
    if (timeout && cooldown <= 0) return am_fail("The offer lapsed before you answered");
    if ((timeout || std::strcmp(reason, "declined") == 0) && cooldown > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%d Second Cooldown For Declining", cooldown);
        am_fail(text);
    }
}

struct Op {
    const char *name;
    void (*handle)(const nlohmann::json &msg);   // null: nothing to do
};
const Op kOps[] = {
    {"automatch_rulesets_ok", on_rulesets}, {"automatch_queued", on_queued},
    {"automatch_status", on_status},        {"automatch_found", on_found},
    {"automatch_accept_ok", on_accept_ok},  {"automatch_requeue", on_requeue},
    {"automatch_cancelled", on_cancelled},  {"automatch_rtt_ok", nullptr},
};

// A null text means the message is built from the retry seconds.
struct Refusal {
    const char *code, *text;
};
const Refusal kRefusals[] = {
    {"need_account", "Sign in to use automatch"},
    {"automatch_off", "This server has no automatch queues"},
    {"already_queued", "This account is already in a queue"},
    {"already_in_lobby", "Leave the room first"},
    {"unknown_ruleset", "That queue type is gone -- refresh"},
    {"need_disc_fp", "The server needs a disc fingerprint this build did not send"},
    {"version_not_pooled", "This release is not the one this queue pools"},
    {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
    {"mod_not_approved", "A mod exemption is not on this queue's approved list"},
    {"slots_not_pooled", "Automatch is two-player only"},
    {"queue_full", "The queue is full -- try again shortly"},
    {"cooldown", nullptr},
};

}  // namespace

int psx_lobby_automatch_dispatch(const char *op, const char *text, size_t length) {
    for (const Op &o : kOps) {
        if (std::strcmp(op, o.name) != 0) continue;
        // The text is parsed only for a known op that has a handler. An op with a null handler is
        // still answered with 1, as handled.
        if (o.handle) o.handle(lc_json_parse(text, length));
        return 1;
    }
    return 0;
}

int psx_lobby_automatch_refusal(const char *code, int retry_secs) {
    const AutomatchState &a = am_rec();
    // The range test relies on the order of the state values: those from queued to accepted count
    // as waiting. Outside them, and with no request in flight, a refusal is not automatch's and
    // nothing changes.
    if (!a.request_in_flight && (a.state < PSX_AUTOMATCH_QUEUED || a.state > PSX_AUTOMATCH_ACCEPTED)) return 0;
    for (const Refusal &r : kRefusals) {
        if (std::strcmp(code, r.code) != 0) continue;
        if (r.text) {
            am_fail(r.text);
            return 1;
        }
        char cooldown[64];
        if (retry_secs > 0) std::snprintf(cooldown, sizeof cooldown, "%d Second Cooldown For Declining", retry_secs);
        else std::snprintf(cooldown, sizeof cooldown, "Cooldown For Declining");
        am_fail(cooldown);
        return 1;
    }
    return 0;
}
