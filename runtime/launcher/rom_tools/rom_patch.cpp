// The launcher's patch entry: the format by its magic.
#include <cstring>

#include "ips_patch.h"

// Kept for the launcher's user patch of a verified game image.
int rom_patch_apply(const unsigned char *source, uint64_t source_len, const unsigned char *patch, uint64_t patch_len,
                    unsigned char **out, uint64_t *out_len) {
    if (patch && patch_len >= 4 && std::memcmp(patch, "BPS1", 4) == 0)
        return bps_apply(source, source_len, patch, patch_len, out, out_len);
    return ips_apply(source, source_len, patch, patch_len, out, out_len);
}

// Kept for callers that name a patch's format before applying it.
int ips_detect_format(const unsigned char *patch, uint64_t patch_len) {
    if (!patch || patch_len < 4) return ROM_PATCH_UNKNOWN;
    if (patch_len >= 5 && std::memcmp(patch, "PATCH", 5) == 0) return ROM_PATCH_IPS;
    if (patch_len >= 5 && std::memcmp(patch, "IPS32", 5) == 0) return ROM_PATCH_IPS32;
    if (std::memcmp(patch, "BPS1", 4) == 0) return ROM_PATCH_BPS;
    return ROM_PATCH_UNKNOWN;
}
