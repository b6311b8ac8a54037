// The lobby's snapshot from the host's table, and the files the lobby's mods need: the local
// player's missing ones, their key and the readable names of a member's needs.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_choices.h"
#include "launcher_gates.h"
#include "launcher_lobby.h"
#include "launcher_netplay.h"

namespace {

// Needs a terminated dst; text that does not fit is cut.
void append(char *dst, size_t size, const char *text) {
    const size_t n = std::strlen(dst);
    if (n + 1 < size) std::snprintf(dst + n, size - n, "%s", text);
}

// Adapts lobby_files_labels to the plain function pointer that np_lobby_place_members takes. The
// context must be the LauncherModel, as np_lobby_snapshot passes it.
std::string labels_of(const std::string &needs, const void *ctx) {
    return lobby_files_labels(static_cast<const LauncherModel *>(ctx), needs.c_str());
}

// A plan entry's text fields, each ended at its last byte.
void terminate(ZorvekLauncherCNetplayLobbyMod *e) {
    // Callbacks fill these fixed-size fields, so the last byte is forced to zero before they are
    // used as C strings.
    e->package_id[sizeof e->package_id - 1] = 0;
    e->version[sizeof e->version - 1] = 0;
    e->name[sizeof e->name - 1] = 0;
    e->status[sizeof e->status - 1] = 0;
    e->feats[sizeof e->feats - 1] = 0;
}

}  // namespace

// Rebuilds the whole snapshot, so nothing carries over from the previous one. Without a model or
// table it stays at its defaults. It also updates the room size remembered in the model.
void np_lobby_snapshot(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, LobbySnapshot *s) {
    *s = LobbySnapshot{};
    if (!m || !cb) return;
    s->is_host = cb->is_host && cb->is_host(cb->user) != 0;
    const int slots = cb->lobby_max_slots ? cb->lobby_max_slots(cb->user) : 0;
    // Only a real count replaces the remembered size, so an answer of 0 or 1 keeps the last one.
    // An answer of 12 is stored as 8.
    if (slots > 1) m->np_room_max_players = std::min(slots, 8);
    s->seat_count = np_lobby_seat_count(slots, m->np_room_max_players,
                                        launcher_model_netplay_room_max_players(m, m->np_joined_lan ? 1 : 0));
    if (cb->lobby_allow_spectators && cb->lobby_allow_spectators(cb->user)) {
        s->spectator_capacity = cb->lobby_max_spectators ? std::min(cb->lobby_max_spectators(cb->user), 4) : 0;
        s->spectator_base = cb->spectator_slot ? cb->spectator_slot(cb->user, 0) : 0;
        // With capacity 0 np_lobby_place_members drops every spectator. This is used when the base
        // would overlap seat 0 or the capacity came back negative.
        if (s->spectator_base < 1 || s->spectator_capacity < 0) s->spectator_capacity = 0;
    }
    std::vector<LobbyMember> members;
    const int n = cb->member_get && cb->member_count ? cb->member_count(cb->user) : 0;
    for (int i = 0; i < n; ++i) {
        LobbyMember mb{};
        // A failed read skips that member only. Positions in the list need not match seats, since
        // placement goes by the record's seat number.
        if (!cb->member_get(cb->user, i, &mb.rec)) continue;
        mb.rec.name[sizeof mb.rec.name - 1] = 0;
        mb.rec.id[sizeof mb.rec.id - 1] = 0;
        mb.rec.country[sizeof mb.rec.country - 1] = 0;
        members.push_back(mb);
    }
    // Must come after the seat count and spectator fields are set, because placement and the
    // seated count depend on them.
    np_lobby_place_members(s, members, labels_of, m);
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, cb);
    s->local_missing_count = (int)files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        if (i) append(s->local_missing_names, sizeof s->local_missing_names, ", ");
        append(s->local_missing_names, sizeof s->local_missing_names, files[i].resource.name);
    }
    s->local_cannot_launch = !launcher_model_can_launch(m);
    // The two-console rooms' slots are empty in this system, so no room is one.
    s->link_lobby = false;
}

