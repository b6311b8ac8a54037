#include "psx_gpu_stream.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint64_t)(hi - lo + 1)); }   // inclusive
    bool chance(int percent) { return (int)(next() % 100) < percent; }
};

// What the generator knows of the draw state it has set.
struct Mode {
    int raw = 0;
    bool neutral = true;
    int clip[4] = {0, 0, 1023, 511};
};

int clamp_to(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

constexpr int kTexX = 640;   // texture pages and colour tables live at x 640..1023

uint16_t texel_word(Rng &g) {
    if (g.chance(12)) return 0;
    return (uint16_t)(g.next() & 0xFFFF);
}

GpuOp op_of(GpuOpKind kind, GpuOpClass cls) {
    GpuOp op{};
    op.kind = kind;
    op.cls = cls;
    return op;
}

void set_box(GpuOp &op, const int *xs, const int *ys, int n) {
    op.box[0] = op.box[2] = xs[0];
    op.box[1] = op.box[3] = ys[0];
    for (int i = 1; i < n; i++) {
        op.box[0] = xs[i] < op.box[0] ? xs[i] : op.box[0];
        op.box[2] = xs[i] > op.box[2] ? xs[i] : op.box[2];
        op.box[1] = ys[i] < op.box[1] ? ys[i] : op.box[1];
        op.box[3] = ys[i] > op.box[3] ? ys[i] : op.box[3];
    }
}

bool columns_meet(int a0, int aw, int b0, int b1) {
    const int a1 = a0 + aw;
    if (a0 <= b1 && b0 < a1) return true;
    return a1 > 1024 && b0 < a1 - 1024;
}

// Whether the drawn box may cover a texel of the page or colour table the primitive reads.
int samples_where_it_draws(const int box[4], int texpage, int clut_x, int clut_y) {
    const int depth = (texpage >> 7) & 3, page_x = (texpage & 15) * 64, page_y = 256 * ((texpage >> 4) & 1);
    const int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    if (page_y <= box[3] && box[1] < page_y + 256 && columns_meet(page_x, width, box[0], box[2])) return 1;
    if (depth >= 2) return 0;
    return clut_y >= box[1] && clut_y <= box[3] && columns_meet(clut_x, depth == 0 ? 16 : 256, box[0], box[2]);
}

struct Texture {
    int texpage, clut_x, clut_y;
};

Texture texture(Rng &g) {
    const int depth = g.range(0, 2);
    const int page = g.range(kTexX / 64, 15) | g.range(0, 1) << 4;
    return Texture{page | depth << 7 | g.range(0, 3) << 5, g.range(kTexX / 16, 63 - (depth == 1 ? 15 : 0)) * 16,
                   g.range(0, 511)};
}

uint16_t colour15(Rng &g) { return (uint16_t)(g.next() & 0x7FFF); }
uint32_t colour24(Rng &g) { return (uint32_t)(g.next() & 0xFFFFFF); }

struct Point {
    int x, y;
};

Point anchor(Rng &g) { return Point{g.range(-32, kTexX + 16), g.range(-32, 512 + 16)}; }

Point near(Rng &g, Point p, int extent) { return Point{p.x + g.range(-extent, extent), p.y + g.range(-extent, extent)}; }

void triangle_points(Rng &g, int extent, int xs[3], int ys[3]) {
    const Point a = anchor(g);
    for (int i = 0; i < 3; i++) {
        const Point p = near(g, a, extent);
        xs[i] = p.x;
        ys[i] = p.y;
    }
}

GpuOpClass textured_class(const Mode &m) { return m.raw || m.neutral ? GCLASS_EXACT : GCLASS_STEP; }

GpuOp make_state(Rng &g, Mode &m, const GpuStreamSpec &spec) {
    switch (g.range(0, spec.mask_ops ? 5 : 4)) {
    case 0: {
        GpuOp op = op_of(GOP_SEMI, GCLASS_STATE);
        op.a[0] = g.chance(50);
        op.a[1] = g.range(0, 3);
        return op;
    }
    case 1: {
        GpuOp op = op_of(GOP_TWIN, GCLASS_STATE);
        op.a[0] = g.chance(50) ? 0 : (int)(g.next() & 0xFFFFF);
        return op;
    }
    case 2: {
        GpuOp op = op_of(GOP_MOD, GCLASS_STATE);
        m.neutral = spec.exact_only || g.chance(40);
        m.raw = g.chance(30);
        for (int i = 0; i < 3; i++) op.a[i] = m.neutral ? 128 : g.range(0, 255);
        op.a[3] = m.raw;
        return op;
    }
    case 3: {
        GpuOp op = op_of(GOP_AREA, GCLASS_STATE);
        if (g.chance(40)) {
            op.a[0] = op.a[1] = 0;
            op.a[2] = 1023;
            op.a[3] = 511;
        } else {
            op.a[0] = g.range(0, 500);
            op.a[1] = g.range(0, 300);
            op.a[2] = op.a[0] + g.range(-4, 500);
            op.a[3] = op.a[1] + g.range(-4, 300);
        }
        for (int i = 0; i < 4; i++) m.clip[i] = clamp_to(op.a[i], i & 1 ? 511 : 1023);
        return op;
    }
    case 4: {
        GpuOp op = op_of(GOP_OFFSET, GCLASS_STATE);
        op.a[0] = g.range(-64, 64);
        op.a[1] = g.range(-64, 64);
        return op;
    }
    default: {
        GpuOp op = op_of(GOP_MASK, GCLASS_STATE);
        op.a[0] = g.chance(30);
        op.a[1] = g.chance(30);
        return op;
    }
    }
}

GpuOp make_fill(Rng &g) {
    GpuOp op = op_of(GOP_FILL, GCLASS_EXACT);
    op.a[0] = g.range(-64, 1100);
    op.a[1] = g.range(-64, 560);
    op.a[2] = g.chance(5) ? g.range(1000, 2100) : g.range(0, 200);
    op.a[3] = g.chance(5) ? g.range(500, 600) : g.range(0, 120);
    op.a[4] = colour15(g);
    return op;
}

GpuOp make_copy(Rng &g) {
    GpuOp op = op_of(GOP_COPY, GCLASS_EXACT);
    op.a[0] = g.range(0, 1023);
    op.a[1] = g.range(0, 511);
    if (g.chance(50)) {   // overlapping, in any direction
        op.a[2] = (op.a[0] + g.range(-24, 24)) & 1023;
        op.a[3] = (op.a[1] + g.range(-24, 24)) & 511;
    } else {
        op.a[2] = g.range(0, 1023);
        op.a[3] = g.range(0, 511);
    }
    op.a[4] = g.range(1, 160);
    op.a[5] = g.range(1, 96);
    return op;
}

GpuOp make_transfer(Rng &g) {
    GpuOp op = op_of(GOP_TRANSFER, GCLASS_EXACT);
    op.a[0] = g.range(0, 1023);
    op.a[1] = g.range(0, 511);
    op.a[2] = g.range(1, 80);
    op.a[3] = g.range(1, 40);
    op.pixels.resize((size_t)op.a[2] * op.a[3]);
    for (uint16_t &p : op.pixels) p = (uint16_t)(g.next() & 0xFFFF);
    return op;
}

GpuOp make_poke(Rng &g) {
    GpuOp op = op_of(GOP_POKE, GCLASS_EXACT);
    op.a[0] = g.range(0, 2047);
    op.a[1] = g.range(0, 1023);
    op.a[2] = (int)(g.next() & 0xFFFF);
    return op;
}

GpuOp make_flat_tri(Rng &g, const GpuStreamSpec &spec) {
    GpuOp op = op_of(GOP_FLAT_TRI, GCLASS_EXACT);
    int xs[3], ys[3];
    triangle_points(g, spec.max_extent, xs, ys);
    for (int i = 0; i < 3; i++) op.a[2 * i] = xs[i], op.a[2 * i + 1] = ys[i];
    op.a[6] = colour15(g);
    set_box(op, xs, ys, 3);
    return op;
}

GpuOp make_rect(Rng &g, GpuOpKind kind, GpuOpClass cls, const GpuStreamSpec &spec) {
    GpuOp op = op_of(kind, cls);
    const Point p = anchor(g);
    op.a[0] = p.x;
    op.a[1] = p.y;
    op.a[2] = g.range(g.chance(5) ? -2 : 1, spec.max_extent);
    op.a[3] = g.range(g.chance(5) ? -2 : 1, spec.max_extent);
    const int xs[2] = {op.a[0], op.a[0] + op.a[2] - 1}, ys[2] = {op.a[1], op.a[1] + op.a[3] - 1};
    set_box(op, xs, ys, 2);
    return op;
}

void textured_fields(Rng &g, GpuOp &op, int at) {
    const Texture t = texture(g);
    op.a[at] = t.clut_x;
    op.a[at + 1] = t.clut_y;
    op.a[at + 2] = t.texpage;
    op.feedback = samples_where_it_draws(op.box, t.texpage, t.clut_x, t.clut_y);
}

GpuOp make_sprite(Rng &g, const Mode &m, const GpuStreamSpec &spec) {
    GpuOp op = make_rect(g, GOP_SPRITE, textured_class(m), spec);
    op.a[4] = g.range(0, 255);
    op.a[5] = g.range(0, 255);
    textured_fields(g, op, 6);
    return op;
}

GpuOp make_scaled_sprite(Rng &g, const GpuStreamSpec &spec) {
    GpuOp op = make_rect(g, GOP_SCALED_SPRITE, GCLASS_TEXEL, spec);
    for (int i = 4; i < 8; i++) op.a[i] = g.range(0, 255);
    textured_fields(g, op, 8);
    return op;
}

GpuOp make_quad11(Rng &g, const Mode &m, const GpuStreamSpec &spec) {
    GpuOp op = make_rect(g, GOP_QUAD11, textured_class(m), spec);
    if (op.a[2] < 1) op.a[2] = 1;
    if (op.a[3] < 1) op.a[3] = 1;
    op.box[2] = op.a[0] + op.a[2] - 1;
    op.box[3] = op.a[1] + op.a[3] - 1;
    op.a[4] = g.range(0, 255 - op.a[2]);
    op.a[5] = g.range(0, 255 - op.a[3]);
    textured_fields(g, op, 6);
    op.a[9] = g.chance(30);
    return op;
}

GpuOp make_gouraud(Rng &g, const GpuStreamSpec &spec) {
    GpuOp op = op_of(GOP_GOURAUD_TRI, GCLASS_STEP);
    int xs[3], ys[3];
    triangle_points(g, spec.max_extent, xs, ys);
    for (int i = 0; i < 3; i++) {
        op.a[3 * i] = xs[i];
        op.a[3 * i + 1] = ys[i];
        op.a[3 * i + 2] = colour15(g);
    }
    set_box(op, xs, ys, 3);
    return op;
}

GpuOp make_tex_tri(Rng &g, bool shaded, const GpuStreamSpec &spec) {
    GpuOp op = op_of(shaded ? GOP_SHADED_TEX_TRI : GOP_TEX_TRI, GCLASS_TEXEL);
    int xs[3], ys[3];
    triangle_points(g, spec.max_extent, xs, ys);
    set_box(op, xs, ys, 3);
    const int u = g.range(0, 255), v = g.range(0, 255), stride = shaded ? 5 : 4;
    for (int i = 0; i < 3; i++) {
        op.a[stride * i] = xs[i];
        op.a[stride * i + 1] = ys[i];
        op.a[stride * i + 2] = u + g.range(-40, 40);
        op.a[stride * i + 3] = v + g.range(-40, 40);
        if (shaded) op.a[stride * i + 4] = (int)colour24(g);
    }
    textured_fields(g, op, 3 * stride);
    if (shaded) op.a[18] = g.chance(30);
    return op;
}

GpuOp make_line(Rng &g, bool shaded, const GpuStreamSpec &spec) {
    GpuOp op = op_of(shaded ? GOP_SHADED_LINE : GOP_LINE, GCLASS_LINE);
    const Point a = anchor(g), b = g.chance(10) ? a : near(g, a, spec.max_extent);
    const int xs[2] = {a.x, b.x}, ys[2] = {a.y, b.y};
    set_box(op, xs, ys, 2);
    if (shaded) {
        op.a[0] = a.x, op.a[1] = a.y, op.a[2] = colour15(g), op.a[3] = b.x, op.a[4] = b.y, op.a[5] = colour15(g);
    } else {
        op.a[0] = a.x, op.a[1] = a.y, op.a[2] = b.x, op.a[3] = b.y, op.a[4] = colour15(g);
    }
    return op;
}

GpuOp make_op(Rng &g, Mode &m, const GpuStreamSpec &spec) {
    const int roll = g.range(0, 99);
    if (roll < 15) return make_state(g, m, spec);
    if (roll < 22) return make_fill(g);
    if (roll < 28) return make_copy(g);
    if (roll < 33) return make_transfer(g);
    if (roll < 36) return make_poke(g);
    if (roll < 46) return make_flat_tri(g, spec);
    if (roll < 53) {
        GpuOp op = make_rect(g, GOP_FLAT_RECT, GCLASS_EXACT, spec);
        op.a[4] = colour15(g);
        return op;
    }
    if (roll < 62) return make_sprite(g, m, spec);
    if (roll < 70) return make_quad11(g, m, spec);
    if (spec.exact_only) return make_flat_tri(g, spec);
    if (roll < 78) return make_gouraud(g, spec);
    if (roll < 85) return make_tex_tri(g, g.chance(50), spec);
    if (roll < 89) return make_scaled_sprite(g, spec);
    return make_line(g, g.chance(50), spec);
}

}  // namespace

