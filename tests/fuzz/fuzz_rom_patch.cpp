// The launcher's patch appliers: any bytes, split into a source (its length in the first two
// bytes, little-endian) and a patch, are applied or refused, never a crash. Checked on the way:
// a refusal leaves both out-parameters untouched, no applier writes the source, no result
// exceeds the cap, no allocation does, and rom_patch_apply agrees with the applier its format
// names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ips_patch.h"
#include "rom_patch_alloc.h"

namespace {
using Applier = int (*)(const unsigned char *, uint64_t, const unsigned char *, uint64_t, unsigned char **,
                        uint64_t *);

// An applied image (null when refused); the caller frees it.
struct Result {
    unsigned char *image;
    uint64_t length;
};

Result run(Applier fn, const std::vector<unsigned char> &source, const unsigned char *patch, size_t patch_len) {
    const std::vector<unsigned char> before = source;
    unsigned char sentinel = 0;
    unsigned char *out = &sentinel;
    uint64_t out_len = 0x5EED;
    const int ok = fn(source.empty() ? nullptr : source.data(), source.size(), patch, patch_len, &out, &out_len);
    if (source != before) std::abort();
    if (ok == 0) {
        if (out != &sentinel || out_len != 0x5EED) std::abort();
        return {nullptr, 0};
    }
    if (ok != 1 || out == &sentinel || !out || out_len > ROM_PATCH_MAX_OUTPUT) std::abort();
    return {out, out_len};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    size_t n = (size_t)data[0] | (size_t)data[1] << 8;
    if (n > size - 2) n = size - 2;
    const std::vector<unsigned char> source(data + 2, data + 2 + n);
    const size_t patch_len = size - 2 - n;
    const unsigned char *patch = patch_len ? data + 2 + n : nullptr;
    const bool is_bps = ips_detect_format(patch, patch_len) == ROM_PATCH_BPS;

    rom_patch_alloc_counts_for_test(1);
    // The applier the format names and rom_patch_apply give the same answer; the other one runs too.
    const Result named = run(is_bps ? bps_apply : ips_apply, source, patch, patch_len);
    const Result any = run(rom_patch_apply, source, patch, patch_len);
    if (!named.image != !any.image || named.length != any.length ||
        (named.image && std::memcmp(named.image, any.image, named.length) != 0))
        std::abort();
    std::free(named.image);
    std::free(any.image);
    std::free(run(is_bps ? ips_apply : bps_apply, source, patch, patch_len).image);
    if (rom_patch_alloc_counts_for_test(1).largest > ROM_PATCH_MAX_OUTPUT) std::abort();
    return 0;
}
