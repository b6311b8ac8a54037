// game.toml translation tables: [recompiler] and its patches, code-generation lists,
// [data_shards], [load_accel.vsync_query], [video] offer_vulkan and the [quality] refusal.
#include "config_values.h"
#include "psx_path_resolve.h"
#include "game_config_tables.h"

#include <fmt/format.h>
#include <set>
#include <stdexcept>

namespace PSXZorvekV4 {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

// Last path component of the text as written; empty when it ends in a separator.
std::string last_component(const std::string &text) {
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

void read_patches(const toml::value &patch_list, const std::string &cfg, GameConfig &gc) {
    std::set<std::string> ids;
    std::set<uint32_t> physical;
    for (const toml::value &p : patch_list.as_array()) {
        RecompilerPatch patch;
        patch.id = toml_str(toml::find(p, "id"));
        patch.address = parse_hex(toml_str(toml::find(p, "address")), "recompiler.patch.address");
        patch.expected = parse_hex(toml_str(toml::find(p, "expected")), "recompiler.patch.expected");
        patch.replacement = parse_hex(toml_str(toml::find(p, "replacement")), "recompiler.patch.replacement");
        if (const toml::value *note = toml_child(p, "note")) patch.note = toml_str(*note);
        if (patch.id.empty()) fail("recompiler.patch.id must not be empty");
        if (patch.address & 3)
            fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", cfg, patch.id,
                             patch.address));
        if (!ids.insert(patch.id).second) fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", cfg, patch.id));
        const uint32_t phys = patch.address & 0x1FFFFFFF;
        if (!physical.insert(phys).second)
            fail(fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one "
                             "site)",
                             cfg, phys));
        gc.patches.push_back(std::move(patch));
    }
}

void read_vsync_query(const toml::value &q, const std::string &cfg, GameConfig &gc) {
    const char *keys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr", "timer1_cache_addr"};
    int present = 0;
    for (const char *k : keys) present += toml_child(q, k) != nullptr;
    if (present == 0) return;
    if (present != 5)
        fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                         "timer1_cache_addr must be set together",
                         cfg));
    uint32_t *members[] = {&gc.vsync_query_func, &gc.vsync_query_counter_addr, &gc.vsync_query_gpustat_ptr_addr,
                           &gc.vsync_query_timer1_ptr_addr, &gc.vsync_query_timer1_cache_addr};
    for (int i = 0; i < 5; i++)
        *members[i] = parse_hex(toml_str(*toml_child(q, keys[i])), std::string("load_accel.vsync_query.") + keys[i]);
    if (const toml::value *v = toml_child(q, "event_horizon_sites"))
        game_read_hex_list(*v, "load_accel.vsync_query.event_horizon_sites", gc.vsync_query_event_horizon_sites);
    if (const toml::value *v = toml_child(q, "event_horizon_extra_sites"))
        game_read_hex_list(*v, "load_accel.vsync_query.event_horizon_extra_sites",
                           gc.vsync_query_event_horizon_extra_sites);
    if (const toml::value *v = toml_child(q, "event_horizon_any")) gc.vsync_query_event_horizon_any = toml_bool(*v);
}

}  // namespace

void game_read_translation(const toml::value &doc, const std::string &cfg, const std::string &exe_text,
                           GameConfig &gc) {
    const toml::value *rec = toml_child(doc, "recompiler");
    if (!rec) fail(fmt::format("{}: missing [recompiler] block", cfg));
    const toml::value &r = *rec;
    const toml::value *seeds = toml_child(r, "seeds");
    if (!seeds) fail(fmt::format("{}: [recompiler] missing 'seeds' field", cfg));
    const fs::path &root = gc.project_root;
    gc.seeds_path = host_resolve(root, fs::path(toml_str(*seeds)));
    const toml::value *v;
    if ((v = toml_child(r, "bios_thunks"))) gc.bios_thunks_path = host_resolve(root, fs::path(toml_str(*v)));
    if ((v = toml_child(r, "bios_config"))) gc.bios_config_path = host_resolve(root, fs::path(toml_str(*v)));
    gc.out_dir = host_resolve(root, fs::path((v = toml_child(r, "out_dir")) ? toml_str(*v) : "generated"));
    if ((v = toml_child(r, "strict"))) gc.strict = toml_bool(*v);
    if ((v = toml_child(r, "discovery"))) gc.discovery = toml_str(*v);
    if (gc.discovery != "whole-image" && gc.discovery != "reachable")
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", cfg));
    gc.out_stem = (v = toml_child(r, "out_stem")) ? toml_str(*v) : derive_out_stem(last_component(exe_text));
    if ((v = toml_child(r, "patch"))) read_patches(*v, cfg, gc);

    if (const toml::value *video = toml_table(doc, "video"))
        if ((v = toml_child(*video, "offer_vulkan"))) gc.offer_vulkan = toml_bool(*v);
    if (const toml::value *shards = toml_table(doc, "data_shards"))
        if ((v = toml_child(*shards, "funcs"))) game_read_hex_list(*v, "data_shards.funcs", gc.data_shard_funcs);
    if ((v = toml_child(r, "mod_instruction_sites"))) {
        game_read_hex_list(*v, "recompiler.mod_instruction_sites", gc.mod_instruction_sites);
        for (uint32_t site : gc.mod_instruction_sites)
            if (site > 0xBFFFFFFF || (site & 0x1F800003)) fail("mod instruction site must be aligned main RAM");
    }
    if ((v = toml_child(r, "mod_function_entry_funcs")))
        game_read_hex_list(*v, "recompiler.mod_function_entry_funcs", gc.mod_function_entry_funcs);
    if ((v = toml_child(r, "hot_funcs"))) game_read_hex_list(*v, "recompiler.hot_funcs", gc.hot_funcs);
    if ((v = toml_child(r, "load_charge_batch"))) gc.load_charge_batch = toml_bool(*v);
    if ((v = toml_child(r, "load_charge_batch_funcs")))
        game_read_hex_list(*v, "recompiler.load_charge_batch_funcs", gc.load_charge_batch_funcs);
    if (gc.load_charge_batch && gc.load_charge_batch_funcs.empty()) gc.load_charge_batch_funcs = gc.hot_funcs;

    if (const toml::value *accel = toml_table(doc, "load_accel"))
        if (const toml::value *q = toml_child(*accel, "vsync_query"))
            if (q->is_table()) read_vsync_query(*q, cfg, gc);
}

void game_refuse_quality(const toml::value &doc, const std::string &cfg) {
    if (toml_child(doc, "quality"))
        fail(fmt::format("{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the "
                         "title's [video] keys are its only look, and players adjust it through the built-in CRT "
                         "Filter and Image Filtering mods, docs/config_schema.md)",
                         cfg));
}

}  // namespace PSXZorvekV4
