/*
 * Turns the command line and two environment variables into one HostStartupOptions record. The
 * full parse walks the arguments once, reports bad input on stderr and goes on, so it has no
 * failure result; the environment step runs after it and can switch things on but not off. Two
 * smaller scans read the raw arguments instead of the record, because their answers are needed
 * before the parse. Several options are kept as pointers into argv or into the record's joined
 * strings, so both have to outlive the record's use.
 */
#include "host_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host_settings.h"
#include "host_prompt.h"

namespace {

// The second character is read only once the first proved to be a dash, so an empty argument stops
// at its terminator.
bool starts_with_dashes(const char *s) { return s[0] == '-' && s[1] == '-'; }

// Uses the error-code form of status(), which reports a failed lookup as a file type instead of
// throwing. Folders count as well as files.
bool entry_exists(const std::string &text) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(text, ec);
    return st.type() != std::filesystem::file_type::none && st.type() != std::filesystem::file_type::not_found;
}

// Rejoins a path the shell split at its spaces: the longest joined run of the arguments after
// argv[i] that names an existing entry; the single next argument when none does.
const char *read_path(int argc, char **argv, int *i, HostStartupOptions *opt) {
    // With "--disc /games/My Game.cue --headless" the first pass tests "/games/My", the second
    // "/games/My Game.cue". If the second exists it becomes best, and the loop stops because the
    // next argument starts with two dashes.
    std::string acc;
    std::string best;
    int best_last = -1;
    for (int k = *i + 1; k < argc; k++) {
        if (argv[k][0]) {
            if (!acc.empty()) acc += ' ';
            acc += argv[k];
        }
        // The loop goes on after a match, so a longer run that also exists replaces a shorter one.
        if (entry_exists(acc)) {
            best = acc;
            best_last = k;
        }
        // Only the argument after the current one is tested, so the first one is taken as the
        // value even when it starts with dashes. A single dash does not stop the run: in "x.cue
        // -h" the longer text is tried, and if just "x.cue" exists, "-h" is left for the parse.
        if (k + 1 >= argc || starts_with_dashes(argv[k + 1])) break;
    }
    if (best_last < 0) {
        best = argv[*i + 1];
        best_last = *i + 1;
    }
    // The record keeps a bare pointer to this string, so the entry must stay at its address while
    // later options add theirs.
    opt->joined.push_back(best);
    *i = best_last;
    return opt->joined.back().c_str();
}

// strncpy writes no terminator when the source fills the space, so the last byte is set by hand. A
// longer address is cut to size - 1 characters, and size must be at least 1.
void copy_address(char *dst, size_t size, const char *src) {
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = 0;
}

// Off when unset, empty or starting with 0, so "0" and "01" are both off while "no" is on.
bool env_on(const char *name) {
    const char *v = std::getenv(name);
    return v && *v && *v != '0';
}

// The options that take a value, for the line about one given without it.
const char *const kValueOptions[] = {"--bios",      "--game",           "--disc",       "--memcard-dir",
                                     "--debug-port", "--renderer",      "--mod-plugins", "--window-title",
                                     "--netplay-query", "--net-slot",   "--net-input-player", "--net-bind",
                                     "--net-peer",  "--net-delay",      "--net-session-id"};

bool takes_value(const char *a) {
    for (const char *name : kValueOptions)
        if (std::strcmp(a, name) == 0) return true;
    return false;
}

}  // namespace

// Accepts plain decimal digits from 0 to 65535 and gives -1 for the rest, including null, an empty
// text, a sign or a space.
int host_parse_port(const char *text) {
    if (!text || !*text) return -1;
    long value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps the number from overflowing on long input: "65536"
        // reaches 6553, then 65536, and is refused there.
        if (value > 65535) return -1;
    }
    return (int)value;
}

std::vector<std::string> host_options_mod_plugin_folders(int argc, char **argv) {
    std::vector<std::string> folders;
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--mod-plugins") == 0) folders.emplace_back(argv[++i]);
    return folders;
}

int host_options_find_audit(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) return i;
    return -1;
}

// A new option needs its line here, its branch in host_options_parse and, when it takes a value,
// its name in kValueOptions.
void host_options_print_usage(FILE *out) {
    std::fputs("usage: psxzorvek [options] [BIOS]\n"
               "  --disc IMAGE          the disc to play (.cue, .chd, .bin, .img, .iso)\n"
               "  --bios FILE           a BIOS dump to boot (also the one positional argument)\n"
               "  --game FILE           the title configuration (default: game.toml beside the program)\n"
               "  --memcard-dir DIR     folder of the memory cards card1.mcd and card2.mcd\n"
               "  --renderer NAME       software, opengl or vulkan\n"
               "  --window-title TEXT   the game window's title\n"
               "  --debug-port N        run the debug server on 127.0.0.1 port N (0..65535)\n"
               "  --headless            no window, picture or sound\n"
               "  --headless-opengl     no window; the OpenGL renderer on a hidden context\n"
               "  --hidden-window       the game window, hidden\n"
               "  --launcher            open the launcher first\n"
               "  --no-launcher         start the game without the launcher\n"
               "  --game-mode, --no-game-mode\n"
               "                        full screen without the desktop, or not\n"
               "  --launcher-disc-check is the disc this title's? (exit 0 or 1)\n"
               "  --mod-plugins DIR     load the plug-in modules (*.so) of DIR\n"
               "  --audit-mod-plugins ROOT...\n"
               "                        check that every registered plug-in is declared\n"
               "  --setup-selfcheck     the state of the SDK project as JSON\n"
               "  --netplay, --net-slot N, --net-input-player N, --net-bind ADDR, --net-peer ADDR,\n"
               "  --net-delay N, --net-session-id N, --netplay-query FILE\n"
               "                        a netplay session; --netplay-query answers an outside\n"
               "                        launcher's question into FILE.answer\n"
               "  --help                this list\n",
               out);
}

