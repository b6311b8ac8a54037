// The controller pages' rules without ImGui: pad texts, the source list, duplicates, grid cells,
// the automatic mapping's steps, the fast-forward rounding, rename texts, the netplay seat and
// the pak panel's columns.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_choices.h"
#include "launcher_controls.h"
#include "psx_utf8.h"

namespace {

// Works out what the controller pages show and store, and returns it as text, counts and indices
// for the drawing code. The frame loop publishes its pads through lui_connected_pads_set into the
// two statics below, and assist_pad_column_available reads them back, so it sees whatever was
// published last. The source list instead works on the pad array its caller passes in. Pad texts
// build on one another: a button label feeds the stored-code label, which feeds the shortcut rows'
// text. Players, inputs and slots are zero-based indices, while netplay seats come back one-based.
LauncherPadInfo s_pads[8];
int s_pad_count;

// True implies that m and its profile are not null, so callers may read m after it; a null model
// counts as not PlayStation.
bool is_psx(const LauncherModel *m) { return m && m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }

bool listed(const LuiSourceEntry *e, int n, const char *guid) {
    for (int k = 0; k < n; ++k)
        if (!std::strcmp(e[k].guid, guid)) return true;
    return false;
}

// The connected pad with this GUID; null none.
const LauncherPadInfo *pad_by_guid(const LauncherPadInfo *pads, int count, const char *guid) {
    // Without this, an empty GUID would match the first pad that reports no GUID itself.
    if (!guid[0]) return nullptr;
    for (int k = 0; k < count; ++k)
        if (!std::strcmp(pads[k].guid, guid)) return &pads[k];
    return nullptr;
}

// The caller checks that the entry fits the list. A null or empty name, or the generic "Gamepad",
// is shown as "Controller".
void fill(LuiSourceEntry &e, const char *guid, const char *name, int device, bool connected) {
    psx_utf8_copy(e.guid, sizeof e.guid, guid ? guid : "");
    psx_utf8_copy(e.name, sizeof e.name, !name || !name[0] || !std::strcmp(name, "Gamepad") ? "Controller" : name);
    e.device_id = device;
    e.connected = connected ? 1 : 0;
}

bool unbound_name(const char *name) { return !name[0] || !std::strcmp(name, "(unbound)"); }

}  // namespace

void lui_connected_pads_set(const LauncherPadInfo *pads, int count) {
    // Pads past the eighth are dropped and a negative count becomes 0; with 0 the copy is skipped,
    // so pads may then be null.
    s_pad_count = std::clamp(count, 0, 8);
    if (s_pad_count) std::memcpy(s_pads, pads, sizeof(LauncherPadInfo) * (size_t)s_pad_count);
}

// Hands out the static array itself, not a copy: its contents change with the next
// lui_connected_pads_set.
int lui_connected_pads(const LauncherPadInfo **pads) {
    *pads = s_pads;
    return s_pad_count;
}

