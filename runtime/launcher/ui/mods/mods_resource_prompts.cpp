// The prompts for a feature's files: one picker for one resource, its path handed to the
// provider (which checks it), and the chain that asks for each required file still unbound. A
// chain lives in the callbacks it passes on, holding the ids and the next index by value.
#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher_file_pickers.h"
#include "launcher_i18n.h"
#include "launcher_jobs.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_pickers.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }

// Exact, case-sensitive match: any other format text, an empty one included, leads to the file
// picker.
bool folder_format(const char *format) { return !std::strcmp(format, "directory") || !std::strcmp(format, "folder"); }

// The chain needs all three slots together: the count bounds its loop, the getter reads each
// record and the setter stores the pick.
bool has_resource_slots(const ZorvekLauncherCModProvider *p) {
    return p && p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path;
}

}  // namespace

// Splits at commas and drops empty pieces, so "*.bin,,*.cue" gives "*.bin" and "*.cue". Spaces are
// kept. Null or empty text gives an empty list.
std::vector<std::string> lui_resource_patterns(const char *patterns) {
    std::vector<std::string> out;
    const std::string text = patterns ? patterns : "";
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further comma, find returns npos, which min turns into the text's size; start
        // then becomes size + 1 and ends the loop.
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Drops ASCII control bytes and DEL. The unsigned cast keeps UTF-8 bytes from 0x80 up, which a
// signed char would show as negative and so lose.
std::string lui_plain_title(const char *text) {
    std::string out;
    for (const char *c = text ? text : ""; *c; ++c)
        if ((unsigned char)*c >= 0x20 && *c != 0x7F) out += *c;
    return out;
}

// done hears (null, false) for a cancelled pick, (path, false) for an import or a refused path,
// and (path, true) for an accepted one. It is not called when the setter slot is absent, since no
// picker opens.
void pick_mod_feature_resource(LauncherModel *m, const char *package, const char *feature,
                               const ZorvekLauncherCModResource &resource, LuiResourceDone done) {
    if (!m || !m->mod_provider || !m->mod_provider->feature_resource_set_path) return;
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    const bool import = resource.import_content != 0 && p->content_import;
    // The ids and the name are copied because resource may be the caller's local record, as in
    // prompt_missing_mod_resources, and would be gone by the time a later pick ends. The model is
    // held by pointer and must outlive the picker.
    auto on_done = [m, pkg = std::string(package), feat = std::string(feature), id = std::string(resource.id),
                    name = std::string(resource.name), import, done = std::move(done)](const char *path) {
        if (!path) {
            if (done) done(nullptr, false);
            return;
        }
        if (import) {
            launcher_model_import_mod_resource(m, pkg.c_str(), feat.c_str(), id.c_str(), path);
            if (done) done(path, false);
            return;
        }
        // The provider is read again from the model here, so the result goes to the one present
        // when the pick ends.
        const ZorvekLauncherCModProvider *prov = m->mod_provider;
        bool verified = false;
        if (prov && prov->feature_resource_set_path &&
            prov->feature_resource_set_path(prov->user, pkg.c_str(), feat.c_str(), id.c_str(), path)) {
            std::snprintf(m->mod_message, sizeof m->mod_message, tr("%s verified. Changes apply on PLAY."),
                          name.c_str());
            verified = true;
        } else {
            mod_note_error(m);
        }
        if (done) done(path, verified);
    };
    const std::string title = lui_plain_title(resource.name);
    if (folder_format(resource.format)) {
        ui_pick_folder(m, title.c_str(), std::move(on_done));
        return;
    }
    std::vector<std::string> patterns;
    // Only patterns that pass the check reach the picker, so the list may end up empty.
    for (std::string &piece : lui_resource_patterns(resource.file_patterns))
        if (launcher_file_pattern_safe(piece.c_str())) patterns.push_back(std::move(piece));
    const std::string description = lui_plain_title(resource.file_description);
    ui_pick_file(m, title.c_str(), std::move(patterns), description.empty() ? nullptr : description.c_str(),
                 std::move(on_done));
}

// Opens at most one picker per call. If resources 1 and 2 of three are required and unbound, the
// first call asks for 1, its verified pick calls again with start 2, and the next call starts at 3
// and finds nothing.
void prompt_missing_mod_resources(LauncherModel *m, const char *package, const char *feature, int start) {
    if (!m || !has_resource_slots(m->mod_provider)) return;
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    const int n = p->feature_resource_count(p->user, package, feature);
    for (int i = start < 0 ? 0 : start; i < n; ++i) {
        ZorvekLauncherCModResource r;
        if (!lui_mod_resource_get(p, package, feature, i, &r) || !r.required || r.path[0]) continue;
        // A path that comes back unverified matches neither branch: the chain stops and leaves the
        // message of the refusal or the import in place.
        auto next = [m, pkg = std::string(package), feat = std::string(feature), i,
                     name = std::string(r.name)](const char *path, bool verified) {
            if (verified) prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
            else if (!path)
                std::snprintf(m->mod_message, sizeof m->mod_message,
                              tr("%s not selected. Select it under Files before PLAY."), name.c_str());
        };
        pick_mod_feature_resource(m, package, feature, r, std::move(next));
        return;
    }
}
