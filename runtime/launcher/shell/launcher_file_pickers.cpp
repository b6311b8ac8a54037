#include "launcher_file_pickers.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_dialog.h"
#include "host_prompt.h"
#include "host_settings.h"

namespace {

constexpr const char *kWrongType =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

const char *or_default(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

int pick(HostDialogKind kind, const char *title, const char *start, const char *const *patterns, int count,
         const char *description, char *out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = 0;
    if (!launcher_native_file_picker_available()) return 0;
    if (count < 0) count = 0;
    HostDialogRequest req;
    req.kind = kind;
    req.title = title;
    req.start_folder = start ? start : "";
    HostDialogFilter filter;
    for (int i = 0; patterns && i < count; ++i)
        if (launcher_file_pattern_safe(patterns[i])) filter.patterns.push_back(patterns[i]);
    if (!filter.patterns.empty()) {
        filter.label = or_default(description, filter.patterns[0].c_str());
        req.filters.push_back(filter);
    }
    std::string chosen;
    const int ran = host_dialog_run(req, &chosen);
    if (ran != 1) return ran;
    if (chosen.size() >= size) {
        std::fprintf(stderr, "[launcher] chosen path is too long\n");
        return 0;
    }
    if (kind == HOST_DIALOG_OPEN && count > 0 && patterns &&
        !launcher_file_matches_patterns(chosen.c_str(), patterns, count)) {
        launcher_warning(or_default(title, "Select file"), kWrongType);
        return 0;
    }
    std::memcpy(out, chosen.c_str(), chosen.size() + 1);
    return 1;
}

int plain(int r) { return r == 1 ? 1 : 0; }

}  // namespace

extern "C" {

// A mod manifest may name patterns.
int launcher_file_pattern_safe(const char *p) {
    if (!p || !p[0]) return 0;
    for (; *p; ++p)
        if (*p != '*' && *p != '.' && !std::isalnum((unsigned char)*p)) return 0;
    return 1;
}

int launcher_native_file_picker_available(void) {
    if (host_settings().headless) return 0;
    const char *x = std::getenv("DISPLAY"), *wl = std::getenv("WAYLAND_DISPLAY");
    if (!(x && x[0]) && !(wl && wl[0])) return 0;
    return !host_dialog_tool().empty();
}

int launcher_file_matches_patterns(const char *path, const char *const *patterns, int count) {
    if (!path) return 0;
    const char *slash = std::strrchr(path, '/'), *back = std::strrchr(path, '\\');
    const char *name = slash > back ? slash + 1 : back ? back + 1 : path;
    const char *ext = std::strrchr(name, '.');
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || p[0] != '*') continue;
        if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*")) return 1;
        if (p[1] == '.' && p[2] && ext && !strcasecmp(p + 1, ext)) return 1;
    }
    return 0;
}

int launcher_pick_rom(char *out, size_t size) {
    return plain(pick(HOST_DIALOG_OPEN, "Select game file", nullptr, nullptr, 0, nullptr, out, size));
}

int launcher_try_pick_folder_in(const char *title, const char *start_folder, char *out, size_t size) {
    return pick(HOST_DIALOG_FOLDER, or_default(title, "Select folder"), start_folder, nullptr, 0, nullptr, out, size);
}

// Kept for the launcher pages' file and folder buttons.
int launcher_try_pick_folder(const char *title, char *out, size_t size) {
    return launcher_try_pick_folder_in(title, nullptr, out, size);
}

// Kept for the launcher pages' file and folder buttons.
int launcher_pick_folder(const char *title, char *out, size_t size) {
    return plain(launcher_try_pick_folder(title, out, size));
}

// Kept for the launcher pages' file and folder buttons.
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *out, size_t size) {
    return pick(HOST_DIALOG_OPEN, or_default(title, "Select file"), nullptr, patterns, count, description, out, size);
}

// Kept for the launcher pages' file and folder buttons.
int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                       size_t size) {
    return plain(launcher_try_pick_file(title, patterns, count, description, out, size));
}

// Kept for the launcher pages' file and folder buttons.
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                                char *out, size_t size) {
    return pick(HOST_DIALOG_SAVE, or_default(title, "Save file"), nullptr, patterns, count, description, out, size);
}

// Kept for the launcher pages' file and folder buttons.
int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                            char *out, size_t size) {
    return plain(launcher_try_pick_save_file(title, patterns, count, description, out, size));
}

int launcher_file_picker_selftest(void) {
    const char *v = std::getenv("ZORVEK_UI_PICKER_SELFTEST");
    if (!v || !v[0] || !std::strcmp(v, "0") || !std::strcmp(v, "false")) return 0;
    const int available = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", available);
    char path[1024];
    const int r = launcher_pick_rom(path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", r, r ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", available ? "no" : "yes");
    std::fflush(stdout);
    return 1;
}

}  // extern "C"
