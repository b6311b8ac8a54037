// The lobby's pure rules: seats and spectator places, who blocks the start, the versus room's
// rows, the address dialler and the display of the network's record texts.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_emoji.h"
#include "launcher_i18n.h"
#include "launcher_lobby.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }

// Adds text after what dst already holds, so dst must be terminated beforehand. Text that does not
// fit is cut, and a full buffer stays unchanged.
void append(char *dst, size_t size, const char *text) {
    const size_t n = std::strlen(dst);
    if (n + 1 < size) std::snprintf(dst + n, size - n, "%s", text);
}

// Parses "%d.%d.%d.%d" into four octets clamped to 0..255.
bool parse_octets(const char *text, int out[4]) {
    int a, b, c, d;
    if (!text || std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return false;
    const int v[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) out[i] = std::clamp(v[i], 0, 255);
    return true;
}

// Null, empty and the two display words all count as having no address to derive a default from.
bool is_placeholder_address(const char *ip) {
    return !ip || !ip[0] || std::strcmp(ip, "Unavailable") == 0 || std::strcmp(ip, "Detecting...") == 0;
}

}  // namespace

// The lobby's own count wins only above 1, then the room's, then the fallback. (0, 6, 4) gives 6,
// while (1, 0, 12) takes the fallback 12 and is clamped to 8.
int np_lobby_seat_count(int lobby_max_slots, int room_max_players, int fallback) {
    int n = lobby_max_slots > 1 ? lobby_max_slots : room_max_players >= 1 ? room_max_players : fallback;
    return std::clamp(n, 2, 8);
}

// Adds to the snapshot's counts and name lists without clearing them, so it expects a fresh
// snapshot whose seat_count, spectator_base and spectator_capacity are already set.
void np_lobby_place_members(LobbySnapshot *s, const std::vector<LobbyMember> &members,
                            std::string (*labels)(const std::string &, const void *), const void *ctx) {
    for (const LobbyMember &mb : members) {
        const ZorvekLauncherCNetplayMember &r = mb.rec;
        const bool used = r.name[0] != 0;
        if (r.spectator) {
            // Spectators share the seat numbering, starting at spectator_base: with base 8, seat 9
            // is place 1. A place outside the capacity is dropped.
            const int place = r.seat - s->spectator_base;
            if (place < 0 || place >= s->spectator_capacity) continue;
            s->spectators[place] = r;
            s->spectator_used[place] = used;
            continue;
        }
        if (r.seat < 0 || r.seat > 7) continue;
        s->seats[r.seat] = r;
        s->seat_used[r.seat] = used;
        // Missing mods count only once the member has reported. Until then the ready flag alone
        // decides whether they are waited for.
        s->seat_needs_mods[r.seat] = used && mb.reported && mb.missing_mods > 0;
        // Empty seats and the host are stored above but cannot block the start through the lists
        // below.
        if (!used || r.is_host) continue;
        // A member lands in at most one list: being unready or lacking mods comes before missing
        // files.
        if (!r.ready || (mb.reported && mb.missing_mods > 0)) {
            if (s->waiting_count++) append(s->waiting_names, sizeof s->waiting_names, ", ");
            append(s->waiting_names, sizeof s->waiting_names, r.name);
        } else if (mb.reported && !r.is_local && mb.missing_files > 0) {
            // The local player is left out here because np_lobby_snapshot collects their missing
            // files in a separate list.
            char entry[200];
            const std::string files = labels ? labels(mb.files_needs, ctx) : mb.files_needs;
            std::snprintf(entry, sizeof entry, "%s%s (%s)", s->files_count ? ", " : "", r.name, files.c_str());
            append(s->files_names, sizeof s->files_names, entry);
            s->files_count++;
        }
    }
    // Counts only seats below seat_count, although the loop above stores members in seats up to 7.
    s->seated = 0;
    for (int i = 0; i < s->seat_count && i < 8; ++i) s->seated += s->seat_used[i] ? 1 : 0;
}

// Builds the menu rows for a host or a guest, then one message naming the first thing that blocks
// the start. Labels and message are returned untranslated.
VersusPlan np_versus_plan(const LobbySnapshot &s, const VersusFacts &f) {
    VersusPlan p{};
    auto add = [&](VersusAction a, const char *label, bool toggle = false, bool value = false) {
        // Rows are appended without a bounds check, so the array must hold the longest menu: five
        // rows for a host with the card and mod entries. Enlarge it when adding a row.
        p.rows[p.count++] = VersusRow{a, label, toggle, value};
    };
    if (s.is_host) {
        add(kVersusStart, "START MATCH");
        if (f.memcard_feature && f.can_set_guest_card)
            add(kVersusGuestCard, "GUEST MEMORY CARD", true, f.guest_cards_allowed);
        add(kVersusSettings, "ROOM SETTINGS");
        if (f.mod_provider) add(kVersusMods, "ROOM MODS");
    } else {
        if (f.memcard_feature && f.local_in_seat1_with_card)
            add(kVersusBringCard, "BRING MY MEMORY CARD", true, f.guest_brings);
        add(kVersusSettings, "ROOM INFO");
        if (f.mod_provider) add(kVersusMods, "VIEW ROOM MODS");
    }
    add(kVersusLeave, "LEAVE ROOM");
    // The first match wins, so the order is the priority: an empty room hides a missing disc, and
    // a missing disc hides an unready player.
    if (s.seated <= 1) p.message = "Waiting for another player to join.";
    else if (s.local_cannot_launch) p.message = "The game disc was not found on this machine.";
    else if (s.local_missing_count > 0) p.message = "This room's mods need files you have not selected.";
    else if (s.waiting_count > 0) p.message = "Waiting for the other player to be ready.";
    else if (s.files_count > 0) p.message = "The other player is missing files this room's mods need.";
    // A null message means nothing blocks the start, so a new blocking condition needs its own
    // message. Guests cannot start even when it is null.
    p.can_start = s.is_host && !p.message;
    return p;
}