std::vector<GpuOp> gpu_stream_make(const GpuStreamSpec &spec) {
    Rng g{spec.seed};
    std::vector<GpuOp> ops;
    for (int y = 0; y < 512; y += 64) {
        GpuOp op = op_of(GOP_TRANSFER, GCLASS_EXACT);
        op.a[0] = kTexX;
        op.a[1] = y;
        op.a[2] = 1024 - kTexX;
        op.a[3] = 64;
        op.pixels.resize((size_t)op.a[2] * op.a[3]);
        for (int i = 0; i < (int)op.pixels.size(); i++) {
            const int x = kTexX + i % op.a[2], row = y + i / op.a[2];
            op.pixels[i] = spec.coordinate_texture ? (uint16_t)((x & 31) | (row & 31) << 5 | (1 + (x >> 5 & 15)) << 10)
                                                   : texel_word(g);
        }
        ops.push_back(op);
    }
    Mode m;
    for (int i = 0; i < spec.count; i++) {
        GpuOp op = make_op(g, m, spec);
        for (int k = 0; k < 4; k++) op.clip[k] = m.clip[k];
        ops.push_back(op);
    }
    return ops;
}

void gpu_op_apply(const GpuBackend &b, const GpuOp &op) {
    const int *a = op.a;
    switch (op.kind) {
    case GOP_SEMI: b.set_semi_transparency(a[0], a[1]); break;
    case GOP_MASK: b.set_mask_bits(a[0], a[1]); break;
    case GOP_TWIN: b.set_texture_window((uint32_t)a[0]); break;
    case GOP_MOD: b.set_color_modulation(a[0], a[1], a[2], a[3]); break;
    case GOP_AREA: b.set_draw_area(a[0], a[1], a[2], a[3]); break;
    case GOP_OFFSET: b.set_draw_offset(a[0], a[1]); break;
    case GOP_FILL: b.fill_rect(a[0], a[1], a[2], a[3], (uint16_t)a[4]); break;
    case GOP_COPY: b.copy_rect(a[0], a[1], a[2], a[3], a[4], a[5]); break;
    case GOP_TRANSFER: b.vram_transfer_in(a[0], a[1], a[2], a[3], op.pixels.data()); break;
    case GOP_POKE: b.vram_write(a[0], a[1], (uint16_t)a[2]); break;
    case GOP_FLAT_TRI: b.draw_flat_triangle(a[0], a[1], a[2], a[3], a[4], a[5], (uint16_t)a[6]); break;
    case GOP_FLAT_RECT: b.draw_flat_rect(a[0], a[1], a[2], a[3], (uint16_t)a[4]); break;
    case GOP_SPRITE: b.draw_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); break;
    case GOP_QUAD11: {
        const int x = a[0], y = a[1], w = a[2], h = a[3], flip = a[9];
        const int ul = flip ? a[4] + w : a[4], ur = flip ? a[4] : a[4] + w, vt = a[5], vb = a[5] + h;
        b.draw_textured_triangle(x, y, ul, vt, x + w, y, ur, vt, x, y + h, ul, vb, a[6], a[7], a[8]);
        b.draw_textured_triangle(x + w, y, ur, vt, x, y + h, ul, vb, x + w, y + h, ur, vb, a[6], a[7], a[8]);
        break;
    }
    case GOP_GOURAUD_TRI:
        b.draw_gouraud_triangle(a[0], a[1], (uint16_t)a[2], a[3], a[4], (uint16_t)a[5], a[6], a[7], (uint16_t)a[8]);
        break;
    case GOP_TEX_TRI:
        b.draw_textured_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
                                 a[14]);
        break;
    case GOP_SHADED_TEX_TRI:
        b.draw_shaded_textured_triangle(a[0], a[1], a[2], a[3], (uint32_t)a[4], a[5], a[6], a[7], a[8], (uint32_t)a[9],
                                        a[10], a[11], a[12], a[13], (uint32_t)a[14], a[15], a[16], a[17], a[18]);
        break;
    case GOP_SCALED_SPRITE:
        b.draw_textured_rect_scaled(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
        break;
    case GOP_LINE: b.draw_line(a[0], a[1], a[2], a[3], (uint16_t)a[4]); break;
    case GOP_SHADED_LINE: b.draw_shaded_line(a[0], a[1], (uint16_t)a[2], a[3], a[4], (uint16_t)a[5]); break;
    case GOP_KINDS: break;
    }
}

