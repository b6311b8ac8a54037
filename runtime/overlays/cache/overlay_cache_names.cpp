// Module file names and what a path says about its module: the two name forms with their
// fields, and the segment taken from the name of the folder holding it.
#include <strings.h>

#include <cstring>

#include "overlay_cache.h"

namespace {

constexpr size_t kShort = 20;   // RRRRRRRR_CCCCCCCC.so
constexpr size_t kLong = 29;    // RRRRRRRR_CCCCCCCC_XXXXXXXX.so

// Stops at the first character that is no hex digit, the terminating zero included, and writes the
// result only when all eight are good.
bool hex8(const char *p, uint32_t *out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        const char c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f') d = (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = (uint32_t)(c - 'A' + 10);
        else return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

}  // namespace

// "00010000_89ABCDEF.so" gives 0x00010000 and 0x89ABCDEF. The third field of the long form must be
// hex but is not handed back. Outputs may be null and stay untouched on failure.
extern "C" int psx_overlay_cache_name_parse(const char *name, uint32_t *first, uint32_t *second) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    // The length test comes first: it makes the fixed offsets used after it lie inside the name.
    if ((n != kShort && n != kLong) || std::strcmp(name + n - 3, ".so") != 0 || name[8] != '_') return 0;
    uint32_t a, b, c;
    if (!hex8(name, &a) || !hex8(name + 9, &b)) return 0;
    if (n == kLong && (name[17] != '_' || !hex8(name + 18, &c))) return 0;
    if (first) *first = a;
    if (second) *second = b;
    return 1;
}

const char *overlay_cache_file_name(const char *path) {
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path;
}

// Only the folder directly holding the file counts, in any letter case. Any other folder, a path
// without a slash or null gives 0x80000000.
uint32_t cache_seg_from_path(const char *path) {
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    if (!slash) return 0x80000000u;
    const char *folder = slash;
    while (folder > path && folder[-1] != '/') folder--;
    // Both segment names have 9 characters; without this test a longer name such as "seg-kuseg2"
    // would match too.
    if (slash - folder == 9) {
        if (strncasecmp(folder, "seg-kuseg", 9) == 0) return 0x00000000u;
        if (strncasecmp(folder, "seg-kseg1", 9) == 0) return 0xA0000000u;
    }
    return 0x80000000u;
}
