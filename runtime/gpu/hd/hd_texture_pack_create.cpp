// Upload-hash packs on disk: the key texts of file names and "Hashes.ini" lines, finding the
// replacement directory, creation, identity, lookup and the two hashes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string_view>

#include "crc32.h"
#include "hd_texture_file.h"
#include "hd_texture_pack_internal.h"
#include "psx_env.h"
#include "psx_log.h"
#include "psx_utf8.h"

// Turns a folder of PNGs named by two hex numbers into a pack object and answers key questions
// about it. Creation picks the replacement folder, reads optional names, lists the PNGs, then
// fills one entry per key, joining the upload hash in the high 32 bits with the palette in the low
// 32. File names and ini lines go through the same key parser, so both sides agree on what a key
// is. Lookups read the finished maps and hand out pointers into them. The two hash functions at
// the end compute from VRAM words the numbers that such keys hold.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the upload hash reads words as their little-endian bytes");

namespace fs = std::filesystem;
using namespace hd_pack;

namespace {

constexpr uint64_t kMaxHashesIni = 16u << 20;
constexpr size_t kMaxNumericPngs = 262144;

int fail(char *error, size_t error_size, const char *text) {
    if (error && error_size) std::snprintf(error, error_size, "%s", text);
    return 0;
}

// Eight digits is the most that fits 32 bits, so the shift never loses a digit. "1F" goes 1, then
// 1 * 16 + 15 = 31. *out is written only on success.
bool parse_hex(std::string_view t, uint32_t *out) {
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | (uint32_t)d;
    }
    *out = v;
    return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

std::string lowercase(std::string s) {
    for (char &c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// "HASH-PALETTE": 1 to 8 hex digits, one "-", then 1 to 8 hex digits or "index" in any case.
bool parse_key_text(std::string_view t, uint64_t *key) {
    // Exactly one dash is accepted. Leading zeros and letter case vanish in the number, so "A-1"
    // and "0000000a-01" give the same key, and a palette written "ffffffff" gives the same key as
    // "index".
    const size_t dash = t.find('-');
    if (dash == std::string_view::npos || t.find('-', dash + 1) != std::string_view::npos) return false;
    uint32_t hash, palette;
    if (!parse_hex(t.substr(0, dash), &hash)) return false;
    const std::string_view tail = t.substr(dash + 1);
    if (equals_ignoring_case(tail, "index")) palette = kPaletteIndex;
    else if (!parse_hex(tail, &palette)) return false;
    *key = key_of(hash, palette);
    return true;
}

// The extension may be in any case, but the whole stem must be a key: "12ab-index.PNG" passes,
// "12ab-index.old.png" fails because its stem still holds ".old".
bool parse_png_filename(const std::string &name, uint64_t *key) {
    const fs::path p(name);
    return lowercase(p.extension().string()) == ".png" && parse_key_text(p.stem().string(), key);
}

std::string_view trim(std::string_view t) {
    static const char *const space = " \t\n\v\f\r";
    // Text made only of whitespace has no first character to keep and gives an empty view. The
    // result points into the caller's text and must not outlive it.
    const size_t a = t.find_first_not_of(space);
    if (a == std::string_view::npos) return {};
    return t.substr(a, t.find_last_not_of(space) - a + 1);
}

// Key -> name. A file that cannot be read, or one over 16 MiB, gives no names.
std::unordered_map<uint64_t, std::string> parse_hashes_ini(const fs::path &path) {
    std::unordered_map<uint64_t, std::string> table;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!hd_texture_read_file(path.string(), kMaxHashesIni, &bytes, &why)) {
        std::error_code ec;
        // A missing file is normal, since names are optional, so it stays quiet. Only a file that
        // exists and is over the limit gets a log line.
        if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > kMaxHashesIni)
            psx_log_line(stderr, "psxzorvek", "texture pack: %s; its names are not read", why.c_str());
        return table;
    }
    const std::string_view text((const char *)bytes.data(), bytes.size());
    // The last line may lack a newline: end then becomes the text size, pos goes one past it and
    // the loop stops.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        // Blank lines, "#" comments and "[section]" headers are skipped. Sections have no effect
        // on the keys below them.
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        // The split is at the first "=", so a name may itself contain "=".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        uint64_t key;
        const std::string_view value = trim(line.substr(eq + 1));
        if (!parse_key_text(trim(line.substr(0, eq)), &key) || value.empty()) continue;
        // A key given twice keeps the value of its later line.
        table[key] = std::string(value);
    }
    return table;
}

