// The runtime block of game.toml: reading order, [localization] and [runtime].
#include "config_toml.h"
#include "config_values.h"
#include "psx_path_resolve.h"

#include <cstdio>
#include <fmt/format.h>
#include <stdexcept>

namespace PSXZorvekV4 {
namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

void read_localization(const toml::value &loc, RuntimeConfig &rc) {
    if (const toml::value *v = toml_child(loc, "language")) rc.language = toml_str(*v);
    if (const toml::value *v = toml_child(loc, "default")) rc.language = toml_str(*v);
    const toml::value *langs = toml_child(loc, "languages");
    if (!langs || !langs->is_array()) return;
    for (const toml::value &entry : langs->as_array()) {
        (void)entry.as_table();
        const toml::value *code = toml_child(entry, "code");
        if (!code) continue;
        RuntimeConfig::LanguageOption opt;
        opt.code = toml_str(*code);
        const toml::value *label = toml_child(entry, "label");
        opt.label = label ? toml_str(*label) : opt.code;
        if (!opt.code.empty()) rc.languages.push_back(std::move(opt));
    }
}

void read_route(const toml::value &t, const std::string &label, RuntimeConfig &rc) {
    const toml::value *arm = toml_child(t, "arm_lba");
    const toml::value *lbas = toml_child(t, "lbas");
    if (!arm || !lbas) fail(label + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm_lba = toml_int(*arm);
    if (arm_lba < 0 || arm_lba > 0x7FFFFFFF) fail(fmt::format("{} arm_lba out of range: {}", label, arm_lba));
    route.arm_lba = (uint32_t)arm_lba;
    if (!lbas->is_array() || lbas->as_array().empty() || lbas->as_array().size() > 64)
        fail(label + " lbas must contain 1..64 entries");
    for (const toml::value &e : lbas->as_array()) {
        const int64_t lba = toml_int(e);
        if (lba < 0 || lba > 0x7FFFFFFF) fail(fmt::format("{} LBA out of range: {}", label, lba));
        route.lbas.push_back((uint32_t)lba);
    }
    if (const toml::value *v = toml_child(t, "instant_max_per_frame")) {
        const int64_t n = toml_int(*v);
        if (n < 1 || n > 4096) fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", label, n));
        route.instant_max_per_frame = (uint32_t)n;
    }
    for (const RuntimeConfig::WarmCdRoute &other : rc.warm_cd_routes)
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front())
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", label, route.arm_lba, route.lbas.front()));
    rc.warm_cd_routes.push_back(std::move(route));
}

void check_persist_dir(const std::string &text) {
    const char *name = "runtime.overlay_capture_persist_dir";
    if (text.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", name));
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if ((!text.empty() && (text[0] == '/' || text[0] == '\\')) || drive)
        fail(fmt::format("{} must be project-relative", name));
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0)
            fail(fmt::format("{} must stay inside the project", name));
        start = end + 1;
    }
}

void read_region_floor(const toml::value &v, RuntimeConfig &rc) {
    const char *prefix = "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
    uint32_t floor;
    if (v.is_string()) {
        floor = parse_hex(toml_str(v), "runtime.overlay_region_floor");
    } else {
        const int64_t n = toml_int(v);
        if (n < 0 || n > 0xFFFFFFFFll) fail(fmt::format("{}{}", prefix, n));
        floor = (uint32_t)n;
    }
    const uint32_t phys = floor & 0x1FFFFFFF;
    if (phys < 0x10000 || phys > 0x7FFFFF) fail(fmt::format("{}0x{:08X}", prefix, floor));
    rc.overlay_region_floor = floor;
    rc.has_overlay_region_floor = true;
}

void read_hex_list(const toml::value &v, const char *field, std::vector<uint32_t> &out) {
    for (const toml::value &e : v.as_array()) out.push_back(parse_hex(toml_str(e), field));
}