const char *settings_pad_button_label(int button) {
    const char *s = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
    // SDL has no string for a button it does not know; the generic word keeps the result non-null,
    // which the strcmp and "%s" uses rely on.
    if (!s || !s[0]) return "button";
    static const char *const kShort[][2] = {{"back", "select"},      {"leftstick", "l3"},     {"rightstick", "r3"},
                                            {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto &row : kShort)
        if (!std::strcmp(s, row[0])) return row[1];
    return s;
}

// The code's range selects its kind: 0 and below unbound, 1 to 99 a single button, 100 to 999 an
// axis direction, 1000 and up a button mask.
void settings_pad_label(int code, char *out, size_t size) {
    if (!out || !size) return;
    char text[96];
    if (code <= 0) {
        std::snprintf(text, sizeof text, "(unbound)");
    } else if (code < 100) {
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code < 1000) {
        // Two codes per axis from 100 on, even for minus and odd for plus: 100 is axis 0 "-", 101
        // is axis 0 "+", and 103 gives 103 / 2 - 50 = 1, axis 1 "+".
        const char *axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code / 2 - 50));
        std::snprintf(text, sizeof text, "%s%c", axis && axis[0] ? axis : "axis", code % 2 ? '+' : '-');
    } else {
        // The bits above 1000 name the chord's buttons: 1003 leaves mask 3, buttons 0 and 1,
        // joined by " + ". Exactly 1000 has no bit set and reads as unbound.
        const unsigned mask = static_cast<unsigned>(code - 1000);
        size_t n = 0;
        text[0] = 0;
        for (int b = 0; b < 32; ++b) {
            if (!(mask & (1u << b))) continue;
            const int w = std::snprintf(text + n, sizeof text - n, "%s%s", n ? " + " : "", settings_pad_button_label(b));
            // snprintf returns the length it wanted, not what it wrote. Capping n at 95 keeps text
            // + n inside the buffer and the remaining size at least 1.
            n = std::min(sizeof text - 1, n + (size_t)std::max(w, 0));
        }
        if (!n) std::snprintf(text, sizeof text, "(unbound)");
    }
    std::snprintf(out, size, "%s", text);
}

// The order of the steps is the order of the list, and the first entry for a GUID wins. Two pads
// of the same model that share a GUID therefore appear as one entry.
int lui_source_entries(const LauncherModel *m, int player, const LauncherPadInfo *pads, int count,
                       LuiSourceEntry out[kLuiMaxSources]) {
    if (!m || player < 0 || player > 7) return 0;
    int n = 0;
    if (is_psx(m)) {
        const int known = launcher_binds_psx_known_count();
        for (int i = 0; i < known && n < kLuiMaxSources; ++i) {
            char guid[40] = {}, name[64] = {};
            if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name) || !guid[0] || listed(out, n, guid))
                continue;
            const LauncherPadInfo *pad = pad_by_guid(pads, count, guid);
            // The stored name stays when the user customised it or the pad is away; otherwise a
            // connected pad's reported name replaces it, unless that is empty or just "Gamepad".
            const char *shown = name;
            if (pad && !launcher_binds_psx_name_is_custom(guid) && pad->name[0] && std::strcmp(pad->name, "Gamepad"))
                shown = pad->name;
            fill(out[n++], guid, shown, pad ? pad->device_id : 0, pad != nullptr);
        }
        // The player's chosen pad can be neither remembered nor connected. It still gets an entry,
        // with name and device id from the model, so the current choice does not vanish from the
        // list.
        const char *own = m->settings.pad_guid[player];
        if (m->settings.input_source[player] == LAUNCHER_INPUT_GAMEPAD && own[0] && !listed(out, n, own) &&
            n < kLuiMaxSources) {
            const LauncherPadInfo *pad = pad_by_guid(pads, count, own);
            fill(out[n++], own, m->pad_names[player], pad ? pad->device_id : m->pad_device_ids[player], pad != nullptr);
        }
    }
    for (int k = 0; k < count && n < kLuiMaxSources; ++k) {
        if (listed(out, n, pads[k].guid)) continue;
        fill(out[n++], pads[k].guid, pads[k].name, pads[k].device_id, true);
    }
    return n;
}

int lui_source_taken(const LauncherModel *m, int player, const char *guid) {
    if (!m || !guid || !guid[0]) return 0;
    const int visible = launcher_model_visible_player_count(m);
    // Hidden players do not block a pad, even if their settings still hold its GUID.
    for (int p = 0; p < visible && p < 8; ++p)
        if (p != player && m->settings.input_source[p] == LAUNCHER_INPUT_GAMEPAD && !std::strcmp(m->settings.pad_guid[p], guid))
            return 1;
    return 0;
}

int lui_source_keyboard_refused(const LauncherModel *m, int player) { return is_psx(m) && player >= 5; }

