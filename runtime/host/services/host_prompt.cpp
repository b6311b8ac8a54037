#include "host_prompt.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "host_dialog.h"
#include "host_settings.h"

namespace fs = std::filesystem;


namespace {

// SDL3's box, once the program has its window system up (never from a test or a headless run).
void sdl_message_box(HostBoxKind kind, const char *title, const char *text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_ShowSimpleMessageBox(kind == HOST_BOX_WARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION, title, text,
                             nullptr);
}

HostMessageBoxFn s_message_box = sdl_message_box;

// "*.cue;*.bin" as {"*.cue", "*.bin"}.
std::vector<std::string> split_patterns(const std::string &patterns) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= patterns.size()) {
        const size_t semi = std::min(patterns.find(';', from), patterns.size());
        if (semi > from) out.push_back(patterns.substr(from, semi - from));
        from = semi + 1;
    }
    return out;
}

int system_file_picker(const std::string &title, const std::vector<HostFileFilter> &filters, fs::path &out) {
    HostDialogRequest req;
    req.title = title;
    for (const HostFileFilter &f : filters) req.filters.push_back({f.label, split_patterns(f.patterns)});
    std::string chosen;
    const int r = host_dialog_run(req, &chosen);
    if (r < 0) {
        std::fprintf(stderr, "psxzorvek: no file dialog available (install zenity or kdialog) for '%s'.\n", title.c_str());
        return 0;
    }
    std::error_code ec;
    if (r == 0 || !fs::is_regular_file(chosen, ec)) return 0;
    out = chosen;
    return 1;
}

HostFilePickerFn s_file_picker = system_file_picker;

void show_box(HostBoxKind kind, const std::string &title, const std::string &text) {
    const HostSettings &set = host_settings();
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (set.headless || set.hidden_window || !s_message_box) return;
    s_message_box(kind, title.c_str(), text.c_str());
}

}  // namespace

void host_prompt_set_message_box(HostMessageBoxFn fn) { s_message_box = fn ? fn : sdl_message_box; }

void host_prompt_set_file_picker(HostFilePickerFn fn) { s_file_picker = fn ? fn : system_file_picker; }

int pick_runtime_file(const std::string &title, const std::vector<HostFileFilter> &filters, fs::path &out,
                      const char *option) {
    if (host_settings().hidden_window || host_settings().headless) {
        std::fprintf(stderr,
                     "psxzorvek: headless \u2014 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   "
                     "(or set it in game.toml).\n",
                     title.c_str(), option ? option : "");
        std::fflush(stderr);
        return 0;
    }
    fs::path chosen;
    if (!s_file_picker(title, filters, chosen) || chosen.empty()) return 0;
    out = chosen;
    return 1;
}

void launcher_warning(const std::string &title, const std::string &text) { show_box(HOST_BOX_WARNING, title, text); }

void launcher_information(const std::string &title, const std::string &text) {
    show_box(HOST_BOX_INFORMATION, title, text);
}
