// Replacement file names: the key rules, the canonical name and the grammar that reads one.
// Packs are made by other tools too, so the texts are matched exactly.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "duckstation_texture_pack_internal.h"
#include "psx_utf8.h"

namespace fs = std::filesystem;

namespace duck_pack {

// The rules a key must meet wherever it comes from; the matcher relies on them for its divisions
// and bounds.
bool valid_key(const DuckTextureKey &k) {
    if (k.kind > KIND_TEXPAGE || k.format > FORMAT_C16 || k.semi_transparent > 1) return false;
    if (k.source_width < 1 || k.source_width > 1024 || k.source_height < 1 || k.source_height > 512) return false;
    if (k.region_width == 0 || k.region_height == 0) return false;
    const uint32_t t = texels_per_halfword(k.format);
    // A paletted region must begin on a halfword and span whole ones, as VRAM is hashed by
    // halfwords. At four texels each, region_x 5 is refused and 8 passes.
    if (k.format != FORMAT_C16 && (k.region_x % t || k.region_width % t)) return false;
    const uint32_t right = (uint32_t)k.region_x + k.region_width, bottom = (uint32_t)k.region_y + k.region_height;
    // Source width is in halfwords and the region in texels: a P4 source 64 wide holds 256 texels.
    if (right > k.source_width * t || bottom > k.source_height) return false;
    // A texpage source is exactly one page: 64, 128 or 256 halfwords wide for P4, P8 and C16, and
    // 256 rows high.
    if (k.kind == KIND_TEXPAGE && (k.source_height != 256 || k.source_width != 256 / t || right > 256 || bottom > 256))
        return false;
    // Palette fields must be zero without a palette, so one C16 texture cannot have several keys.
    if (k.format == FORMAT_C16) return k.palette_hash == 0 && k.palette_min == 0 && k.palette_max == 0;
    return k.palette_min <= k.palette_max && (k.format != FORMAT_P4 || k.palette_max <= 15);
}

namespace {

// The canonical name in a 192-byte buffer; false when it does not fit.
bool format_into(const DuckTextureKey &k, char (&buffer)[kMaxNameBytes]) {
    const char *kind = k.kind == KIND_TEXUPLOAD ? "texupload" : "texpage";
    const char *mark = k.semi_transparent ? "ST" : "";
    int n;
    if (k.format == FORMAT_C16) {
        n = std::snprintf(buffer, sizeof buffer, "%s-%s%s-%016" PRIX64 "-%ux%u-%u-%u-%ux%u", kind, mark, "C16",
                          k.texture_hash, k.source_width, k.source_height, k.region_x, k.region_y, k.region_width,
                          k.region_height);
    } else {
        n = std::snprintf(buffer, sizeof buffer, "%s-%s%s-%016" PRIX64 "-%016" PRIX64 "-%ux%u-%u-%u-%ux%u-P%u-%u", kind,
                          mark, k.format == FORMAT_P4 ? "P4" : "P8", k.texture_hash, k.palette_hash, k.source_width,
                          k.source_height, k.region_x, k.region_y, k.region_width, k.region_height, k.palette_min,
                          k.palette_max);
    }
    // snprintf returns the length the full text needs, so a value equal to the buffer size already
    // means the last character was cut.
    return n > 0 && (size_t)n < sizeof buffer;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 lies above every base in use, so number() refuses the character by its ordinary digit
    // test.
    return 99;
}

// Splits at the first x; in "64x256x1" the second x is left in the height and fails there as a
// digit. Zero sizes are refused.
bool dimensions(std::string_view t, uint16_t *w, uint16_t *h) {
    const size_t x = t.find('x');
    if (x == std::string_view::npos) return false;
    return number(t.substr(0, x), 10, w) && number(t.substr(x + 1), 10, h) && *w && *h;
}

std::vector<std::string_view> split_fields(std::string_view t) {
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t dash = t.find('-', start);
        // Empty fields are kept, so a doubled dash changes the field count or leaves a field that
        // number() refuses.
        fields.push_back(t.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) return fields;
        start = dash + 1;
    }
}

bool parse_fields(std::string_view name, DuckTextureKey *out) {
    const std::vector<std::string_view> f = split_fields(name);
    // C16 names have 7 fields. Paletted ones have 10, with the palette hash and the two ends of
    // the palette range added.
    if (f.size() != 10 && f.size() != 7) return false;
    DuckTextureKey k{};
    if (f[0] == "texupload") k.kind = KIND_TEXUPLOAD;
    else if (f[0] == "texpage") k.kind = KIND_TEXPAGE;
    else return false;
    std::string_view format = f[1];
    // The mark is joined to the format, as in "STP4"; it is taken off so that one set of
    // comparisons serves both spellings.
    if (format.size() >= 3 && format.substr(0, 2) == "ST") {
        k.semi_transparent = 1;
        format.remove_prefix(2);
    }
    if (format == "P4") k.format = FORMAT_P4;
    else if (format == "P8") k.format = FORMAT_P8;
    else if (format == "C16") k.format = FORMAT_C16;
    else return false;
    if (f[2].size() != 16 || !number(f[2], 16, &k.texture_hash)) return false;
    // Index of the source size, which stands one field later when a palette hash comes before it.
    size_t i = 3;
    if (k.format != FORMAT_C16) {
        if (f.size() != 10 || f[3].size() != 16 || !number(f[3], 16, &k.palette_hash)) return false;
        i = 4;
    } else if (f.size() != 7) {
        return false;
    }
    if (!dimensions(f[i], &k.source_width, &k.source_height) || !number(f[i + 1], 10, &k.region_x) ||
        !number(f[i + 2], 10, &k.region_y) || !dimensions(f[i + 3], &k.region_width, &k.region_height))
        return false;
    if (k.format != FORMAT_C16) {
        uint32_t lo, hi;
        // "P0-15" was split at its dash into "P0" and "15". The ends are read as 32 bits and
        // limited first, as 256 narrowed to a byte would pass for 0.
        if (f[8].empty() || f[8][0] != 'P' || !number(f[8].substr(1), 10, &lo) || !number(f[9], 10, &hi) || lo > 255 ||
            hi > 255)
            return false;
        k.palette_min = (uint8_t)lo;
        k.palette_max = (uint8_t)hi;
    }
    // The key is built aside and copied last, so a refused name leaves the caller's key untouched.
    if (!valid_key(k)) return false;
    *out = k;
    return true;
}

}  // namespace