void read_runtime(const toml::value &t, const std::filesystem::path &root, RuntimeConfig &rc) {
    const toml::value *v;
    auto flag = [&](const char *key, bool &member) {
        if (const toml::value *b = toml_child(t, key)) member = toml_bool(*b);
    };
    if ((v = toml_child(t, "language"))) rc.language = toml_str(*v);
    if ((v = toml_child(t, "debug_port"))) {
        const int64_t port = toml_int(*v);
        if (port < 0 || port > 65535) fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", port));
        rc.has_debug_port = true;
        rc.debug_port = (uint16_t)port;
    }
    if ((v = toml_child(t, "window_title"))) {
        rc.window_title = toml_str(*v);
        rc.has_window_title = true;
    }
    if ((v = toml_child(t, "controller"))) {
        const std::string c = config_lower(toml_str(*v));
        if (c != "digital" && c != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", c));
        rc.controller = c;
        rc.has_controller = true;
    }
    if ((v = toml_child(t, "memcard_dir"))) {
        rc.memcard_dir = host_resolve(root, std::filesystem::path(toml_str(*v)));
        rc.has_memcard_dir = true;
    }
    if ((v = toml_child(t, "disc_speed"))) {
        rc.disc_speed = toml_str(*v);
        rc.has_disc_speed = true;
    }
    if ((v = toml_child(t, "instant_max_per_frame"))) {
        const int64_t n = toml_int(*v);
        if (n < 1 || n > 4096) fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", n));
        rc.instant_max_per_frame = (uint32_t)n;
        rc.has_instant_max_per_frame = true;
    }
    if ((v = toml_child(t, "warm_cd_route"))) {
        (void)v->as_table();
        fputs("psxzorvek: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
        read_route(*v, "[runtime.warm_cd_route]", rc);
    }
    if ((v = toml_child(t, "warm_cd_routes"))) {
        if (!v->is_array() || v->as_array().empty() || v->as_array().size() > 16)
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        size_t index = 0;
        for (const toml::value &route : v->as_array()) {
            if (!route.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
            read_route(route, fmt::format("[[runtime.warm_cd_routes]] entry {}", index++), rc);
        }
    }
    flag("fast_boot", rc.fast_boot);
    flag("openbios", rc.openbios);
    flag("bios_hle", rc.bios_hle);
    flag("bios_hle_keep_intro", rc.bios_hle_keep_intro);
    flag("hide_hidden_mod_features", rc.hide_hidden_mod_features);
    flag("hle_scheduler", rc.hle_scheduler);
    flag("overlay_cache", rc.overlay_cache);
    flag("overlay_capture_history", rc.overlay_capture_history);
    if ((v = toml_child(t, "overlay_capture_persist_dir"))) {
        rc.overlay_capture_persist_dir = toml_str(*v);
        check_persist_dir(rc.overlay_capture_persist_dir);
    }
    if ((v = toml_child(t, "turbo_loads"))) {
        rc.turbo_loads = toml_bool(*v);
        rc.turbo_loads_set = true;
    }
    if ((v = toml_child(t, "offer_turbo_loads"))) {
        rc.offer_turbo_loads = toml_bool(*v);
        rc.offer_turbo_loads_set = true;
    }
    flag("turbo_audio_sink", rc.turbo_audio_sink);
    flag("idle_skip_store_counters", rc.idle_skip_store_counters);
    if ((v = toml_child(t, "idle_skip_store_counter_sites")))
        read_hex_list(*v, "runtime.idle_skip_store_counter_sites", rc.idle_skip_store_counter_sites);
    flag("idle_skip", rc.idle_skip);
    if ((v = toml_child(t, "overlay_autocompile_cmd"))) {
        rc.overlay_autocompile_cmd = toml_str(*v);
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    }
    if ((v = toml_child(t, "overlay_autocompile_cmd_tcc"))) {
        rc.overlay_autocompile_cmd_tcc = toml_str(*v);
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    }
    if ((v = toml_child(t, "overlay_backend"))) rc.overlay_backend = toml_str(*v);
    if ((v = toml_child(t, "overlay_region_floor"))) read_region_floor(*v, rc);
    if ((v = toml_child(t, "overlay_native_block")))
        read_hex_list(*v, "runtime.overlay_native_block", rc.overlay_native_block);
}

void read_audio(const toml::value &t, RuntimeConfig &rc) {
    if (const toml::value *v = toml_child(t, "buffer_ms")) {
        const int64_t ms = toml_int(*v);
        if (ms < 30 || ms > 500) fail(fmt::format("[audio] buffer_ms out of range (30..500): {}", ms));
        rc.audio_buffer_ms = (uint32_t)ms;
    }
    if (const toml::value *v = toml_child(t, "spu_hq")) rc.spu_hq = toml_bool(*v);
}

}  // namespace

RuntimeConfig parse_runtime_block(const toml::value &doc, const std::filesystem::path &project_root) {
    RuntimeConfig rc;
    if (const toml::value *t = toml_table(doc, "localization")) read_localization(*t, rc);
    if (const toml::value *t = toml_table(doc, "runtime")) read_runtime(*t, project_root, rc);
    runtime_read_timing(doc, rc);
    if (const toml::value *t = toml_table(doc, "video")) runtime_read_video(*t, project_root, rc);
    if (const toml::value *t = toml_table(doc, "launcher"))
        if (const toml::value *v = toml_child(*t, "quick_controls")) rc.quick_controls = toml_bool(*v);
    if (const toml::value *t = toml_table(doc, "audio")) read_audio(*t, rc);
    if (const toml::value *t = toml_table(doc, "controller")) runtime_read_controller(*t, rc);
    return rc;
}

}  // namespace PSXZorvekV4