int lui_netplay_seat(const LauncherModel *m) {
    const ZorvekLauncherCNetplayCallbacks *np = m ? m->np_callbacks : nullptr;
    if (!np) return 1;
    ZorvekLauncherCNetplayLaunch launch{};
    // A valid launch settles the seat before the lobby is looked at; its seat counts from 0, so
    // seat 0 returns 1.
    if (np->fill_launch && np->fill_launch(np->user, &launch) && launch.valid && launch.local_seat >= 0)
        return launch.local_seat + 1;
    if (!np->member_count || !np->member_get) return 1;
    const char *local = m->settings.player_name[0] ? m->settings.player_name : np->player_name ? np->player_name(np->user) : nullptr;
    const int n = np->member_count(np->user);
    int by_name = -1, by_name_seat = -1;
    for (int i = 0; i < n; ++i) {
        ZorvekLauncherCNetplayMember member{};
        if (!np->member_get(np->user, i, &member)) continue;
        member.name[sizeof member.name - 1] = 0;
        // The local flag beats a name match found earlier, because two members may share a name. A
        // negative seat falls back to the list position: index 2 returns 3.
        if (member.is_local) return member.seat >= 0 ? member.seat + 1 : i + 1;
        // Remembers the first member with the local name and keeps looping, since a later one may
        // carry the local flag.
        if (by_name < 0 && local && local[0] && !std::strcmp(member.name, local)) {
            by_name = i;
            by_name_seat = member.seat;
        }
    }
    if (by_name < 0) return 1;
    return by_name_seat >= 0 ? by_name_seat + 1 : by_name + 1;
}

int lui_key_duplicates(const LauncherModel *m, int player, int input, int slot, char *others, size_t size) {
    // Cleared before the checks so that each early return leaves an empty list; with size 0,
    // others is not touched and may be null.
    if (size) others[0] = 0;
    if (!m || player < 0 || player > 7 || input < 0 || input > 23) return 0;
    const char(*labels[2])[32] = {m->key_labels[player], m->key_labels_alt[player]};
    const char *name = labels[slot ? 1 : 0][input];
    if (!name[0] || !std::strcmp(name, "(unbound)")) return 0;
    int uses = 0;
    std::string list;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 24; ++i) {
            if (std::strcmp(labels[s][i], name)) continue;
            ++uses;
            // The slot's own cell counts as a use but is not listed. The other slot of the same
            // input is listed, so an input bound to one key twice names itself.
            if (i == input && s == (slot ? 1 : 0)) continue;
            if (!list.empty()) list += ", ";
            list += m->profile && i < m->profile->button_count ? m->profile->buttons[i].name : "?";
        }
    if (uses < 2) return 0;
    if (size) psx_utf8_copy(others, std::min<size_t>(size, 160), list.c_str());
    return 1;
}

void lui_key_use_counts(const LauncherModel *m, int player, uint8_t uses[2][24]) {
    std::memset(uses, 0, 2 * 24);
    if (!m || player < 0 || player > 7) return;
    const char *names[48];
    uint32_t hash[48];
    // Both tables are walked as one row of 48: 0 to 23 primary, 24 to 47 alternate.
    for (int k = 0; k < 48; ++k) {
        names[k] = k < 24 ? m->key_labels[player][k] : m->key_labels_alt[player][k - 24];
        uint32_t h = 2166136261u;  // FNV-1a: names compare as numbers first
        for (const char *c = names[k]; *c; ++c) h = (h ^ (uint8_t)*c) * 16777619u;
        // Hash 0 marks an unbound name, so the lowest bit is forced on to keep a bound name's hash
        // from being 0.
        hash[k] = unbound_name(names[k]) ? 0 : h | 1u;
    }
    for (int a = 0; a < 48; ++a) {
        if (!hash[a]) continue;
        int n = 0;
        // Equal hashes can come from different names, so strcmp confirms them. Each bound name
        // counts itself: a key at flat indices 3 and 27 gives 2 in both uses[0][3] and uses[1][3].
        for (int b = 0; b < 48; ++b) n += hash[b] == hash[a] && (a == b || !std::strcmp(names[a], names[b]));
        uses[a / 24][a % 24] = (uint8_t)n;
    }
}

