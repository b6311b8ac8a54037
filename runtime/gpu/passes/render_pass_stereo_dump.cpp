// Stereo pairs written out as PNG files: each eye and the side-by-side picture, into a folder
// inside the shots folder (an absolute folder or one that climbs out with ".." is refused).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "psx_atomic_file.h"
#include "psx_png.h"
#include "render_pass_internal.h"

namespace {
// Encodes into memory first, so a picture that fails to encode does not reach the file. An
// encoding failure returns 0 without a message; a failed write is reported on stderr.
int write_png(const char *path, const uint8_t *rgb, int w, int h) {
    char *bytes = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&bytes, &size);
    if (!f) return 0;
    const int ok = png_write_channels(f, rgb, (uint32_t)w, (uint32_t)h, 3);
    // The stream's buffer and size are final once it is closed, so this comes before they are
    // used; the buffer is then ours to free.
    std::fclose(f);
    char err[256];
    const int written = ok && psx_atomic_write_file(path, bytes, size, err, sizeof err);
    if (ok && !written) std::fprintf(stderr, "psxzorvek: stereo dump: %s\n", err);
    std::free(bytes);
    return written;
}
}  // namespace

// Both eyes are packed RGB rows of the same w x h. Pair 42 gives p000042_left.png, and longer ids
// are not cut.
void render_stereo_dump_write(const char *directory, uint64_t pair_id, const uint8_t *left, const uint8_t *right,
                              int w, int h) {
    if (!directory || !left || !right || w <= 0 || h <= 0) return;
    char path[512];
    const unsigned long long id = (unsigned long long)pair_id;
    std::snprintf(path, sizeof path, "%s/p%06llu_left.png", directory, id);
    if (!write_png(path, left, w, h)) return;   // an unwritable folder: the pair is skipped
    std::snprintf(path, sizeof path, "%s/p%06llu_right.png", directory, id);
    write_png(path, right, w, h);
    const size_t row = (size_t)w * 3;
    std::vector<uint8_t> sbs(row * 2 * (size_t)h);
    // Each output row is a left row followed by the right one: at w = 320 a row is 960 bytes, so
    // row 1 starts at 1920 and its right half at 2880.
    for (int y = 0; y < h; y++) {
        std::memcpy(&sbs[(size_t)y * row * 2], left + (size_t)y * row, row);
        std::memcpy(&sbs[(size_t)y * row * 2 + row], right + (size_t)y * row, row);
    }
    std::snprintf(path, sizeof path, "%s/p%06llu_sbs.png", directory, id);
    write_png(path, sbs.data(), w * 2, h);
}

// A null or empty folder or a count of 0 disarms and counts as success. A refused folder returns 0
// before `dump_arm` is reached, leaving the earlier arming in place.
int render_stereo_dump_arm(const char *folder, const char *shots_dir, uint32_t count) {
    const RenderPairRenderer *r = render_pair_renderer();
    if (!folder || !*folder || !count) {
        r->dump_arm(nullptr, 0);
        return 1;
    }
    std::string path;
    if (!render_pass_dump_folder(folder, shots_dir, "stereo", &path)) return 0;
    r->dump_arm(path.c_str(), count);
    return 1;
}