// Writes over whatever the record already holds, so values put in beforehand act as defaults. When
// an option is repeated, the last accepted value stays.
void host_options_parse(int argc, char **argv, HostStartupOptions *opt) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // False for the last argument, so a value option standing there falls through its own
        // branch to the takes_value line instead of reading past the end.
        const bool has_value = i + 1 < argc;
        auto is = [&](const char *name) { return std::strcmp(a, name) == 0; };
        if (has_value && is("--bios")) {
            opt->bios_path = read_path(argc, argv, &i, opt);
            opt->bios_given = true;
        } else if (has_value && is("--game")) {
            opt->game_config_path = read_path(argc, argv, &i, opt);
        } else if (has_value && is("--disc")) {
            opt->disc_path = read_path(argc, argv, &i, opt);
        } else if (has_value && is("--memcard-dir")) {
            opt->memcard_dir = read_path(argc, argv, &i, opt);
        } else if (has_value && is("--debug-port")) {
            const char *v = argv[++i];
            int port = host_parse_port(v);
            // A refused port leaves debug_port as it was.
            if (port < 0) std::fprintf(stderr, "psxzorvek: --debug-port %s ignored (must be 0..65535)\n", v);
            else opt->debug_port = port;
        } else if (has_value && is("--renderer")) {
            const char *v = argv[++i];
            if (std::strcmp(v, "software") == 0) opt->renderer = 0;
            else if (std::strcmp(v, "opengl") == 0) opt->renderer = 1;
            else if (std::strcmp(v, "vulkan") == 0) opt->renderer = 2;
            else std::fprintf(stderr, "psxzorvek: --renderer %s ignored (software, opengl or vulkan)\n", v);
        } else if (has_value && is("--mod-plugins")) {
            ++i;   // read before everything else (host_options_mod_plugin_folders)
        } else if (has_value && is("--window-title")) {
            opt->window_title = argv[++i];
        } else if (has_value && is("--netplay-query")) {
            opt->netplay_query_path = argv[++i];
            opt->force_launcher = true;
        } else if (is("--launcher-disc-check")) {
            opt->launcher_disc_check = true;
        } else if (is("--launcher")) {
            // The last argument replaces a value that is already set. run_startup parses before it
            // starts the worker thread, which matters because setenv must not run beside a getenv
            // in another thread.
            setenv("ZORVEK_LAUNCHER_PREGAME", "1", 1);
            opt->force_launcher = true;
        } else if (is("--no-launcher")) {
            opt->no_launcher = true;
        } else if (is("--game-mode")) {
            opt->game_mode = 1;
        } else if (is("--no-game-mode")) {
            opt->game_mode = 0;
        } else if (is("--headless-opengl")) {
            // The whole argument is compared, so this name and "--headless" cannot be mistaken for
            // each other, whichever is tested first.
            opt->headless = opt->headless_opengl = opt->no_launcher = true;
        } else if (is("--headless")) {
            opt->headless = opt->no_launcher = true;
        } else if (is("--hidden-window")) {
            opt->hidden_window = opt->no_launcher = true;
        } else if (is("--netplay")) {
            opt->netplay_enabled = true;
        } else if (has_value && is("--net-slot")) {
            opt->netplay.local_slot = std::atoi(argv[++i]);
            opt->netplay_enabled = true;
        } else if (has_value && is("--net-input-player")) {
            opt->netplay.input_player = std::atoi(argv[++i]);
            opt->netplay_enabled = true;
        } else if (has_value && is("--net-bind")) {
            copy_address(opt->netplay.bind, sizeof opt->netplay.bind, argv[++i]);
            opt->netplay_enabled = true;
        } else if (has_value && is("--net-peer")) {
            copy_address(opt->netplay.peer, sizeof opt->netplay.peer, argv[++i]);
            opt->netplay_enabled = true;
        } else if (has_value && is("--net-delay")) {
            opt->netplay.input_delay = std::atoi(argv[++i]);
            opt->netplay_enabled = true;
        } else if (has_value && is("--net-session-id")) {
            opt->netplay.session_id = (uint32_t)std::strtoul(argv[++i], nullptr, 10);
            opt->netplay_enabled = true;
        } else if (is("--help") || is("-h")) {
            opt->help = true;
        } else if (takes_value(a)) {
            // Has to come before the test for a leading dash, which would report a known option as
            // unknown.
            std::fprintf(stderr, "psxzorvek: option %s needs a value; ignored\n", a);
        } else if (a[0] == '-') {
            std::fprintf(stderr, "psxzorvek: unknown option %s ignored\n", a);
        } else if (opt->bios_given) {
            std::fprintf(stderr, "psxzorvek: ignoring unexpected positional argument after BIOS selection: %s\n", a);
        } else {
            // The first bare argument is the BIOS, taken as one word without the rejoining that
            // "--bios" gets. Later bare ones are refused above, since bios_given is then set.
            opt->bios_path = a;
            opt->bios_given = true;
        }
    }
    // Sets the flag but does not clear it, so netplay already enabled in the record before the
    // parse stays enabled.
    if (opt->netplay_enabled) opt->netplay.enabled = 1;
}

void host_options_read_env(HostStartupOptions *opt) {
    // Headless also rules out the launcher; the hidden-window variable, unlike the option, leaves
    // no_launcher alone.
    if (env_on("PSX_HEADLESS")) opt->headless = opt->no_launcher = true;
    if (env_on("PSX_HIDDEN_WINDOW")) opt->hidden_window = true;
}
