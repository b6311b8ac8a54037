// "--setup-selfcheck": the project's state as one JSON object on standard output, then exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen_host.h"

namespace codegen {

namespace {

std::string quoted(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if ((unsigned char)c < 0x20) {  // a path may hold a tab or a newline
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", (unsigned char)c);
            out += esc;
            continue;
        }
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

const char *truth(bool b) { return b ? "true" : "false"; }

}  // namespace

void host_selfcheck_exit(const CodegenHostConfig *config) {
    if (!config || !config->cmake_target || !config->cmake_target[0] || !config->exe_basename ||
        !config->exe_basename[0]) {
        std::printf("{\"error\": \"no codegen host config linked\"}\n");
        std::fflush(stdout);
        std::exit(1);
    }
    HostState &h = state();
    h.cfg = config;
    if (!discover_project_root()) {
        std::printf("{\"error\": \"project root not found\"}\n");
        std::fflush(stdout);
        std::exit(1);
    }
    const bool dispatch = game_dispatch_present();
    const bool backends = bios_backends_missing() == 0;
    const bool missing = sources_missing() != 0;
    const bool overlay = overlay_cache_configured(path_join(h.project_root, "game.toml"));
    h.tc_repair_note.clear();
    h.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&h.toolchain_bin)) h.toolchain_bin.clear();
    activate_toolchain_path();
    const bool ready = host_portable_cmake_ready();
    const std::pair<const char *, std::string> rows[] = {
        {"display_name", quoted(config->display_name && config->display_name[0] ? config->display_name : "Game")},
        {"project_root", quoted(h.project_root)},
        {"expected_bios_stem", quoted("SCPH1001")},
        {"expected_bios_id", quoted("SCPH-1001")},
        {"expected_bios_crc32", quoted("0x37157331")},
        {"game_dispatch", quoted(dispatch_relpath())},
        {"game_dispatch_present", truth(dispatch)},
        {"bios_backends_present", truth(backends)},
        {"sources_missing", truth(missing)},
        {"overlay_cache_configured", truth(overlay)},
        {"toolchain_ready", truth(ready)},
        {"toolchain_note", quoted(h.tc_repair_note)},
    };
    std::printf("{\n");
    const size_t n = sizeof rows / sizeof rows[0];
    for (size_t i = 0; i < n; i++)
        std::printf("  \"%s\": %s%s\n", rows[i].first, rows[i].second.c_str(), i + 1 < n ? "," : "");
    std::printf("}\n");
    std::fflush(stdout);
    std::exit(missing ? 2 : 0);
}

}  // namespace codegen

void psxzorvek_codegen_host_forward_if_built(const CodegenHostConfig *config, int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0) codegen::host_selfcheck_exit(config);
}