// Fills the dialler from the last typed address, else from this machine's network, else from a
// fixed default.
NpDial np_dial_open(const char *direct_address, const char *host_ip, const char *direct_port) {
    NpDial d{};
    if (!parse_octets(direct_address, d.octet)) {
        if (!is_placeholder_address(host_ip) && parse_octets(host_ip, d.octet)) {
            d.octet[3] = 1;
        } else {
            const int fallback[4] = {192, 168, 1, 1};
            std::copy(fallback, fallback + 4, d.octet);
        }
    }
    d.port = 7777;
    // Five digits at most keep atoi within int, and the digits-only test rejects signs and spaces.
    // "70000" passes both but fails the range test below, so 7777 stays.
    if (direct_port && direct_port[0] && std::strlen(direct_port) <= 5 &&
        std::strspn(direct_port, "0123456789") == std::strlen(direct_port)) {
        const int v = std::atoi(direct_port);
        if (v >= 1 && v <= 65535) d.port = v;
    }
    // Starts on the last octet; fields 0 to 3 are the octets and 4 is the port.
    d.field = 3;
    return d;
}

void np_dial_step(NpDial *d, bool left, bool right, bool up, bool down, bool page_up, bool page_down) {
    // Adding 4 modulo 5 steps back without going negative, so left from field 0 lands on 4, the
    // port.
    if (left) d->field = (d->field + 4) % 5;
    if (right) d->field = (d->field + 1) % 5;
    const bool port = d->field == 4;
    // One step is applied per call: paging beats single steps, and down beats up when both are
    // held.
    const int delta = page_down ? (port ? -100 : -10)
                      : page_up ? (port ? 100 : 10)
                      : down    ? -1
                      : up      ? 1
                                : 0;
    if (!delta) return;
    if (!port) {
        // The mask wraps in both directions: 0 - 1 gives 255, and 250 + 10 gives 4.
        d->octet[d->field] = (d->octet[d->field] + delta) & 0xFF;
        return;
    }
    int v = d->port + delta;
    // The port jumps to the opposite end instead of carrying the remainder: 50 - 100 gives 65535,
    // and 65500 + 100 gives 1. Port 0 is thus skipped.
    if (v < 1) v = 65535;
    else if (v > 65535) v = 1;
    d->port = v;
}

// Turns a fixed-size record field into display text. The field need not be terminated, since at
// most field_size - 1 bytes are read; control characters are removed.
void np_record_text(const char *field, size_t field_size, const char *fallback, char *out, size_t size) {
    if (!out || size == 0) return;
    char clean[256];
    size_t n = 0;
    const size_t limit = std::min(field_size ? field_size - 1 : 0, sizeof clean - 1);
    for (size_t i = 0; field && i < limit && field[i]; ++i)
        if ((unsigned char)field[i] >= 0x20 && field[i] != 0x7F) clean[n++] = field[i];
    // A character cut by the field's end is dropped whole.
    size_t start = n;
    while (start > 0 && ((unsigned char)clean[start - 1] & 0xC0) == 0x80) --start;
    // Compares the bytes left after the last lead byte with the length that byte announces. For a
    // trailing E2 80 the lead wants 3 bytes but has 2, so both go.
    if (start > 0 && (unsigned char)clean[start - 1] >= 0xC0) {
        const unsigned char lead = (unsigned char)clean[start - 1];
        const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (n - (start - 1) < want) n = start - 1;
    }
    clean[n] = 0;
    size_t lead = 0;
    while (clean[lead] == ' ') ++lead;
    // A text of spaces only counts as empty and shows the translated fallback. Otherwise leading
    // spaces are kept, since clean itself is passed on.
    if (!clean[lead]) {
        std::snprintf(out, size, "%s", tr(fallback));
        return;
    }
    emoji_strip_private(clean);
    emoji_display(clean, out, size);
}

// Shortens to max_chars characters plus a dot. With 3, "abcde" becomes "abc.", but "abcd" stays
// whole because the dot would take as much room as the letter it replaces.
std::string np_cut_chars(const std::string &text, size_t max_chars) {
    size_t chars = 0, cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes are not counted, so the cut falls on the first byte of a
        // character.
        if (((unsigned char)text[i] & 0xC0) == 0x80) continue;
        if (chars == max_chars) cut = i;
        ++chars;
    }
    if (chars <= max_chars + 1) return text;
    return text.substr(0, cut) + ".";
}

// A negative latency means unknown and shows a dash; an estimate gets a leading tilde.
void np_latency_text(int ms, bool estimate, char *out, size_t size) {
    if (ms < 0) std::snprintf(out, size, "\xE2\x80\x94");
    else std::snprintf(out, size, estimate ? "~%d ms" : "%d ms", ms);
}

bool np_browser_shows_players(float width) { return width >= 880.0f; }

// Lists the rows from top to bottom; a room's row carries its index. Counting goes on past the
// capacity while writing stops, and the result is limited to the rows really written.
int np_rooms_rows(bool lan, int room_count, int *rows, int capacity) {
    int n = 0;
    auto add = [&](int v) {
        if (n < capacity) rows[n] = v;
        ++n;
    };
    add(kRoomsHost);
    for (int i = 0; i < room_count; ++i) add(i);
    if (lan) add(kRoomsJoinAddress);
    add(kRoomsHostOptions);
    add(kRoomsAllOptions);
    add(kRoomsExit);
    return std::min(n, capacity);
}
