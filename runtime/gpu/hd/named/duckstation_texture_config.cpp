// "config.yaml": the small part of YAML packs use (top-level options and one "Aliases" block).
// Every line it cannot use is skipped with a note, so a pack author sees what was ignored.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "duckstation_texture_pack_internal.h"
#include "hd_texture_file.h"
#include "psx_utf8.h"

namespace fs = std::filesystem;

namespace duck_pack {

namespace {

// Checked against the file size first and passed again to the reader, so a file that grows in
// between is still held to the limit.
constexpr uint64_t kMaxConfigBytes = 1u << 20;
constexpr size_t kMaxLineBytes = 4096;

// Pairs a key with a pointer to the config member it sets, so top_level_option handles all integer
// options in one loop and a new one needs only a table row. Keys match exactly, case included.
struct U16Option {
    const char *key;
    uint16_t DuckTexturePackConfig::*field;
};

struct FlagOption {
    const char *key;
    uint8_t DuckTexturePackConfig::*field;
};

constexpr U16Option kU16Options[] = {
    {"MaxVRAMWriteSplits", &DuckTexturePackConfig::max_vram_write_splits},
    {"MaxVRAMWriteCoalesceWidth", &DuckTexturePackConfig::max_vram_write_coalesce_width},
    {"MaxVRAMWriteCoalesceHeight", &DuckTexturePackConfig::max_vram_write_coalesce_height},
    {"DumpTextureWidthThreshold", &DuckTexturePackConfig::dump_texture_width_threshold},
    {"DumpTextureHeightThreshold", &DuckTexturePackConfig::dump_texture_height_threshold},
    {"DumpVRAMWriteWidthThreshold", &DuckTexturePackConfig::dump_vram_write_width_threshold},
    {"DumpVRAMWriteHeightThreshold", &DuckTexturePackConfig::dump_vram_write_height_threshold},
};

constexpr FlagOption kFlagOptions[] = {
    {"DumpTexturePages", &DuckTexturePackConfig::dump_texture_pages},
    {"DumpFullTexturePages", &DuckTexturePackConfig::dump_full_texture_pages},
    {"DumpTextureForceAlphaChannel", &DuckTexturePackConfig::dump_texture_force_alpha_channel},
    {"DumpVRAMWriteForceAlphaChannel", &DuckTexturePackConfig::dump_vram_write_force_alpha_channel},
    {"DumpC16Textures", &DuckTexturePackConfig::dump_c16_textures},
    {"ReducePaletteRange", &DuckTexturePackConfig::reduce_palette_range},
    {"ConvertCopiesToWrites", &DuckTexturePackConfig::convert_copies_to_writes},
    {"ReplacementScaleLinearFilter", &DuckTexturePackConfig::replacement_scale_linear_filter},
};

// Quotes are looked at before comments: 'a #b' in quotes keeps its whole text, while a bare 8 #
// max gives 8. A # without a space before it stays part of the value. The result is a view into
// the caller's text.
std::string_view unquote(std::string_view t) {
    t = trim(t);
    if (t.size() >= 2 && (t[0] == '\'' || t[0] == '"') && t.back() == t[0]) return t.substr(1, t.size() - 2);
    const size_t comment = t.find(" #");
    if (comment != std::string_view::npos) return trim(t.substr(0, comment));
    return t;
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through as they are.
std::string lowercase(std::string_view t) {
    std::string s(t);
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The last branch takes any key that is not one of the first two, so callers must filter keys
// first. Megabytes are widened to 64 bits before the shift: 4096 << 20 is 2^32 and would wrap to 0
// in 32 bits. The clamps mean a pack can lower a limit but not lift it above the built-in ceiling.
void set_limit(DuckTexturePack *pack, std::string_view key, uint32_t value) {
    if (key == "MaxHashCacheEntries") pack->hash_cache_limit = std::min(value, kMaxHashCacheLimit);
    else if (key == "MaxHashCacheVRAMUsageMB") pack->snapshot_budget = std::min<uint64_t>((uint64_t)value << 20, kDefaultBudget);
    else pack->worker.budget = std::min<uint64_t>((uint64_t)value << 20, kDefaultBudget);
}

void top_level_option(DuckTexturePack *pack, std::string_view key, std::string_view value) {
    for (const U16Option &o : kU16Options) {
        if (key != o.key) continue;
        if (!number(value, 10, &(pack->config.*o.field))) note(pack, "invalid config.yaml integer: " + std::string(key));
        return;
    }
    for (const FlagOption &o : kFlagOptions) {
        if (key != o.key) continue;
        const std::string v = lowercase(value);
        // Any other word leaves the flag at the value it had and adds a note.
        if (v == "true" || v == "1" || v == "yes" || v == "on") pack->config.*o.field = 1;
        else if (v == "false" || v == "0" || v == "no" || v == "off") pack->config.*o.field = 0;
        else note(pack, "invalid config.yaml boolean: " + std::string(key));
        return;
    }
    if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
        uint32_t v;
        if (number(value, 10, &v)) set_limit(pack, key, v);
        else note(pack, "invalid config.yaml cache limit: " + std::string(key));
        return;
    }
    note(pack, "unsupported config.yaml option: " + std::string(key));
}

// A relative path inside the replacements folder, to an image.
bool acceptable_alias_target(const fs::path &target) {
    if (target.empty() || target.has_root_name() || target.has_root_directory() || !image_extension(target)) return false;
    // Compares whole path components: a/../b.png is refused even though it stays inside, while
    // a..b.png passes.
    return std::none_of(target.begin(), target.end(), [](const fs::path &part) { return part == ".."; });
}

void alias(DuckTexturePack *pack, std::string_view key, std::string_view target) {
    DuckTextureKey k;
    // The view is not null-terminated, so it is copied into a string before being handed over as a
    // C string.
    if (!duck_texture_parse_name(std::string(key).c_str(), &k)) return note(pack, "invalid alias key");
    if (!psx_utf8_valid(target)) return note(pack, "unsupported alias path");
    const fs::path relative{std::string(target)};
    if (!acceptable_alias_target(relative)) return note(pack, "unsupported alias path");
    const fs::path full = pack->replacements_dir / relative;
    std::error_code ec;
    if (!fs::is_regular_file(full, ec) || ec) return note(pack, "alias target missing");
    // A link, or a linked folder on the way, must not lead out of the pack.
    const fs::path folder = fs::canonical(pack->replacements_dir, ec);
    if (ec || !resolves_inside(full, folder)) return note(pack, "unsupported alias path");
    // A name that already has an entry keeps it; the alias is dropped without a note.
    if (pack->by_name.count(stem(k))) return;
    // Unlike the other failures this one throws. read_config does not catch it, so the remaining
    // lines go unread while options set earlier stay set.
    if (!add_entry(pack, k, full.string())) throw std::length_error("texture replacement entry limit (262144) exceeded");
}

// Lines split at LF, as text mode reads them.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into text, which must outlive them. A final LF adds no empty line, but blank
    // lines in between are kept.
    std::vector<std::string_view> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

bool is_block_indicator(std::string_view v) { return v == "|" || v == "|-" || v == ">" || v == ">-"; }

}  // namespace

void read_config(DuckTexturePack *pack, const fs::path &file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // A pack without a config is normal, so this returns without a note.
    if (ec || !fs::exists(status)) return;
    // A folder, pipe or device has no size to speak of: it is named for what it is.
    if (!fs::is_regular_file(status)) return note(pack, "config.yaml is not a regular file");
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxConfigBytes) return note(pack, "config.yaml exceeds 1 MiB");
    if (size == 0) return;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!hd_texture_read_file(file.string(), kMaxConfigBytes, &bytes, &why)) return note(pack, "config.yaml cannot be read");

