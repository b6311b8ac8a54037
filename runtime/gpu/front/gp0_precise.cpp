// Per-triangle preparation of the back end: precise sub-pixel positions and depths from the
// precise-geometry shadow, perspective weights for texture correction, frame-generation
// sources for the OpenGL renderer, and the colour modulation of textured primitives.
#include <cmath>

#include "gp0_precise.h"
#include "gpu_backend.h"
#include "gpu_draw_options.h"
#include "gpu_internal.h"
#include "gpu_services.h"
#include "pgxp_render.h"
#include "psx_mod_arena.h"
#include "ws_engine.h"

namespace {
// Gives the back end the extra data for a triangle just before it is drawn.
// prepare_precise_triangle supplies positions and depths and switches perspective off;
// prepare_texture_triangle then switches it on if every vertex has a depth, so it has to run
// second. The data is looked up by the address and value of each vertex's packet word, which means
// a packet without a known source gets no texture correction. While s_mod_precision is set, both
// functions use it instead and skip the lookups.
bool native_wide_correction_frame(void) {
    return gpu_ws_native_wide_projection_correction(nullptr) && ws_mode == 2 && !gpu_ws_present_native_43();
}

// The precision data a mod's texture packet carries, standing in for the triangle's own while set.
struct ModPrecision {
    // Stays set until gp0_set_mod_precision is called with a null pointer, so the caller must
    // clear it after its triangle.
    bool set = false;
    float q[3];
    int px[3], py[3];   // 16.16, drawing offset added
} s_mod_precision;

int span(int a, int b, int c) {
    const int lo = a < b ? (a < c ? a : c) : (b < c ? b : c);
    const int hi = a > b ? (a > c ? a : c) : (b > c ? b : c);
    return hi - lo;
}

void feed_fg_sources(const uint32_t words[3], const int *xs, const int *ys) {
    GteFgSource cand[3][2], pick[3];
    int n[3];
    // Each lookup fills up to two candidates and returns their number, which is what the pick
    // below works from.
    for (int k = 0; k < 3; k++) n[k] = gte_fg_source_lookup(words[k], cand[k]);
    gp0_fg_pick_sources(cand, n, pick);
    uint32_t first[3];
    float view[3][3], dist[3];
    for (int k = 0; k < 3; k++) {
        first[k] = pick[k].hash;
        view[k][0] = (float)pick[k].x;
        view[k][1] = (float)pick[k].y;
        view[k][2] = (float)pick[k].z;
        dist[k] = (float)pick[k].h;
    }
    gr_gl_fg_source(first, view, dist, xs, ys);
}

// Native-wide recovery of a vertex saturated at the 11-bit edge: its GTE precision x.
bool recover_wide_x(uint32_t a, uint32_t w, int x, int y, int *px) {
    // Only -1024 and 1023 can be saturated values; any other x is left as it is.
    if (!native_wide_correction_frame() || ws_nw_configured_offset() <= 0 || (x != -1024 && x != 1023) ||
        a == 0xFFFFFFFFu)
        return false;
    int32_t p = 0, py = 0;
    uint16_t z = 0;
    if (!gte_precision_load_word(a, w, &p, &py, &z) || !z) return false;
    // The record must agree with the packet's whole-pixel y. The limit on p, roughly 4095 pixels
    // either way, leaves room in 32 bits for the displacement added later.
    if ((py >> 16) != y || p < -0x0FFFFFFF || p > 0x0FFFFFFE) return false;
    // The recovered x must really lie past the edge: at least 1024 for a packet value of 1023, at
    // most -1025 for -1024.
    if (x == -1024 ? (p >> 16) >= -1024 : (p >> 16) <= 1023) return false;
    *px = p;
    return true;
}
}  // namespace

