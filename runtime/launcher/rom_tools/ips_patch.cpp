// IPS and IPS32: records of a big-endian offset (3 or 4 bytes) and size (2 bytes) with that
// many data bytes, or size 0 and a run (2-byte length, fill byte), until "EOF" / "EEOF" in place
// of an offset. A patch that ends without its marker, or with a tail shorter than an offset,
// applies; a record cut inside its size or data does not. Writing past the image's end grows it
// with zeros. The records are walked twice: once to check them all and find the result's length
// (refused above the cap before anything is allocated), once to write them into the one buffer.
#include <cstring>

#include "ips_patch.h"
#include "rom_patch_alloc.h"

namespace {
struct IpsForm {
    unsigned width;        // offset bytes
    const char *marker;    // end marker, `width` bytes
};
const IpsForm kIps = {3, "EOF"};
const IpsForm kIps32 = {4, "EEOF"};

uint64_t be(const unsigned char *p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

// Walks the records from byte 5. With `image` null it only checks them and raises *length to the
// furthest write end; with an image (sized by the first walk) it writes them. 0 for a cut record.
int ips_walk(const IpsForm &form, const unsigned char *patch, uint64_t patch_len, unsigned char *image,
             uint64_t *length) {
    uint64_t pos = 5;
    while (patch_len - pos >= form.width) {
        if (std::memcmp(patch + pos, form.marker, form.width) == 0) return 1;
        const uint64_t offset = be(patch + pos, form.width);
        pos += form.width;
        if (patch_len - pos < 2) return 0;
        const uint64_t size = be(patch + pos, 2);
        pos += 2;
        uint64_t count = size;   // bytes written: the data, or the run's length
        if (size == 0) {
            if (patch_len - pos < 3) return 0;
            count = be(patch + pos, 2);
        } else if (patch_len - pos < size) {
            return 0;
        }
        const uint64_t end = offset + count;   // at most 2^32 + 2^16: no overflow
        if (image) {
            if (end > *length) std::memset(image + *length, 0, end - *length);
            if (size > 0)
                std::memcpy(image + offset, patch + pos, size);
            else
                std::memset(image + offset, patch[pos + 2], count);
        }
        if (end > *length) *length = end;
        pos += size > 0 ? size : 3;
    }
    return 1;
}
}  // namespace

// Kept for the launcher's MSU-1 patch of a selected ROM.
int ips_apply(const unsigned char *source, uint64_t source_len, const unsigned char *patch, uint64_t patch_len,
              unsigned char **out, uint64_t *out_len) {
    if (!out || !out_len || (source_len > 0 && !source) || !patch || patch_len <= 4) return 0;
    const IpsForm *form = std::memcmp(patch, "PATCH", 5) == 0   ? &kIps
                          : std::memcmp(patch, "IPS32", 5) == 0 ? &kIps32
                                                                : nullptr;
    if (!form || patch_len < 5 + form->width) return 0;
    uint64_t length = source_len;
    if (!ips_walk(*form, patch, patch_len, nullptr, &length) || length > ROM_PATCH_MAX_OUTPUT) return 0;
    unsigned char *image = rom_patch_alloc(length);
    if (!image) return 0;
    if (source_len) std::memcpy(image, source, source_len);
    uint64_t written = source_len;
    ips_walk(*form, patch, patch_len, image, &written);
    *out = image;
    *out_len = length;
    return 1;
}