    // The views in lines point into bytes, which must stay untouched until the loop ends.
    const std::vector<std::string_view> lines = lines_of(std::string_view((const char *)bytes.data(), bytes.size()));
    bool in_aliases = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string_view raw = lines[i];
        const std::string_view line = trim(raw);
        // Blank and comment lines are passed over before in_aliases can change, so they do not end
        // an Aliases block.
        if (line.empty() || line[0] == '#') continue;
        if (raw.size() > kMaxLineBytes) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        // Only the first colon splits, so later ones stay in the value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string_view key = unquote(line.substr(0, colon)), value = unquote(line.substr(colon + 1));
        // Any indentation counts as nested, whatever its depth. raw[0] exists because the trimmed
        // line is not empty.
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (!in_aliases) {
                note(pack, "unsupported nested config.yaml option: " + std::string(key));
                continue;
            }
            if (!is_block_indicator(value)) {
                alias(pack, key, value);
                continue;
            }
            if (i + 1 == lines.size()) {
                note(pack, "unsupported alias block");
                continue;
            }
            // Advancing i consumes the path line, so the loop does not read it again as an option,
            // even if it is refused here.
            const std::string_view next = lines[++i];
            const size_t first = next.find_first_not_of(" \t");
            // The path needs at least four leading blanks. A blank line gives npos, gets past this
            // test and is turned down in alias.
            if (first != std::string_view::npos && first <= 3) {
                note(pack, "unsupported alias block");
                continue;
            }
            // Block text is taken literally: trimmed, but with quotes and # kept, unlike a value
            // on the key's own line.
            alias(pack, key, trim(next));
            continue;
        }
        // Each unindented key opens or closes the block; text after "Aliases:" on the same line is
        // ignored.
        in_aliases = key == "Aliases";
        if (!in_aliases) top_level_option(pack, key, value);
    }
}

}  // namespace duck_pack