// Gives an empty string for a key that breaks the rules. Names that differ only in the case of
// hash digits share one stem, which is how add_entry finds duplicates.
std::string stem(const DuckTextureKey &key) {
    char buffer[kMaxNameBytes];
    if (!valid_key(key) || !format_into(key, buffer)) return {};
    return buffer;
}

template <typename T>
bool number(std::string_view t, unsigned base, T *out) {
    if (t.empty()) return false;
    T v = 0;
    for (char c : t) {
        const unsigned d = (unsigned)digit_value(c);
        if (d >= base) return false;
        // Tests for overflow before multiplying. For uint16_t in base 10 with v 6553, digit 5
        // passes, as (65535 - 5) / 10 is 6553, while digit 6 gives 6552 and is refused.
        if (v > (std::numeric_limits<T>::max() - d) / base) return false;
        v = (T)(v * base + d);
    }
    *out = v;
    return true;
}

// The template's body is in this file, so a caller elsewhere that needs another integer type must
// have it instantiated here.
template bool number<uint16_t>(std::string_view, unsigned, uint16_t *);
template bool number<uint32_t>(std::string_view, unsigned, uint32_t *);
template bool number<uint64_t>(std::string_view, unsigned, uint64_t *);

// The result is a view into the argument's text and must not outlive it.
std::string_view trim(std::string_view t) {
    static constexpr const char *space = " \t\r\n";
    const size_t a = t.find_first_not_of(space);
    if (a == std::string_view::npos) return {};
    return t.substr(a, t.find_last_not_of(space) - a + 1);
}

bool image_extension(const fs::path &path) {
    std::string ext = path.extension().string();
    // Folds ASCII letters by hand, so the result does not depend on the locale.
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

}  // namespace duck_pack

int duck_texture_parse_name(const char *name, DuckTextureKey *out) {
    using namespace duck_pack;
    if (!name || !out) return 0;
    // Reads at most one byte past the limit, enough to tell that a name is too long without
    // running to its end.
    std::string_view text(name, strnlen(name, kMaxNameBytes + 1));
    if (text.size() > kMaxNameBytes || text.find_first_of("/\\") != std::string_view::npos) return 0;
    // The key ends at the first dot but the extension starts at the last: "KEY.old.png" gives the
    // same key as "KEY.png". A name with no dot is read as a bare key.
    const size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        if (!psx_utf8_valid(text) || !image_extension(fs::path(std::string(text)))) return 0;
        text = text.substr(0, dot);
    }
    return parse_fields(text, out) ? 1 : 0;
}

int duck_texture_format_name(const DuckTextureKey *key, char *buffer, size_t size) {
    if (!key || !buffer || !size || !duck_pack::valid_key(*key)) return 0;
    const std::string name = duck_pack::stem(*key);
    if (name.empty()) return 0;
    // A buffer that is too small still receives the cut, terminated text, but the result is then
    // 0. A name of 70 characters needs 71 bytes.
    std::snprintf(buffer, size, "%s", name.c_str());
    return name.size() < size ? 1 : 0;
}
