#include "host_prompt.h"

#include <unistd.h>

#include <SDL3/SDL.h>

#include <cstdio>

#include "host_settings.h"
#include "psx_process.h"

namespace fs = std::filesystem;


namespace {

// SDL3's box, once the program has its window system up (never from a test or a headless run).
void sdl_message_box(HostBoxKind kind, const char *title, const char *text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_ShowSimpleMessageBox(kind == HOST_BOX_WARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION, title, text,
                             nullptr);
}

HostMessageBoxFn s_message_box = sdl_message_box;

struct DialogOutput {
    std::string last_line;
};

void keep_last_line(void *ctx, const char *text) {
    if (text && *text) static_cast<DialogOutput *>(ctx)->last_line = text;
}

// zenity: --file-filter="Label | *.a *.b"; kdialog: "*.a *.b|Label".
std::string spaced_patterns(const std::string &patterns) {
    std::string out = patterns;
    for (char &c : out)
        if (c == ';') c = ' ';
    return out;
}

int run_dialog(const std::vector<std::string> &args, fs::path &out) {
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    DialogOutput collected;
    PsxProcessOutput output = {nullptr, keep_last_line, &collected};
    PsxProcessResult result;
    char err[256];
    // The player may take as long as they like: no time limit.
    if (!psx_process_run(argv.data(), 0, &output, &result, err, sizeof err)) return -1;
    if (result.exit_code != 0) return 0;
    std::string chosen = collected.last_line;
    while (!chosen.empty() && chosen.back() == '\r') chosen.pop_back();
    std::error_code ec;
    if (chosen.empty() || !fs::is_regular_file(chosen, ec)) return 0;
    out = chosen;
    return 1;
}

int system_file_picker(const std::string &title, const std::vector<HostFileFilter> &filters, fs::path &out) {
    if (access("/usr/bin/zenity", X_OK) == 0) {
        std::vector<std::string> args = {"/usr/bin/zenity", "--file-selection", "--title=" + title};
        for (const HostFileFilter &f : filters) args.push_back("--file-filter=" + f.label + " | " + spaced_patterns(f.patterns));
        return run_dialog(args, out) == 1;
    }
    if (access("/usr/bin/kdialog", X_OK) == 0) {
        std::string filter;
        for (const HostFileFilter &f : filters) {
            if (!filter.empty()) filter += "\n";
            filter += spaced_patterns(f.patterns) + "|" + f.label;
        }
        std::vector<std::string> args = {"/usr/bin/kdialog", "--title", title, "--getopenfilename", ".", filter};
        return run_dialog(args, out) == 1;
    }
    std::fprintf(stderr, "psxzorvek: no file dialog available (install zenity or kdialog) for '%s'.\n", title.c_str());
    return 0;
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
