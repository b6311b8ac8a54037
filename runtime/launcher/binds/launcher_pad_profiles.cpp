// PlayStation and N64 pad profiles in the per-gamepad store, and the per-frame assignment.
#include "launcher_pad_profiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_binds.h"
#include "launcher_binds_internal.h"
#include "launcher_choices.h"
#include "launcher_console_stores.h"
#include "launcher_input_sources.h"
#include "zui_psx_binds.h"

namespace {

// Size of the owner arrays. Both callers of pad_owners clamp their pad count to it first; a larger
// count would run past the array.
constexpr int kMaxPads = 8;

// "Gamepad" is what launcher_model_set_source stores for a pad without a name, so it counts as
// unnamed here.
bool named(const char *name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

bool is_pad_player(const LauncherModel *m, int p) { return m->settings.input_source[p] == LAUNCHER_INPUT_GAMEPAD; }

void set_name(LauncherModel *m, int p, const char *name) {
    std::snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", name);
}

// Another Gamepad player than p uses guid.
bool guid_taken(const LauncherModel *m, int p, const char *guid) {
    // A player cycled away from Gamepad can still hold a GUID; the source test keeps that from
    // blocking the profile.
    for (int q = 0; q < 8; q++)
        if (q != p && is_pad_player(m, q) && std::strcmp(m->settings.pad_guid[q], guid) == 0) return true;
    return false;
}

// Which player each connected pad belongs to: first the players holding its device id, then
// those whose GUID it has and who hold no connected pad yet. -1: free.
void pad_owners(const LauncherModel *m, const LauncherPadInfo *pads, int count, int owner[kMaxPads]) {
    std::fill(owner, owner + kMaxPads, -1);
    bool holds[8] = {};
    // Exact matches go first so that identical pads are not swapped. Say pads with ids 3 and 4
    // share a GUID, player 0 holds id 4 and player 1 a stale id 7: this pass gives 4 to player 0,
    // the next gives 3 to player 1. Matching by GUID alone would hand 3 to player 0.
    for (int q = 0; q < 8; q++) {
        if (!is_pad_player(m, q) || !*m->settings.pad_guid[q]) continue;
        for (int k = 0; k < count && !holds[q]; k++)
            if (owner[k] < 0 && pads[k].device_id == m->pad_device_ids[q] &&
                std::strcmp(pads[k].guid, m->settings.pad_guid[q]) == 0) {
                owner[k] = q;
                holds[q] = true;
            }
    }
    // Covers pads that came back under another device id: the GUID still matches, and a pad
    // claimed above is no longer available.
    for (int q = 0; q < 8; q++) {
        if (holds[q] || !is_pad_player(m, q) || !*m->settings.pad_guid[q]) continue;
        for (int k = 0; k < count && !holds[q]; k++)
            if (owner[k] < 0 && std::strcmp(pads[k].guid, m->settings.pad_guid[q]) == 0) {
                owner[k] = q;
                holds[q] = true;
            }
    }
}

// The connected pad of player p: its own, else one with its device id and GUID, else the first
// with its GUID; -1 when none has the GUID.
int pad_of(const LauncherModel *m, int p, const LauncherPadInfo *pads, int count, const int owner[kMaxPads]) {
    // The fallbacks ignore ownership, so two players with the same GUID and one such pad connected
    // both resolve to that pad.
    int same_device = -1, first = -1;
    for (int k = 0; k < count; k++) {
        if (std::strcmp(pads[k].guid, m->settings.pad_guid[p]) != 0) continue;
        if (owner[k] == p) return k;
        if (same_device < 0 && pads[k].device_id == m->pad_device_ids[p]) same_device = k;
        if (first < 0) first = k;
    }
    return same_device >= 0 ? same_device : first;
}

// Gives a Gamepad player without a GUID a connected pad, or else a remembered one. If neither is
// found the GUID stays empty, which callers must check.
void assign_free_pad(LauncherModel *m, int p, const LauncherPadInfo *pads, int count, int owner[kMaxPads]) {
    if (count > 0) {
        // The first pad with a GUID that is free or already this player's wins. If there is none,
        // pick stays 0 and the player gets the first pad.
        int pick = 0;
        for (int k = 0; k < count; k++)
            if (*pads[k].guid && (owner[k] < 0 || owner[k] == p)) {
                pick = k;
                break;
            }
        launcher_model_set_source(m, p, LAUNCHER_INPUT_GAMEPAD, pads[pick].device_id, pads[pick].name, pads[pick].guid);
        // Marks the pad as taken, so the next player in the caller's loop passes over it.
        if (owner[pick] < 0) owner[pick] = p;
        return;
    }
    // Nothing is connected, so the known pads of the store are tried in order, leaving out GUIDs
    // that another Gamepad player uses.
    const char *path = launcher_binds_psx_pad_path();
    char guid[40], name[64];
    for (int i = 0; zui_psx_pad_binds_known_at(path, i, guid, sizeof guid, name, sizeof name); i++) {
        if (guid_taken(m, p, guid)) continue;
        char stored[64];
        zui_psx_pad_binds_name(path, guid, stored, sizeof stored);
        if (!named(stored)) launcher_pad_default_name(guid, stored, sizeof stored);
        launcher_model_set_source(m, p, LAUNCHER_INPUT_GAMEPAD, 0, stored, guid);
        // launcher_model_set_source has just stored 0 + 1 here, which would mean device 0 is
        // present. It goes back to 0 because no device is connected.
        m->settings.pad_device[p] = 0;
        return;
    }
}

// Refreshes a player's device id and shown name. A custom name in the store wins over the one the
// connected pad reports.
void name_pad(LauncherModel *m, int p, const LauncherPadInfo *pad) {
    const char *path = launcher_binds_psx_pad_path();
    const char *guid = m->settings.pad_guid[p];
    char stored[64];
    zui_psx_pad_binds_name(path, guid, stored, sizeof stored);
    if (pad) {
        m->pad_device_ids[p] = pad->device_id;
        if (zui_psx_pad_binds_name_is_custom(path, guid)) {
            if (*stored) set_name(m, p, stored);
        } else if (named(pad->name)) {
            // Has to be compared before set_name overwrites the old name. The store is then
            // updated on a change of name and not on each frame.
            const bool changed = std::strcmp(m->pad_names[p], pad->name) != 0;
            set_name(m, p, pad->name);
            if (changed) zui_psx_pad_binds_remember(path, guid, pad->name, -1);
        }
        return;
    }
    // The pad is not connected: its id is dropped, but a name is still found from the store, then
    // from the model, then from the GUID.
    m->pad_device_ids[p] = 0;
    if (named(stored)) set_name(m, p, stored);
    else if (!named(m->pad_names[p])) launcher_pad_default_name(guid, m->pad_names[p], sizeof m->pad_names[p]);
}

// Save, rename and delete on one console's per-gamepad store.
void save_gamepad(LauncherModel *m, int player, const ZuiPadBindsSpec *spec, const char *path) {
    // Players count from 1 in save, rename and delete, while the arrays count from 0.
    if (!spec || player < 1 || player > 8) return;
    const int p = player - 1;
    const char *guid = m->settings.pad_guid[p];
    if (!is_pad_player(m, p) || !*guid) return;
    char name[64];
    if (named(m->pad_names[p])) std::snprintf(name, sizeof name, "%s", m->pad_names[p]);
    else launcher_pad_default_name(guid, name, sizeof name);
    // The custom mark is read from the store and handed back with the name, so saving does not
    // turn a reported name into a custom one or the reverse.
    zui_pad_binds_save_profile(spec, path, guid, name, zui_pad_binds_name_is_custom(spec, path, guid),
                               std::clamp(m->settings.deadzone_pct[p], 0, 100));
    set_name(m, p, name);
}

void rename_gamepad(LauncherModel *m, int player, const char *name, const ZuiPadBindsSpec *spec, const char *path) {
    if (!spec || player < 1 || player > 8 || !name || !*name) return;
    const int p = player - 1;
    // Rename needs a GUID but not a Gamepad source, so it also works for a player who has since
    // been cycled to another device.
    if (!*m->settings.pad_guid[p]) return;
    zui_pad_binds_rename(spec, path, m->settings.pad_guid[p], name);
    set_name(m, p, name);
}

void delete_gamepad(LauncherModel *m, int player, const ZuiPadBindsSpec *spec, const char *path) {
    if (!spec || player < 1 || player > 8) return;
    // A copy is needed because launcher_model_set_source below clears the player's GUID. Comparing
    // with the field itself would miss the later players that share it.
    char guid[40];
    std::snprintf(guid, sizeof guid, "%s", m->settings.pad_guid[player - 1]);
    if (!*guid) return;
    zui_pad_binds_delete(spec, path, guid);
    // All Gamepad players on the deleted GUID fall back to the keyboard, not just the one asked
    // for.
    for (int q = 0; q < 8; q++)
        if (is_pad_player(m, q) && std::strcmp(m->settings.pad_guid[q], guid) == 0)
            launcher_model_set_source(m, q, LAUNCHER_INPUT_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

}  // namespace

// Makes a readable name from the GUID's tail: "abc123" gives "Controller abc123", and
// "0123456789ab" gives "Controller", an ellipsis and "456789ab". A null or empty GUID gives plain
// "Controller".
void launcher_pad_default_name(const char *guid, char *out, size_t size) {
    const size_t n = guid ? std::strlen(guid) : 0;
    if (!n) std::snprintf(out, size, "Controller");
    else if (n < 8) std::snprintf(out, size, "Controller %s", guid);
    else std::snprintf(out, size, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m) {
    if (!lb_console_is(m, "psx")) return;
    for (int p = 0; p < 8; p++) {
        const char *guid = m->settings.pad_guid[p];
        if (!is_pad_player(m, p) || !*guid || named(m->pad_names[p])) continue;
        zui_psx_pad_binds_name(launcher_binds_psx_pad_path(), guid, m->pad_names[p], sizeof m->pad_names[p]);
        if (!named(m->pad_names[p])) launcher_pad_default_name(guid, m->pad_names[p], sizeof m->pad_names[p]);
    }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!lb_console_is(m, "psx")) return;
    // A null list counts as no pads, which still lets remembered pads be assigned.
    count = pads ? std::clamp(count, 0, kMaxPads) : 0;
    int owner[kMaxPads];
    // Ownership is settled for all players before the loop hands out pads, so an early player
    // without a GUID cannot take the pad of a later one.
    pad_owners(m, pads, count, owner);
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible; p++) {
        if (!is_pad_player(m, p)) continue;
        if (!*m->settings.pad_guid[p]) assign_free_pad(m, p, pads, count, owner);
        // Checked again because assign_free_pad may have found nothing.
        if (!*m->settings.pad_guid[p]) continue;
        const int k = pad_of(m, p, pads, count, owner);
        name_pad(m, p, k >= 0 ? &pads[k] : nullptr);
    }
}

// Brings the stored name and dead zone into the model. The index counts from 0 here, while
// reload_player_display counts from 1, hence the p + 1 at the end.
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index) {
    if (!lb_console_is(m, "psx")) return;
    const int p = std::clamp(player_index, 0, 7);
    const char *guid = m->settings.pad_guid[p];
    if (!is_pad_player(m, p) || !*guid) return;
    const char *path = launcher_binds_psx_pad_path();
    char stored[64];
    zui_psx_pad_binds_name(path, guid, stored, sizeof stored);
    if (named(stored)) set_name(m, p, stored);
    // Replaces the player's current dead zone, so an unsaved change to it is lost.
    m->settings.deadzone_pct[p] = zui_psx_pad_binds_deadzone(path, guid);
    reload_player_display(m, p + 1);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name) {
    if (lb_console_is(m, "psx")) rename_gamepad(m, player, name, &kPsxPadSpec, launcher_binds_psx_pad_path());
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player) {
    if (!lb_console_is(m, "psx")) return;
    save_gamepad(m, player, &kPsxPadSpec, launcher_binds_psx_pad_path());
    reload_player_display(m, player);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player) {
    if (lb_console_is(m, "psx")) delete_gamepad(m, player, &kPsxPadSpec, launcher_binds_psx_pad_path());
}

// Writes the profile of each Gamepad player that has a GUID, so the store matches the model before
// the game starts. Unlike the sync, it covers all eight players and not just the visible ones.
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!lb_console_is(m, "psx")) return;
    count = pads ? std::clamp(count, 0, kMaxPads) : 0;
    const char *path = launcher_binds_psx_pad_path();
    int owner[kMaxPads];
    pad_owners(m, pads, count, owner);
    for (int p = 0; p < 8; p++) {
        if (!is_pad_player(m, p)) continue;
        // Needs a connected pad: with none, a player without a GUID is skipped rather than given a
        // remembered one.
        if (!*m->settings.pad_guid[p] && count > 0) assign_free_pad(m, p, pads, count, owner);
        const char *guid = m->settings.pad_guid[p];
        if (!*guid) continue;
        const int custom = zui_psx_pad_binds_name_is_custom(path, guid);
        char name[64];
        zui_psx_pad_binds_name(path, guid, name, sizeof name);
        // Order of names: a custom one from the store, then the connected pad's, then the model's,
        // then one made from the GUID. The connected pad's name is put in further down, once
        // pad_of has found the pad.
        if (custom) {
            if (!*name) launcher_pad_default_name(guid, name, sizeof name);
        } else if (named(m->pad_names[p])) {
            std::snprintf(name, sizeof name, "%s", m->pad_names[p]);
        } else {
            launcher_pad_default_name(guid, name, sizeof name);
        }
        const int k = pad_of(m, p, pads, count, owner);
        if (!custom && k >= 0 && named(pads[k].name)) std::snprintf(name, sizeof name, "%s", pads[k].name);
        // A player whose pad is not connected keeps the device id it had.
        if (k >= 0) m->pad_device_ids[p] = pads[k].device_id;
        set_name(m, p, name);
        zui_psx_pad_binds_save_profile(path, guid, name, custom, std::clamp(m->settings.deadzone_pct[p], 0, 100));
    }
}