void gp0_fg_pick_sources(const GteFgSource cand[3][2], const int count[3], GteFgSource out[3]) {
    for (int k = 0; k < 3; k++) {
        out[k] = GteFgSource{};
        if (count[k] == 1) {
            out[k] = cand[k][0];
            continue;
        }
        if (count[k] != 2) continue;
        int first_single = -1, matched = -1;
        // Stops at the first site match, while first_single keeps the first neighbour with one
        // candidate for the depth comparison.
        for (int j = 0; j < 3 && matched < 0; j++) {
            if (j == k || count[j] != 1) continue;
            if (first_single < 0) first_single = j;
            if (cand[k][0].site == cand[j][0].site) matched = 0;
            else if (cand[k][1].site == cand[j][0].site) matched = 1;
        }
        // With no single-candidate neighbour there is nothing to compare against, so the vertex
        // stays all zero.
        if (first_single < 0) continue;
        if (matched < 0) {
            const float z = (float)cand[first_single][0].z;
            const float d0 = (float)cand[k][0].z - z, d1 = (float)cand[k][1].z - z;
            // With a neighbour at z 100 and candidates at 90 and 120, the distances are 10 and 20,
            // so the first wins.
            matched = (d1 < 0 ? -d1 : d1) < (d0 < 0 ? -d0 : d0) ? 1 : 0;
        }
        out[k] = cand[k][matched];
    }
}

void gp0_set_mod_precision(const float *q3, const float *xy6) {
    // A null in either argument clears the override.
    s_mod_precision.set = q3 && xy6;
    if (!s_mod_precision.set) return;
    for (int k = 0; k < 3; k++) {
        s_mod_precision.q[k] = q3[k];
        // The drawing offset is read now, not at draw time. With offset 0, x 10.5 becomes 688128.
        s_mod_precision.px[k] = (int)std::lround(((double)xy6[2 * k] + g_gpu.draw_offset_x) * 65536.0);
        s_mod_precision.py[k] = (int)std::lround(((double)xy6[2 * k + 1] + g_gpu.draw_offset_y) * 65536.0);
    }
}

// i0..i2 are packet word indices; xs and ys are the final positions, after widescreen moves and
// the drawing offset.
void prepare_precise_triangle(int i0, int i1, int i2, const int *xs, const int *ys) {
    if (s_mod_precision.set) {
        const ModPrecision &m = s_mod_precision;
        gr_set_perspective_triangle(0, 0, 0, 0);
        gr_set_precise_triangle(1, m.px[0], m.py[0], m.px[1], m.py[1], m.px[2], m.py[2]);
        return;
    }
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const int idx[3] = {i0, i1, i2};
    const uint32_t words[3] = {buf[i0], buf[i1], buf[i2]};
    const bool gl = gr_backend() == 1;
    if (gl) {
        int rx[3], ry[3];
        // Uses the packet's own coordinates, because xs and ys may already have been moved.
        for (int k = 0; k < 3; k++) parse_vertex(words[k], &rx[k], &ry[k]);
        gr_gl_note_wide_triangle_recovery(
            native_wide_correction_frame() && (span(rx[0], rx[1], rx[2]) > 1023 || span(ry[0], ry[1], ry[2]) > 511));
        // Keeps the recording of sources in step with the renderer's frame-generation setting.
        if (gr_gl_frame_generation() != gte_fg_source_enabled()) gte_fg_source_set(gr_gl_frame_generation());
        if (gte_fg_source_enabled()) feed_fg_sources(words, xs, ys);
    }
    const bool depth_wanted = gl && gr_gl_pgxp_render_wanted();
    // Clears what the previous triangle left, so the early returns below cannot reuse it.
    gr_set_perspective_triangle(0, 0, 0, 0);
    if (depth_wanted) gr_set_depth_triangle(0, 0, 0, 0);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!geometry && !gpu_ws_native_wide_projection_correction(nullptr)) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const uint32_t packet = g_gpu.gp0_cmd_source_addr;
    PgxpTriangleDetail d{};
    int precise = 0;
    for (int k = 0; k < 3; k++) {
        PgxpTriangleVertex &v = d.v[k];
        int x, y;
        parse_vertex(words[k], &x, &y);
        // Each vertex is looked up at its own word: index 3 lies 12 bytes after the packet start.
        const uint32_t a = gpu_packet_known() ? packet + 4u * (uint32_t)idx[k] : 0xFFFFFFFFu;
        // The whole-pixel position in 16.16 is the fallback, so an unresolved vertex still has
        // usable coordinates.
        int px = x * 65536, py = y * 65536;
        float depth = 0;
        bool counted = false;
        if (geometry) {
            uint16_t z = 0;
            v.precise = pgxp_get_precise_vertex(a, words[k], x, y, &px, &py, &z);
            counted = v.precise != 0;
            depth = (float)z;
            // 0xFFFF is the top of the 16-bit depth, so a larger true depth is fetched separately
            // and used if positive.
            if (z == 0xFFFF) {
                const float u = pgxp_get_unclamped_depth(a, words[k]);
                if (u > 0) depth = u;
            }
        }
        if (recover_wide_x(a, words[k], x, y, &px)) {
            counted = true;
            gpu_note_native_wide_vertex();
        }
        precise += counted;
        v.word = words[k];
        v.raw_x = x;
        v.raw_y = y;
        v.word_index = idx[k];
        // Applies the same whole-pixel move the drawn vertex received and keeps the fraction: raw
        // 100 drawn at 164 adds 64 * 65536.
        v.px = px + (xs[k] - x) * 65536;
        v.py = py + (ys[k] - y) * 65536;
        v.depth = depth;
    }
    if (geometry) {
        d.frame = gpu_frame_number();
        d.packet_address = packet;
        d.opcode = (uint8_t)(buf[0] >> 24);
        pgxp_note_triangle(precise);
        pgxp_note_triangle_detail(&d);
    }
    // Depth is all or nothing: one vertex at 0 sends the triangle to the position-only path below.
    if (depth_wanted && d.v[0].depth != 0 && d.v[1].depth != 0 && d.v[2].depth != 0) {
        gr_set_precise_triangle(1, d.v[0].px, d.v[0].py, d.v[1].px, d.v[1].py, d.v[2].px, d.v[2].py);
        gr_set_depth_triangle(1, d.v[0].depth, d.v[1].depth, d.v[2].depth);
        return;
    }
    // One precise vertex is enough; the others take part with their whole-pixel positions.
    if (precise) gr_set_precise_triangle(1, d.v[0].px, d.v[0].py, d.v[1].px, d.v[1].py, d.v[2].px, d.v[2].py);
    else gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

