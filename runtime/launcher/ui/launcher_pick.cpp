// The pick dispatcher and the model's request builders.
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "launcher_file_pickers.h"
#include "launcher_game_file.h"
#include "launcher_bios.h"
#include "launcher_pickers.h"

namespace {

// Every desktop dialog writes its path here and on_done receives a pointer into it, so a
// completion must copy what it wants to keep before the next pick overwrites it.
char g_pick_buf[512];
// Only reported, never consulted by ui_pick, which tries the desktop dialog again on the next
// request.
bool g_native_picker_failed = false;

const char *or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

// stat follows symbolic links, so a link to a file counts, while a folder or a missing path does
// not.
bool is_regular_file(const char *path) {
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Copies the strings because the built-in browser may use the request long after the caller's
// arrays are gone. A null list gives an empty result, and null items are skipped.
std::vector<std::string> copied_patterns(const char *const *patterns, int count) {
    std::vector<std::string> out;
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) out.emplace_back(patterns[i]);
    return out;
}

}  // namespace

bool ui_pick_native_failed(void) { return g_native_picker_failed; }

void ui_pick(LauncherModel *m, PickRequest request) {
    if (!launcher_native_file_picker_available()) {
        open_builtin_picker(m, std::move(request));
        return;
    }
    std::vector<const char *> patterns;
    // These pointers borrow from request.patterns, so request must not be moved or changed until
    // the dialog call has returned.
    for (const std::string &p : request.patterns) patterns.push_back(p.c_str());
    const int count = (int)patterns.size();
    const char *title = or_null(request.title), *description = or_null(request.description);
    int r = -1;
    switch (request.kind) {
    case PickKind::OpenFile:
        r = launcher_try_pick_file(title, patterns.data(), count, description, g_pick_buf, sizeof g_pick_buf);
        break;
    case PickKind::SaveFile:
        r = launcher_try_pick_save_file(title, patterns.data(), count, description, g_pick_buf, sizeof g_pick_buf);
        break;
    case PickKind::Folder:
        // Only the folder dialog is given start_path; the two file dialogs above have no argument
        // for it.
        r = launcher_try_pick_folder_in(title, or_null(request.start_path), g_pick_buf, sizeof g_pick_buf);
        break;
    }
    // 1 is a chosen path and 0 a cancel, and both end the pick here. Any other value, including
    // the initial -1, means no dialog answered, so the same request goes on to the built-in
    // browser with on_done still uncalled.
    if (r == 1 || r == 0) {
        if (request.on_done) request.on_done(r == 1 ? g_pick_buf : nullptr);
        return;
    }
    g_native_picker_failed = true;
    open_builtin_picker(m, std::move(request));
}

void ui_pick_file(LauncherModel *m, const char *title, std::vector<std::string> patterns, const char *description,
                  PickDone on_done) {
    PickRequest r;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.description = description ? description : "";
    r.on_done = std::move(on_done);
    ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel *m, const char *title, PickDone on_done) {
    PickRequest r;
    r.kind = PickKind::Folder;
    r.title = title ? title : "";
    r.on_done = std::move(on_done);
    ui_pick(m, std::move(r));
}

void request_bios_picker(LauncherModel *m, const char *title, bool inline_view) {
    PickRequest r;
    r.title = title && title[0] ? title : "Select BIOS file";
    // The host's patterns count only when both the list and a positive count are given; otherwise
    // the .bin and .rom defaults apply.
    if (m && m->host.bios_patterns && m->host.bios_pattern_count > 0) {
        r.patterns = copied_patterns(m->host.bios_patterns, m->host.bios_pattern_count);
        r.description = m->host.bios_picker_label ? m->host.bios_picker_label : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.description = "BIOS image (.bin .rom)";
    }
    if (m && m->settings.bios_path[0]) r.start_path = m->settings.bios_path;
    r.inline_view = inline_view;
    // Holds the bare model pointer and may run in a later frame, so the model must outlive the
    // pick.
    r.on_done = [m](const char *path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}

PickRequest rom_pick_request(LauncherModel *m, const char *title, const char *const *patterns, int pattern_count,
                             const char *description, bool inline_view) {
    // Returned without on_done, which the caller has to add before passing the request to ui_pick.
    PickRequest r;
    r.title = title && title[0] ? title : "Select game file";
    if (pattern_count > 0) r.patterns = copied_patterns(patterns, pattern_count);
    if (description) r.description = description;
    const char *hint = std::getenv("ZORVEK_DISC_HINT");
    // The browser starts at the model's current game file if it still exists, then at the file
    // named by ZORVEK_DISC_HINT. With neither, start_path stays empty.
    if (m && is_regular_file(m->rom_path)) r.start_path = m->rom_path;
    else if (is_regular_file(hint)) r.start_path = hint;
    r.inline_view = inline_view;
    return r;
}

void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int pattern_count,
                        const char *description, bool inline_view) {
    PickRequest r = rom_pick_request(m, title, patterns, pattern_count, description, inline_view);
    r.on_done = [m](const char *path) {
        if (path) launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(r));
}

void request_disc_slot_picker(LauncherModel *m, int slot, const char *title, const char *const *patterns,
                              int pattern_count, const char *description, bool inline_view) {
    PickRequest r = rom_pick_request(m, title, patterns, pattern_count, description, inline_view);
    // slot is captured by value because this function may have returned long before the completion
    // runs.
    r.on_done = [m, slot](const char *path) {
        if (path) launcher_model_set_disc_path(m, slot, path);
    };
    ui_pick(m, std::move(r));
}
