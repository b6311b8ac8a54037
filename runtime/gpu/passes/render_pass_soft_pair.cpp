// The software rasteriser's pair store: an eye is a plain pass of its side (VRAM saved at the
// begin, put back at the end) whose rectangle's console pixels are kept before the restore, and
// shown as RGBA8 when read back or dumped; two records, one published and one staging, flip at
// each publication.
#include <cstring>
#include <vector>

#include "gpu.h"
#include "gpu_backend.h"
#include "render_pass_internal.h"

namespace {
// One pair of eye pictures. `staged` has bit 0 for eye 0 and bit 1 for eye 1, so 3 means both are
// in; `views` and the ids are filled at publication. The vectors hold rows packed to the eye's own
// width, not VRAM's 1024.
struct PairRecord {
    std::vector<uint16_t> eye[2];   // 15-bit rows top first
    int w[2] = {0, 0}, h[2] = {0, 0};
    uint32_t staged = 0;
    uint64_t pair_id = 0, guest_cycle = 0;
    int32_t views[2][3] = {};
};
PairRecord s_records[2];
int s_published = 0;
RenderPairStoreSettings s_set{};
// Set while an eye opened here is running, so `eye_end` does nothing when no eye began and a plain
// pass is not ended by it.
int s_eye_active = 0;

// With two records, xor 1 gives the one not published; a flip of `s_published` swaps both roles
// without copying pixels.
PairRecord &staging(void) { return s_records[s_published ^ 1]; }

// RGBA8 of each 15-bit colour (little-endian words), its 5-bit channels widened as the
// console's DAC shows them.
const uint32_t *rgba_table(void) {
    // Built once, at the first call, then shared by readback and dumps.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(32768);
        for (uint32_t c = 0; c < 32768; c++) {
            uint32_t v = 0xFF000000u;
            for (uint32_t ch = 0; ch < 3; ch++) {
                const uint32_t five = c >> (5 * ch) & 31;
                // Repeating the top bits in the low ones makes 31 reach full scale: 31 gives 248 |
                // 7 = 255, and 16 gives 128 | 4 = 132.
                v |= (five << 3 | five >> 2) << (8 * ch);
            }
            t[c] = v;
        }
        return t;
    }();
    return table.data();
}

// The rectangle is checked by the pass itself, whose refusal is passed on before the eye counts as
// open. Open generation 0 keeps the running count of dumped pictures.
int eye_begin(int, int x, int y, int w, int h, int reuse) {
    if (gr_backend() != 0 || s_eye_active) return 0;
    if (!render_pass_soft_renderer()->pass_begin(x, y, w, h, 0, 0, reuse)) return 0;
    s_eye_active = 1;
    return 1;
}

// With `ok` 0 nothing is staged and the result is still 1; a good eye with an index other than 0
// or 1 gives 0. Either way the pass is closed.
int eye_end(int eye, int ok) {
    if (!s_eye_active) return 0;
    int result = 1;
    if (ok) {
        result = 0;
        if (eye == 0 || eye == 1) {
            int rect[4];
            render_pass_soft_rect(rect);
            PairRecord &r = staging();
            const uint16_t *vram = gpu_get_vram();
            r.eye[eye].resize((size_t)rect[2] * (size_t)rect[3]);
            for (int row = 0; row < rect[3]; row++)
                std::memcpy(r.eye[eye].data() + (size_t)row * (size_t)rect[2],
                            vram + (size_t)(rect[1] + row) * 1024 + (size_t)rect[0], (size_t)rect[2] * 2);
            r.w[eye] = rect[2];
            r.h[eye] = rect[3];
            r.staged |= 1u << eye;
            result = 1;
        }
    }
    // Must follow the copy above, since ending the pass puts the old VRAM rows back over the eye's
    // picture. `ok` 0 here keeps the pass from dumping a picture of its own.
    render_pass_soft_renderer()->pass_end(0, 0);
    s_eye_active = 0;
    return result;
}

// Clearing the mask is enough: the pixels stay in memory but do not count until an eye is staged
// again.
void stage_reset(void) { staging().staged = 0; }