// Walks each lobby mod, its enabled features and their resources, and collects the required files
// this machine lacks. If the provider or a needed callback is absent, the list is empty.
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb) {
    std::vector<LobbyMissingFile> out;
    const ZorvekLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !cb || !cb->lobby_mods_count || !cb->lobby_mods_get || !p->feature_resource_count ||
        !p->feature_resource_get)
        return out;
    const int n = cb->lobby_mods_count(cb->user);
    for (int i = 0; i < n; ++i) {
        ZorvekLauncherCNetplayLobbyMod e{};
        if (!cb->lobby_mods_get(cb->user, i, &e)) continue;
        terminate(&e);
        // Only mods installed here and with a feature listed can contribute files.
        if (!e.installed || !e.feats[0]) continue;
        const std::string feats = e.feats;
        size_t pos = 0;
        // Splits the comma list. For "hd=1,voice" (10 characters) the tokens are "hd=1" and
        // "voice"; after the last one pos becomes 11, which ends the loop.
        while (pos <= feats.size()) {
            const size_t comma = std::min(feats.find(',', pos), feats.size());
            const std::string token = feats.substr(pos, comma - pos);
            pos = comma + 1;
            if (token.empty()) continue;
            // Drops a value after "=", so "hd=1" asks about feature "hd". Without "=" the whole
            // token is used.
            const std::string feature = token.substr(0, token.find('='));
            const int count = p->feature_resource_count(p->user, e.package_id, feature.c_str());
            for (int r = 0; r < count; ++r) {
                ZorvekLauncherCModResource res{};
                if (!p->feature_resource_get(p->user, e.package_id, feature.c_str(), r, &res)) continue;
                res.name[sizeof res.name - 1] = 0;
                res.id[sizeof res.id - 1] = 0;
                if (!res.required || res.present) continue;
                // Files are compared by display name, so one needed by two mods is listed once,
                // under the mod that came first.
                const bool seen = std::any_of(out.begin(), out.end(), [&](const LobbyMissingFile &f) {
                    return std::strcmp(f.resource.name, res.name) == 0;
                });
                if (!seen) out.push_back(LobbyMissingFile{e.package_id, feature, e.name, res});
            }
        }
    }
    return out;
}

// Joins package, feature and resource ids in list order, so the same files in another order give a
// different key.
std::string lobby_missing_files_key(const std::vector<LobbyMissingFile> &files) {
    std::string key;
    for (const LobbyMissingFile &f : files) key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
    return key;
}

// Growth is judged by length. From "a/b/c;" to "a/b/c;d/e/f;" returns true, while a shorter key,
// or a different one of equal length, returns false.
bool lobby_files_key_reopens(const std::string &seen, const std::string &key) {
    if (key == seen) return false;
    return key.size() > seen.size() || (seen.empty() && !key.empty());
}

// Turns "package/feature;package/feature" into a comma list of file names. Repeated names appear
// once, in the order first met.
std::string lobby_files_labels(const LauncherModel *m, const char *needs) {
    std::vector<std::string> labels;
    auto add = [&](const std::string &label) {
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    };
    const std::string text = needs ? needs : "";
    const ZorvekLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t semi = std::min(text.find(';', pos), text.size());
        const std::string token = text.substr(pos, semi - pos);
        pos = semi + 1;
        const size_t slash = token.find('/');
        // Empty tokens and tokens without a slash are skipped; the rest splits at its first slash.
        if (token.empty() || slash == std::string::npos) continue;
        const std::string package = token.substr(0, slash), feature = token.substr(slash + 1);
        bool any = false;
        // Without a usable provider the count is 0, so the feature's id is shown instead.
        const int count = p && p->feature_resource_count && p->feature_resource_get
                              ? p->feature_resource_count(p->user, package.c_str(), feature.c_str())
                              : 0;
        for (int r = 0; r < count; ++r) {
            ZorvekLauncherCModResource res{};
            // Whether the file is present is not checked: the provider describes this machine,
            // while the needs can belong to another member.
            if (!p->feature_resource_get(p->user, package.c_str(), feature.c_str(), r, &res) || !res.required)
                continue;
            res.name[sizeof res.name - 1] = 0;
            add(res.name);
            any = true;
        }
        // Falls back on the feature's id, so a need the local provider cannot name still shows up.
        if (!any) add(feature);
    }
    std::string out;
    for (size_t i = 0; i < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
    return out;
}
