// The launcher's automatch services over the lobby client: online only, the rulesets asked for
// when none came yet, the lobby's records copied into the launcher's.
#include <cstdio>
#include <cstring>

#include "lobby_services_internal.h"
#include "psx_lobby_automatch.h"
#include "psx_utf8.h"

namespace {

// Both conditions matter: a connected client is still not used for automatch while a LAN room is
// hosted or joined.
bool usable(void) { return ae_np_online() && psx_lobby_connected(); }

}  // namespace

int ae_np_automatch_available(void *) {
    if (!usable()) return 0;
    // The request is repeated on each call until rulesets are there, so a caller that polls this
    // needs no separate request step. Availability is read again afterwards for the result.
    if (!psx_lobby_automatch_available()) psx_lobby_automatch_request_rulesets();
    return psx_lobby_automatch_available();
}

int ae_np_automatch_ruleset_count(void *) { return psx_lobby_automatch_ruleset_count(); }

int ae_np_automatch_ruleset_get(void *, int index, ZorvekLauncherCNetplayRuleset *out) {
    PsxLobbyRuleset r{};
    // The lookup fills a local record first, so a bad index returns 0 and leaves out untouched.
    if (!out || !psx_lobby_automatch_ruleset_get(index, &r)) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "%s", r.id);
    std::snprintf(out->name, sizeof out->name, "%s", r.label);
    std::snprintf(out->description, sizeof out->description, "%s", r.caps_summary);
    psx_utf8_copy(out->text, r.game_version);  // shown as the queue's release
    // A ruleset without a positive slot count is shown as one for two players.
    out->values[0] = r.max_slots > 0 ? r.max_slots : 2;
    return 1;
}

// Any nonzero result from the client becomes -1, the same answer as when automatch cannot be used.
int ae_np_automatch_queue(void *, const char *ruleset_id) {
    if (!usable()) return -1;
    return psx_lobby_automatch_queue(ruleset_id, 0, "") == 0 ? 0 : -1;
}

// This and the queries below skip the usable() check, so a queue entry can still be cancelled or
// read after a LAN room was entered.
int ae_np_automatch_cancel(void *) { return psx_lobby_automatch_cancel(); }
int ae_np_automatch_state(void *) { return psx_lobby_automatch_state(); }
int ae_np_automatch_queued_secs(void *) { return psx_lobby_automatch_queued_secs(); }
int ae_np_automatch_pool(void *) { return psx_lobby_automatch_pool(); }

int ae_np_automatch_found_get(void *, ZorvekLauncherCNetplayFound *out) {
    PsxLobbyAutomatchFound f{};
    if (!out || !psx_lobby_automatch_found_get(&f)) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "%s", f.handle);
    std::snprintf(out->name, sizeof out->name, "%s", f.discord_username);
    std::snprintf(out->country, sizeof out->country, "%s", f.country);
    std::snprintf(out->text, sizeof out->text, "%s", f.ruleset_label);
    // The launcher's record has general-purpose words: 0 holds the estimated round trip in
    // milliseconds, 1 the seconds given to accept. The ruleset's label travels in text.
    out->words[0] = f.est_rtt_ms;
    out->words[1] = f.accept_secs;
    return 1;
}

int ae_np_automatch_accept(void *, int accept) { return psx_lobby_automatch_accept(accept); }
const char *ae_np_automatch_error(void *) { return psx_lobby_automatch_error(); }