void dump(const PairRecord &r) {
    std::vector<uint8_t> rgb[2];
    for (int e = 0; e < 2; e++) {
        rgb[e].resize((size_t)r.w[e] * (size_t)r.h[e] * 3);
        const uint32_t *table = rgba_table();
        // The mask drops bit 15 to keep the index inside the 32768 entries; three of the four
        // little-endian bytes are copied, leaving out alpha.
        for (size_t i = 0, n = (size_t)r.w[e] * (size_t)r.h[e]; i < n; i++)
            std::memcpy(&rgb[e][i * 3], &table[r.eye[e][i] & 0x7FFF], 3);
    }
    render_stereo_dump_write(s_set.dump_dir, r.pair_id, rgb[0].data(), rgb[1].data(), r.w[0], r.h[0]);
    render_pair_store_note_dump(&s_set, r.pair_id, r.guest_cycle, r.w[0], r.h[0], r.views);
}

// Refuses unless both eyes are staged with equal sizes, and then the published pair stays as it
// was. The equal sizes let `dump` pass eye 0's width and height for both.
int publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]) {
    PairRecord &r = staging();
    if (r.staged != 3 || r.w[0] != r.w[1] || r.h[0] != r.h[1]) return 0;
    r.pair_id = pair_id;
    r.guest_cycle = guest_cycle;
    std::memcpy(r.views, views, sizeof r.views);
    // Flipped after the record is filled; `r` still refers to the same record, now the published
    // one.
    s_published ^= 1;
    s_set.valid = 1;
    if (s_set.dumps) dump(r);
    return 1;
}

// Reads the staging record, so it serves a pair before its publication. `out` takes eye 0's whole
// picture, then eye 1's: w * h * 8 bytes in total.
int readback_pair(int w, int h, uint8_t *out) {
    const PairRecord &r = staging();
    if (w < 1 || w > 1024 || h < 1 || h > 512 || !out || r.staged != 3) return 0;
    const uint32_t *table = rgba_table();
    for (int e = 0; e < 2; e++)
        for (int y = 0; y < h; y++) {
            // Nearest source row to the centre of the output row: 240 rows read as 480 give 0, 0,
            // 1 for y = 0, 1, 2 and 239 for y = 479, so the index stays below the source height.
            const int sy = (int)(((int64_t)y * 2 + 1) * r.h[e] / (2 * h));
            for (int x = 0; x < w; x++) {
                const int sx = (int)(((int64_t)x * 2 + 1) * r.w[e] / (2 * w));
                std::memcpy(out + (((size_t)e * (size_t)h + (size_t)y) * (size_t)w + (size_t)x) * 4,
                            &table[r.eye[e][(size_t)sy * (size_t)r.w[e] + (size_t)sx] & 0x7FFF], 4);
            }
        }
    return 1;
}

void reset(void) {
    render_pair_store_reset(&s_set);
    s_records[0].staged = s_records[1].staged = 0;
}

int set_presentation(int mode) { return render_pair_store_set_presentation(&s_set, mode); }

int set_local_presentation(int on) {
    // A nonzero result from the store drops what both records had staged, so eyes from before the
    // switch cannot complete a pair after it.
    if (render_pair_store_set_local(&s_set, on)) s_records[0].staged = s_records[1].staged = 0;
    return 1;
}

void dump_arm(const char *directory, uint32_t count) { render_pair_store_dump_arm(&s_set, directory, count); }

// Ids and size come from the published record, but the staged mask from the other one.
void diag(RenderStereoDiag *out) {
    const PairRecord &p = s_records[s_published];
    *out = RenderStereoDiag{p.pair_id, p.guest_cycle, s_set.presents, s_set.valid, staging().staged, s_set.mode,
                            p.w[0],    p.h[0]};
}

uint32_t capture_records(StereoCaptureRecord *out, uint32_t max) {
    return render_pair_store_capture_records(&s_set, out, max);
}

const RenderPairRenderer kSoftPair = {
    eye_begin, eye_end, stage_reset, publish, readback_pair, reset, set_presentation, set_local_presentation, dump_arm,
    diag,      capture_records,
};
}  // namespace

const RenderPairRenderer *render_pair_soft_renderer(void) { return &kSoftPair; }