int launcher_binds_psx_known_count() { return zui_psx_pad_binds_known_count(launcher_binds_psx_pad_path()); }

int launcher_binds_psx_known_at(int index, char *guid, int guid_size, char *name, int name_size) {
    // A negative buffer size is passed on as 0.
    return zui_psx_pad_binds_known_at(launcher_binds_psx_pad_path(), index, guid, guid_size > 0 ? guid_size : 0, name,
                                      name_size > 0 ? name_size : 0);
}

int launcher_binds_psx_name_is_custom(const char *guid) {
    if (!guid || !*guid) return 0;
    return zui_psx_pad_binds_name_is_custom(launcher_binds_psx_pad_path(), guid);
}

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player) {
    if (!lb_console_is(m, "n64")) return;
    save_gamepad(m, player, n64_pad_spec(), launcher_binds_n64_pad_path());
    // Refreshes the bindings as a whole, where the PlayStation save reloads the one player.
    launcher_binds_refresh(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name) {
    if (lb_console_is(m, "n64")) rename_gamepad(m, player, name, n64_pad_spec(), launcher_binds_n64_pad_path());
}

void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player) {
    if (lb_console_is(m, "n64")) delete_gamepad(m, player, n64_pad_spec(), launcher_binds_n64_pad_path());
}