void prepare_texture_triangle(int i0, int i1, int i2) {
    if (s_mod_precision.set) {
        gr_set_perspective_triangle(1, s_mod_precision.q[0], s_mod_precision.q[1], s_mod_precision.q[2]);
        return;
    }
    gr_set_perspective_triangle(0, 0, 0, 0);
    gpu_texcorr_count(GPU_TEXCORR_CALLS);
    if (!gpu_texture_correction_enabled()) {
        gpu_texcorr_count(GPU_TEXCORR_DISABLED);
        return;
    }
    if (!gpu_packet_known()) {
        gpu_texcorr_count(GPU_TEXCORR_NO_SOURCE);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float q[3];
    // A single vertex without a depth abandons the correction, leaving perspective off for the
    // whole triangle.
    for (int k = 0; k < 3; k++) {
        const uint32_t word = g_gpu.gp0_cmd_buf[idx[k]];
        const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr + 4u * (uint32_t)idx[k]);
        uint16_t z = 0;
        if (!gte_precision_load_word(key, word, nullptr, nullptr, &z) || z == 0) {
            gpu_texcorr_count(GPU_TEXCORR_MISSING);
            return;
        }
        float w = (float)z;
        if (z == 0xFFFF) {
            const float u = pgxp_get_unclamped_depth(key, word);
            if (u > 0) w = u;
        }
        q[k] = 1.0f / w;
    }
    // Scales the weights so the largest is 1: depths 100, 200 and 400 give 1, 0.5 and 0.25.
    float m = q[0] > q[1] ? q[0] : q[1];
    m = m > q[2] ? m : q[2];
    if (m <= 0) {
        gpu_texcorr_count(GPU_TEXCORR_MISSING);
        return;
    }
    gpu_texcorr_count(GPU_TEXCORR_APPLIED);
    gr_set_perspective_triangle(1, q[0] / m, q[1] / m, q[2] / m);
}

// colour24 must have a clear top byte, since the third component is taken by a plain shift;
// gp0_colour24 ensures that.
void setup_textured_draw(uint32_t colour24, int semi, int raw) {
    gr_set_color_modulation((int)(colour24 & 0xFF), (int)((colour24 >> 8) & 0xFF), (int)(colour24 >> 16), raw);
    gr_set_semi_transparency(semi, (int)g_gpu.semi_transparency);
}