bool names_regular_file(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool names_directory(const fs::path &p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The first numeric PNG of the folder, in directory order (a listing error finds none).
bool holds_numeric_png(const fs::path &dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        uint64_t key;
        if (parse_png_filename(it->path().filename().string(), &key) && names_regular_file(it->path())) return true;
    }
    return false;
}

enum ListResult { LIST_OK, LIST_FAILED, LIST_TOO_MANY };

// Numeric PNG file names of the folder (not its subfolders), at most kMaxNumericPngs.
ListResult list_numeric_pngs(const fs::path &dir, std::vector<std::string> *names) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return LIST_FAILED;
    for (; it != end; it.increment(ec)) {
        if (ec) return LIST_FAILED;
        std::string name = it->path().filename().string();
        uint64_t key;
        if (!parse_png_filename(name, &key) || !names_regular_file(it->path())) continue;
        // Tested before adding, so exactly 262144 files pass and the next one fails.
        if (names->size() == kMaxNumericPngs) return LIST_TOO_MANY;
        names->push_back(std::move(name));
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the test inside it runs. The error is therefore checked once more here.
    return ec ? LIST_FAILED : LIST_OK;
}

// A fingerprint of the key set alone: names, paths and image contents do not change it. The keys
// are sorted first because the map's order is unspecified, and equal sets must give equal numbers.
uint32_t compute_identity(const HdTexturePack &pack) {
    std::vector<uint64_t> keys;
    keys.reserve(pack.entries.size());
    for (const auto &e : pack.entries) keys.push_back(e.first);
    std::sort(keys.begin(), keys.end());
    uint32_t h = 0x811C9DC5u;
    for (uint64_t k : keys)
        for (int i = 0; i < 8; i++) h = (h ^ (uint8_t)(k >> (8 * i))) * 0x01000193u;
    // Zero is what hd_texture_pack_identity returns for a null pack, so a real pack never has it.
    return h ? h : 1;
}

// Builds the pack in a unique_ptr and releases it to the caller as the last step, so every earlier
// return or exception frees it and leaves *out_pack null.
int create(const char *root_arg, HdTexturePack **out_pack, char *error, size_t error_size) {
    std::string root = root_arg ? root_arg : "";
    // The argument wins; the environment variable is read only when the argument is null or empty.
    if (root.empty()) root = psx_env_text("PSXZORVEK_HD_TEXTURE_ROOT", "");
    if (root.empty()) return fail(error, error_size, "HD asset root is unset (PSXZORVEK_HD_TEXTURE_ROOT)");
    if (!psx_utf8_valid(root)) return fail(error, error_size, "HD asset root is not valid UTF-8");
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(root), ec);
    if (ec || !names_directory(abs)) return fail(error, error_size, "HD asset root is not a directory");
    const fs::path root_path = abs.lexically_normal();

    fs::path replacement_dir, hashes_ini;
    // Two layouts are accepted. Either the root holds the PNGs itself, or it holds Hashes.ini
    // beside one folder whose name ends in "-texture-replacements".
    if (holds_numeric_png(root_path)) {
        replacement_dir = root_path;
        hashes_ini = root_path / "Hashes.ini";
        // If this path does not exist either, parse_hashes_ini returns an empty table and the
        // entries simply have empty names.
        if (!names_regular_file(hashes_ini)) hashes_ini = root_path.parent_path() / "Hashes.ini";
    } else {
        hashes_ini = root_path / "Hashes.ini";
        // In this layout Hashes.ini is required, as it is what marks the folder as a pack root.
        if (!names_regular_file(hashes_ini)) return fail(error, error_size, "no numeric PNGs or Hashes.ini + replacement directory found");
        std::vector<fs::path> found;
        for (fs::directory_iterator it(root_path, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = lowercase(it->path().filename().string());
            const std::string_view tail = "-texture-replacements";
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
                names_directory(it->path()))
                found.push_back(it->path());
        }
        // With two or more matching folders there is no rule for choosing one, so creation fails
        // instead of guessing.
        if (found.size() != 1)
            return fail(error, error_size, "pack root must contain exactly one *-texture-replacements directory");
        replacement_dir = found[0].lexically_normal();
    }

    std::unique_ptr<HdTexturePack> pack(new HdTexturePack());
    pack->root = root_path.string();
    pack->replacement_dir = replacement_dir.string();
    const std::unordered_map<uint64_t, std::string> names = parse_hashes_ini(hashes_ini);
    // Counts distinct keys in the ini, including those that no PNG uses.
    pack->hashes_ini_keys = names.size();

    std::vector<std::string> files;
    switch (list_numeric_pngs(replacement_dir, &files)) {
    case LIST_FAILED: return fail(error, error_size, "failed to scan replacement directory");
    case LIST_TOO_MANY: return fail(error, error_size, "replacement directory holds more than 262144 numeric PNGs");
    case LIST_OK: break;
    }
    if (files.empty()) return fail(error, error_size, "replacement directory has no numeric PNGs");
    // Directory order differs between file systems. Sorting makes the file whose path is recorded
    // for a duplicated key the same on every run.
    std::sort(files.begin(), files.end());
    for (const std::string &name : files) {
        pack->png_count++;
        uint64_t key = 0;
        // The result needs no check: list_numeric_pngs kept only names that this same function
        // accepted.
        parse_png_filename(name, &key);
        auto it = pack->entries.find(key);
        if (it != pack->entries.end()) {
            // Counted once per key, however many files share it. "a-1.png", "0a-1.png" and
            // "A-01.png" give png_count 3, one entry and ambiguous_count 1.
            if (!it->second.ambiguous) pack->ambiguous_count++;
            it->second.ambiguous = true;
            continue;
        }
        auto named = names.find(key);
        pack->entries.emplace(key, EntryRecord{(uint32_t)(key >> 32), (uint32_t)key,
                                               (replacement_dir / name).lexically_normal().string(),
                                               named == names.end() ? std::string() : named->second, false});
        // Filled for ambiguous keys too, since the first file of a key gets here before any
        // duplicate is seen.
        pack->upload_hashes.insert((uint32_t)(key >> 32));
    }
    pack->identity = compute_identity(*pack);
    *out_pack = pack.release();
    return 1;
}

}  // namespace

