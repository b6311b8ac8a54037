// Reading BIOS profiles.
#include "bios_profile.h"
#include "config_toml.h"
#include "config_values.h"
#include "bios_rom_search.h"
#include "psx_path_resolve.h"

#include <fmt/format.h>
#include <stdexcept>
#include <system_error>

namespace PSXZorvekV4 {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

uint32_t hex(const toml::value &t, const char *key, const char *field) {
    return parse_hex(toml_str(toml::find(t, key)), field);
}

uint32_t hex_or(const toml::value &t, const char *key, const char *field, uint32_t fallback) {
    const toml::value *v = toml_child(t, key);
    return v ? parse_hex(toml_str(*v), field) : fallback;
}

std::string last_component(const std::string &text) {
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

const toml::value *array_of_tables(const toml::value &t, const char *key) {
    const toml::value *v = toml_child(t, key);
    if (v) (void)v->as_array();
    return v;
}

void read_recompiler(const toml::value &r, const std::string &cfg, const std::string &image_text, BiosProfile &bp) {
    const toml::value *v;
    if (!toml_child(r, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", cfg));
    bp.seeds_path = host_resolve(bp.project_root, fs::path(toml_str(*toml_child(r, "seeds"))));
    bp.out_dir = host_resolve(bp.project_root, fs::path((v = toml_child(r, "out_dir")) ? toml_str(*v) : "generated"));
    if ((v = toml_child(r, "strict"))) bp.strict = toml_bool(*v);
    bp.out_stem = (v = toml_child(r, "out_stem")) ? toml_str(*v) : derive_out_stem(last_component(image_text));

    if ((v = array_of_tables(r, "bios_vectors")))
        for (const toml::value &e : v->as_array()) {
            BiosVectorTable t;
            t.ram_addr = hex(e, "ram_addr", "bios_vectors.ram_addr");
            t.index_reg = (uint32_t)toml_int(toml::find(e, "index_reg"));
            t.table_rom_addr = hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            t.table_count = (uint32_t)toml_int(toml::find(e, "table_count"));
            t.table_ram_addr = hex_or(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
            bp.bios_vectors.push_back(t);
        }
    if ((v = array_of_tables(r, "bios_aliases")))
        for (const toml::value &e : v->as_array())
            bp.bios_aliases.push_back(
                {hex(e, "ram_addr", "bios_aliases.ram_addr"), hex(e, "target_key", "bios_aliases.target_key")});

    if (const toml::value *model = toml_table(r, "address_model")) {
        if (const toml::value *mask = toml_child(*model, "normalize_mask"))
            if (parse_hex(toml_str(*mask), "address_model.normalize_mask") != 0x1FFFFFFF)
                fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", cfg));
        if ((v = array_of_tables(*model, "copy")))
            for (const toml::value &e : v->as_array()) {
                AddressModelCopy c;
                c.name = toml_str(toml::find(e, "name"));
                c.rom_lo = hex(e, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = hex(e, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = hex(e, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = hex(e, "runtime_base", "address_model.copy.runtime_base");
                const std::string key = toml_str(toml::find(e, "dispatch_key"));
                if (key != "ram" && key != "rom")
                    fail(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'",
                                     cfg, c.name, key));
                c.dispatch_ram = key == "ram";
                if (const toml::value *kb = toml_child(e, "kernel_bless")) c.kernel_bless = toml_bool(*kb);
                bp.address_copies.push_back(std::move(c));
            }
    }
    if ((v = array_of_tables(r, "install_slots")))
        for (const toml::value &e : v->as_array()) {
            InstallSlot s;
            s.ram_addr = hex(e, "ram_addr", "install_slots.ram_addr");
            s.len = hex_or(e, "len", "install_slots.len", 16);
            if (const toml::value *resume = toml_child(e, "resume")) {
                const std::string word = toml_str(*resume);
                if (word == "jalr") s.resume = 0;
                else if (word == "fallthrough") s.resume = 1;
                else if (word == "none") s.resume = 2;
                else
                    fail(fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or "
                                     "\"none\", got '{}'",
                                     cfg, s.ram_addr, word));
            }
            bp.install_slots.push_back(s);
        }
    if (const toml::value *ex = toml_table(r, "runtime_exports")) {
        bp.shell_entry_phys = hex_or(*ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
        bp.deliver_event_ret = hex_or(*ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
    }
}

}  // namespace

BiosProfile load_bios_config(const fs::path &path) {
    BiosProfile bp;
    bp.config_path = config_absolute_path(path);
    const std::string cfg = bp.config_path.string();
    std::error_code ec;
    const fs::file_status st = fs::status(bp.config_path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        fail(fmt::format("config file not found: {}", cfg));
    bp.project_root = find_project_root(bp.config_path);
    toml::value doc;
    try {
        doc = config_parse_toml_file(bp.config_path);
    } catch (const toml::syntax_error &e) {
        fail(fmt::format("TOML syntax error in {}: {}", cfg, e.what()));
    }
    if (toml_child(doc, "runtime"))
        fail(fmt::format("{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. "
                         "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
                         "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
                         "deliver_event_ret enables the kernel-call HLE tier.)",
                         cfg));
    const toml::value *program = toml_child(doc, "program");
    if (!program) program = toml_child(doc, "game");
    if (!program) fail(fmt::format("{}: missing [program] (or [game]) block", cfg));
    const toml::value &p = *program;
    bp.name = toml_str(toml::find(p, "name"));
    if (const toml::value *v = toml_child(p, "id")) bp.id = toml_str(*v);
    const toml::value *image = toml_child(p, "rom");
    if (!image) image = toml_child(p, "exe");
    if (!image) fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", cfg));
    const std::string image_text = toml_str(*image);
    bp.image_path = resolve_bios_rom(host_resolve(bp.project_root, fs::path(image_text)));
    bp.load_address = hex(p, "load_address", "program.load_address");
    bp.entry_pc = hex_or(p, "entry_pc", "program.entry_pc", bp.load_address);
    bp.text_size = hex(p, "text_size", "program.text_size");
    if (const toml::value *img = toml_table(p, "image")) {
        if (const toml::value *v = toml_child(*img, "sha256")) bp.image_sha256 = toml_str(*v);
        if (const toml::value *v = toml_child(*img, "redistributable")) bp.redistributable = toml_bool(*v);
    }
    const toml::value *rec = toml_child(doc, "recompiler");
    if (!rec) fail(fmt::format("{}: missing [recompiler] block", cfg));
    read_recompiler(*rec, cfg, image_text, bp);
    return bp;
}

}  // namespace PSXZorvekV4