int lui_grid_input(const int32_t *layout, int columns, int rows, int count, int k) {
    // Cells run row by row but the layout is stored column by column. With 3 columns and 2 rows,
    // cell 4 is row 1, column 1, and reads layout[1 + 1 * 2], entry 3.
    if (layout && columns > 0 && rows > 0 && columns * rows == count) return layout[k / columns + (k % columns) * rows];
    return k;
}

// The order of the tests matters: a running capture is waited for even after the last input. A
// connected pad must then come to rest, or a button still held from one input would be captured
// for the next.
int lui_automap_step(int next, int count, bool capturing, bool pad_mode, bool has_device, bool at_rest) {
    if (capturing) return LUI_AUTOMAP_WAIT;
    if (next >= count) return LUI_AUTOMAP_DONE;
    if (pad_mode && has_device && !at_rest) return LUI_AUTOMAP_WAIT;
    return LUI_AUTOMAP_CAPTURE;
}

int lui_fast_forward_store(double value, int min, int max, int scale) {
    if (!std::isfinite(value)) return -1;
    // The limits are in stored units, so they are divided by scale, which must be positive.
    // Clamping before the multiplication keeps a huge value from overflowing the int: with 10..80
    // and scale 10, 2.34 stores 23 and 99 stores 80.
    const double lo = (double)min / scale, hi = (double)max / scale;
    return (int)std::lround(std::clamp(value, lo, hi) * scale);
}

size_t lui_rename_clean(const char *in, char out[64]) {
    char kept[256];
    size_t n = 0;
    // The unsigned cast keeps UTF-8 bytes from 0x80 up, which a signed char would place below
    // 0x20. Null input gives an empty text and length 0.
    for (const char *s = in ? in : ""; *s && n < sizeof kept - 1; ++s)
        if (static_cast<unsigned char>(*s) >= 0x20 && *s != 0x7F) kept[n++] = *s;
    kept[n] = 0;
    psx_utf8_copy(out, 64, kept);
    return std::strlen(out);
}

void lui_pak_columns(float w, float g, int cards, int *columns, float *card_width) {
    // A row of n cards at least 300 wide needs n * 300 + (n - 1) * g. With w 940 and g 20 that is
    // 960 / 320 = 3 columns; five cards are then (940 - 40) / 3 = 300 wide, while two cards take 2
    // columns of 460.
    const int per_row = std::max(1, (int)std::floor((w + g) / (300.0f + g)));
    *columns = std::max(1, std::min(cards, per_row));
    const float cw = (w - (float)(*columns - 1) * g) / (float)*columns;
    *card_width = cw < 1.0f ? w : cw;
}

bool assist_pad_column_available(const LauncherModel *m) {
    if (!is_psx(m)) return true;
    if (m->settings.input_source[0] != LAUNCHER_INPUT_GAMEPAD) return false;
    const LauncherPadInfo *pads = nullptr;
    const int count = lui_connected_pads(&pads);
    const char *guid = m->settings.pad_guid[0];
    for (int k = 0; k < count; ++k) {
        // Device id 0 means none and is not compared; the GUID comparison below still finds the
        // pad when its id differs.
        if (m->pad_device_ids[0] && pads[k].device_id == m->pad_device_ids[0]) return true;
        if (guid[0] && pads[k].guid[0] && !std::strcmp(pads[k].guid, guid)) return true;
    }
    return false;
}

void lui_assist_pad_text(const LauncherModel *m, int code, char *out, size_t size) {
    char label[96];
    settings_pad_label(code, label, sizeof label);
    // Codes 1 to 999 are one button or axis and get the prefix: code 1 reads "select + a". Masks
    // from 1000 up already spell out their own chord.
    if (is_psx(m) && code >= 1 && code <= 999) std::snprintf(out, size, "select + %s", label);
    else std::snprintf(out, size, "%s", label);
}