const char *gpu_op_name(GpuOpKind kind) {
    static const char *const kNames[GOP_KINDS] = {
        "semi",  "mask",        "twin",    "mod",    "area",       "offset",     "fill",         "copy",
        "transfer", "poke",     "flat_tri", "flat_rect", "sprite", "quad11",  "gouraud_tri", "tex_tri",
        "shaded_tex_tri", "scaled_sprite", "line", "shaded_line"};
    return kind < GOP_KINDS ? kNames[kind] : "?";
}

std::string gpu_op_text(const GpuOp &op) {
    static const int kArgs[GOP_KINDS] = {2, 2, 1, 4, 4, 2, 5, 6, 4, 3, 7, 5, 9, 10, 9, 15, 19, 11, 5, 6};
    std::string s = gpu_op_name(op.kind);
    char buf[24];
    for (int i = 0; i < kArgs[op.kind]; i++) {
        std::snprintf(buf, sizeof buf, "%s%d", i ? "," : "(", op.a[i]);
        s += buf;
    }
    return s + (op.feedback ? ") feedback" : ")");
}

uint64_t gpu_stream_seed(uint64_t fallback) {
    uint64_t seed = fallback;
    if (const char *v = std::getenv("PSX_GL_DIFF_SEED"))
        if (*v) seed = std::strtoull(v, nullptr, 0);
    std::printf("gpu stream seed %llu (PSX_GL_DIFF_SEED=%llu replays it)\n", (unsigned long long)seed,
                (unsigned long long)seed);
    return seed;
}