int hd_texture_pack_create(const char *root, HdTexturePack **out_pack, char *error, size_t error_size) {
    if (!out_pack) return fail(error, error_size, "out_pack is null");
    *out_pack = nullptr;
    if (error && error_size) error[0] = 0;
    // Filesystem, string and memory exceptions end here as an error text, so they do not cross
    // into the caller.
    try {
        return create(root, out_pack, error, error_size);
    } catch (const std::exception &e) {
        return fail(error, error_size, e.what());
    }
}

// The strings point into the pack and stay valid until it is destroyed. A null pack gives an
// all-zero result.
void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *out) {
    if (!out) return;
    *out = HdTexturePackInfo{};
    if (!pack) return;
    out->root = pack->root.c_str();
    out->replacement_dir = pack->replacement_dir.c_str();
    out->png_count = pack->png_count;
    // Ambiguous keys remain in entries but can never be used, so they are taken off.
    out->replacements = pack->entries.size() - pack->ambiguous_count;
    out->ambiguous = pack->ambiguous_count;
    out->hashes_ini_keys = pack->hashes_ini_keys;
}

uint32_t hd_texture_pack_identity(const HdTexturePack *pack) { return pack ? pack->identity : 0; }

// Returns -1 for no pack, 0 for no entry, 1 for a usable one and 2 for an ambiguous one, where
// *out stays cleared. The palette must match exactly: the fallback to an "index" entry is made by
// the draw matching, not here.
int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t hash, uint32_t palette, HdTextureEntryInfo *out) {
    if (out) *out = HdTextureEntryInfo{};
    if (!pack) return -1;
    auto it = pack->entries.find(key_of(hash, palette));
    if (it == pack->entries.end()) return 0;
    if (it->second.ambiguous) return 2;
    if (out) *out = HdTextureEntryInfo{it->second.hash, it->second.palette, it->second.path.c_str(), it->second.name.c_str()};
    return 1;
}

int hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t hash) {
    return pack && pack->upload_hashes.count(hash) ? 1 : 0;
}

uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count) {
    if (!words || !count) return 0;
    // The words are hashed as raw memory, low byte first, which is why the build insists on a
    // little-endian machine.
    return crc32_compute(words, count * 2);
}

// Mode 0 hashes 16 palette entries and mode 1 hashes 256. Other modes have no palette and give 0,
// as does a VRAM buffer that is too small.
uint32_t hd_texture_hash_clut(const uint16_t *vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y, uint8_t mode) {
    if (!vram || vram_words < kVramWords || mode > 1) return 0;
    const size_t count = mode == 0 ? 16 : 256;
    uint16_t entries[256];
    const uint16_t *row = vram + (size_t)(clut_y & 511) * kVramWidth;
    // The column wraps inside its own row: clut_x 1020 with 16 entries reads columns 1020 to 1023,
    // then 0 to 11. Such a run is not contiguous, hence the copy before hashing.
    for (size_t i = 0; i < count; i++) entries[i] = row[(clut_x + i) & 1023];
    return hd_texture_crc32_words_le(entries, count);
}
