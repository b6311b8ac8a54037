// game.toml loading: the file, the identity table, executable facts, discs and the reading
// order of the other tables.
#include "config_values.h"
#include "psx_path_resolve.h"
#include "game_config_tables.h"
#include "ps1_exe_parser.h"
#include "psx_log.h"

#include <fmt/format.h>
#include <stdexcept>
#include <system_error>

namespace PSXZorvekV4 {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

struct ExeFacts {
    bool known = false;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
};

ExeFacts exe_facts(const fs::path &exe) {
    ExeFacts f;
    std::string ignored;
    auto parsed = PSXZorvek::PS1ExeParser::parse_file(exe, ignored);
    if (!parsed) return f;
    const PSXZorvek::PS1ExeHeader &h = parsed->header;
    f.known = true;
    f.load_address = h.load_address();
    f.entry_pc = h.entry_pc();
    f.text_size = (h.file_size() + 4095u) & ~4095u;  // the parser bounds file_size by 8 MiB
    f.stack_base = h.reserved_word();
    return f;
}

std::vector<std::string> read_hash_list(const toml::value &game, const char *key) {
    std::vector<std::string> out;
    const toml::value *v = toml_child(game, key);
    if (!v) return out;
    const auto &items = v->as_array();
    if (items.empty()) fail(fmt::format("game.{} must not be empty", key));
    for (const toml::value &item : items) {
        std::string hash = toml_str(item);
        bool ok = hash.size() == 64;
        for (char c : hash) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!ok) fail(fmt::format("game.{} requires 64 hexadecimal characters per hash", key));
        out.push_back(config_lower(hash));
    }
    return out;
}

std::string read_identity(const toml::value &doc, const std::string &cfg, GameConfig &gc) {
    const toml::value *game = toml_child(doc, "game");
    if (!game) game = toml_child(doc, "program");
    if (!game) fail(fmt::format("{}: missing [game] (or [program]) block", cfg));
    const toml::value &g = *game;
    gc.name = toml_str(toml::find(g, "name"));
    if (const toml::value *v = toml_child(g, "id")) gc.id = toml_str(*v);
    if (const toml::value *v = toml_child(g, "region")) gc.region = toml_str(*v);
    if (const toml::value *v = toml_child(g, "players")) gc.players = (int32_t)(uint32_t)toml_int(*v);

    const toml::value *exe = toml_child(g, "exe");
    if (!exe) exe = toml_child(g, "rom");
    if (!exe) fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", cfg));
    const std::string exe_text = toml_str(*exe);
    gc.exe_path = host_resolve(gc.project_root, fs::path(exe_text));

    const toml::value *load = toml_child(g, "load_address");
    const toml::value *entry = toml_child(g, "entry_pc");
    const toml::value *text = toml_child(g, "text_size");
    const toml::value *stack = toml_child(g, "stack_base");
    ExeFacts facts;
    if (!load || !entry || !text || !stack) facts = exe_facts(gc.exe_path);

    if (load) gc.load_address = parse_hex(toml_str(*load), "game.load_address");
    else if (facts.known) gc.load_address = facts.load_address;
    else fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");

    if (entry) gc.entry_pc = parse_hex(toml_str(*entry), "game.entry_pc");
    else gc.entry_pc = facts.known ? facts.entry_pc : gc.load_address;

    if (text) gc.text_size = parse_hex(toml_str(*text), "game.text_size");
    else if (facts.known) gc.text_size = facts.text_size;
    else fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");

    if (stack) gc.stack_base = parse_hex(toml_str(*stack), "game.stack_base");
    else if (facts.known && facts.stack_base != 0) gc.stack_base = facts.stack_base;

    if (const toml::value *discs = toml_child(g, "discs")) {
        for (const toml::value &d : discs->as_array())
            gc.disc_paths.push_back(host_resolve(gc.project_root, fs::path(toml_str(d))));
    } else if (const toml::value *disc = toml_child(g, "disc")) {
        gc.disc_paths.push_back(host_resolve(gc.project_root, fs::path(toml_str(*disc))));
    }
    if (const toml::value *v = toml_child(g, "disc_serials"))
        for (const toml::value &s : v->as_array()) gc.disc_serials.push_back(toml_str(s));
    if (const toml::value *v = toml_child(g, "disc_crc")) {
        gc.disc_crc = parse_hex(toml_str(*v), "game.disc_crc");
        gc.has_disc_crc = true;
    }
    if (const toml::value *v = toml_child(g, "disc_sha1")) gc.disc_sha1 = config_lower(toml_str(*v));
    gc.required_disc_sha256 = read_hash_list(g, "required_disc_sha256");
    gc.required_disc_fps = read_hash_list(g, "required_disc_fps");
    return exe_text;
}

}  // namespace

void game_read_hex_list(const toml::value &array, const std::string &field, std::vector<uint32_t> &out) {
    for (const toml::value &e : array.as_array()) out.push_back(parse_hex(toml_str(e), field));
}

uint32_t game_required_hex(const toml::value &table, const char *key, const std::string &field) {
    return parse_hex(toml_str(toml::find(table, key)), field);
}

GameConfig load_game_config(const fs::path &path) {
    GameConfig gc;
    gc.config_path = config_absolute_path(path);
    const std::string cfg = gc.config_path.string();
    std::error_code ec;
    const fs::file_status st = fs::status(gc.config_path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        fail(fmt::format("game config not found: {}", cfg));
    gc.project_root = find_project_root(gc.config_path);

    toml::value doc;
    try {
        doc = config_parse_toml_file(gc.config_path);
    } catch (const toml::syntax_error &e) {
        fail(fmt::format("TOML syntax error in {}: {}", cfg, e.what()));
    }
    const std::string exe_text = read_identity(doc, cfg, gc);
    game_read_netplay(doc, gc);
    game_read_translation(doc, cfg, exe_text, gc);
    game_read_widescreen(doc, cfg, gc);
    gc.runtime = parse_runtime_block(doc, gc.project_root);
    gc.draw_distance_clamps = parse_draw_distance_clamps(doc, gc.config_path);
    game_refuse_quality(doc, cfg);
    gc.mod_immediate_sites = parse_mod_immediate_sites(doc, gc.config_path);
    return gc;
}

}  // namespace PSXZorvekV4

int config_load_game(const std::filesystem::path &path, PSXZorvekV4::GameConfig *out, char *err, size_t err_size) {
    try {
        *out = PSXZorvekV4::load_game_config(path);
        return 1;
    } catch (const std::exception &e) {
        return psx_fail(err, err_size, "%s", e.what());
    }
}
