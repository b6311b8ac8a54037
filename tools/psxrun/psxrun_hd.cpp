// The reference view of replacement textures: the displayed picture at S times its size, in
// which each S x S block shows the last draw that covered its pixel. A draw the HD session
// replaces paints the replacement image there, sampled nearest at the sub-pixel centres with
// the transparency rules of its hd_mode; semi-transparent texels are averaged with what lies
// beneath (blend mode 0); name-keyed images and compositions carry their own transparency.
// Every other pixel shows the console's, as --png-display does. The
// view asks the session as the OpenGL renderer does, so it also feeds the texture dumps, and
// it is the oracle of that renderer's replacement drawing.
#include "psxrun_hd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_fmv_hd.h"
#include "gpu_hd_textures.h"
#include "psx_atomic_file.h"
#include "psx_log.h"

namespace {

constexpr int kVramW = 1024, kVramH = 512;

const uint16_t *s_vram;   // the console VRAM the view reads

struct View {
    int scale = 0;                  // 0: no view
    std::vector<uint32_t> layer;    // 1024S x 512S, 0xFFRRGGBB; made with the first replaced draw
    std::vector<uint8_t> owned;     // per VRAM pixel: the layer holds it
    std::vector<uint16_t> written;  // the console word a replaced draw left there
    std::vector<uint32_t> cover;    // the pixels of the draw in progress
    GpuHdTextureImage image{};
    bool replaced = false;
} s_view;

uint32_t console_rgb(uint16_t word) {
    uint8_t r, g, b;
    gpu_display_word_rgb(word, &r, &g, &b);
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

uint32_t rgb8(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

uint32_t average(uint32_t below, uint32_t above) {
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) out |= (((below >> sh & 255) + (above >> sh & 255)) / 2) << sh;
    return out;
}

uint32_t window(uint32_t t, uint32_t mask, uint32_t offset) { return (t & ~(mask << 3)) | ((offset & mask) << 3); }

// The console texel at page texel (u, v) of the draw (the window already applied).
uint16_t console_texel(const GrTexturedDraw &d, uint32_t u, uint32_t v) {
    const int mode = (d.texpage >> 7) & 3;
    const uint32_t px = (uint32_t)(d.texpage & 15) * 64, py = (d.texpage & 0x10) ? 256 : 0;
    const uint16_t *row = s_vram + ((py + v) & 511) * kVramW;
    const uint16_t *clut = s_vram + (d.clut_y & 511) * kVramW;
    if (mode == 0) return clut[(d.clut_x + ((row[(px + u / 4) & 1023] >> (4 * (u & 3))) & 15)) & 1023];
    if (mode == 1) return clut[(d.clut_x + ((row[(px + u / 2) & 1023] >> (8 * (u & 1))) & 255)) & 1023];
    return row[(px + u) & 1023];
}

// Pixels the draw covers inside the drawing area: a rectangle's box; a triangle's pixels whose
// corner lies inside it (left and top edges included), as the rasteriser's spans do.
void find_cover(const GrTexturedDraw &d) {
    s_view.cover.clear();
    int l = 0, t = 0, r = kVramW - 1, b = kVramH - 1;
    gr_get_draw_area(&l, &t, &r, &b);
    int x0, y0, x1, y1;
    if (d.kind == GR_DRAW_RECT) {
        x0 = d.x[0], y0 = d.y[0], x1 = d.x[0] + d.w - 1, y1 = d.y[0] + d.h - 1;
    } else {
        x0 = std::min({d.x[0], d.x[1], d.x[2]}), x1 = std::max({d.x[0], d.x[1], d.x[2]}) - 1;
        y0 = std::min({d.y[0], d.y[1], d.y[2]}), y1 = std::max({d.y[0], d.y[1], d.y[2]}) - 1;
    }
    x0 = std::max(x0, l), y0 = std::max(y0, t), x1 = std::min(x1, r), y1 = std::min(y1, b);
    const int64_t area = (int64_t)(d.x[1] - d.x[0]) * (d.y[2] - d.y[0]) - (int64_t)(d.x[2] - d.x[0]) * (d.y[1] - d.y[0]);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            if (d.kind == GR_DRAW_TRIANGLE) {
                if (area == 0) return;
                bool inside = true;
                for (int e = 0; e < 3 && inside; e++) {
                    const int a = e, c = (e + 1) % 3;
                    int64_t w = (int64_t)(d.x[c] - d.x[a]) * (y - d.y[a]) - (int64_t)(d.y[c] - d.y[a]) * (x - d.x[a]);
                    if (area < 0) w = -w;
                    const int dy = d.y[c] - d.y[a], dx = d.x[c] - d.x[a];
                    const bool top_left = area > 0 ? (dy < 0 || (dy == 0 && dx > 0)) : (dy > 0 || (dy == 0 && dx < 0));
                    inside = w > 0 || (w == 0 && top_left);
                }
                if (!inside) continue;
            }
            s_view.cover.push_back((uint32_t)(y & 511) * kVramW + (uint32_t)(x & 1023));
        }
}

// The texture coordinate (continuous) that a sub-pixel centre samples.
void sample_at(const GrTexturedDraw &d, double sx, double sy, double *u, double *v) {
    if (d.kind == GR_DRAW_RECT) {
        *u = d.u[0] + (sx - d.x[0]) * (d.u[1] - d.u[0]) / d.w;
        *v = d.v[0] + (sy - d.y[0]) * (d.v[1] - d.v[0]) / d.h;
        return;
    }
    const double x0 = d.x[0], y0 = d.y[0], x1 = d.x[1], y1 = d.y[1], x2 = d.x[2], y2 = d.y[2];
    const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    const double b1 = ((sx - x0) * (y2 - y0) - (x2 - x0) * (sy - y0)) / area;
    const double b2 = ((x1 - x0) * (sy - y0) - (sx - x0) * (y1 - y0)) / area;
    const double b0 = 1 - b1 - b2;
    *u = b0 * d.u[0] + b1 * d.u[1] + b2 * d.u[2];
    *v = b0 * d.v[0] + b1 * d.v[1] + b2 * d.v[2];
}

// Whether a name-keyed image's texel is drawn, and whether it is semi-transparent, by hd_mode.
bool named_texel(int32_t hd_mode, const uint8_t *t, bool *semi) {
    switch (hd_mode) {
    case GPU_HD_MODE_NAMED: return t[3] >= 128;
    case GPU_HD_MODE_NAMED_SEMI:
        if ((!t[0] && !t[1] && !t[2] && !t[3]) || (!t[0] && !t[1] && !t[2] && t[3] > 242)) return false;
        *semi = t[3] <= 242;
        return true;
    case GPU_HD_MODE_COMPOSED:
        *semi = t[3] < 255;
        return t[3] != 0;
    default: return false;
    }
}

// Paints the replacement over one covered pixel's S x S block of the layer.
void paint(const GrTexturedDraw &d, uint32_t p) {
    const int S = s_view.scale;
    const GpuHdTextureImage &img = s_view.image;
    const int px = (int)(p % kVramW), py = (int)(p / kVramW);
    const uint32_t mx = d.texture_window & 31, my = d.texture_window >> 5 & 31;
    const uint32_t ox = d.texture_window >> 10 & 31, oy = d.texture_window >> 15 & 31;
    const int mode = (d.texpage >> 7) & 3;
    // Pixels reached through the VRAM wrap lie at other screen coordinates: take the nearest.
    const int sx0 = d.x[0] + (((px - d.x[0]) % kVramW) + kVramW) % kVramW;
    const int sy0 = d.y[0] + (((py - d.y[0]) % kVramH) + kVramH) % kVramH;
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            double u, v;
            sample_at(d, (d.kind == GR_DRAW_RECT ? sx0 : px) + (i + 0.5) / S, (d.kind == GR_DRAW_RECT ? sy0 : py) + (j + 0.5) / S,
                      &u, &v);
            const double fu = std::floor(u), fv = std::floor(v);
            const uint32_t tu = window((uint32_t)((int64_t)fu & 255), mx, ox), tv = window((uint32_t)((int64_t)fv & 255), my, oy);
            const double wu = tu + (u - fu), wv = tv + (v - fv);
            int ix = (int)std::floor((wu - img.source_x) / img.source_width * img.width);
            int iy = (int)std::floor((wv - img.source_y) / img.source_height * img.height);
            ix = std::min(std::max(ix, 0), (int)img.width - 1);
            iy = std::min(std::max(iy, 0), (int)img.height - 1);
            const uint8_t *t = img.rgba + (size_t)iy * img.stride + (size_t)ix * 4;
            uint32_t colour;
            uint16_t console = console_texel(d, tu, tv);
            if (img.hd_mode == GPU_HD_MODE_UPLOAD_INDEX) {
                if (t[3] < 128) continue;
                const uint16_t *clut = s_vram + (d.clut_y & 511) * kVramW;
                console = clut[(d.clut_x + (t[0] & (mode == 0 ? 15 : 255))) & 1023];
                if (console == 0) continue;
                colour = console_rgb(console);
            } else if (img.hd_mode == GPU_HD_MODE_UPLOAD) {
                if (t[3] == 0 || console == 0) continue;
                colour = rgb8(t[0], t[1], t[2]);
            } else {
                // Name-keyed images carry their own transparency; the console texel plays no part.
                bool semi_texel = false;
                if (!named_texel(img.hd_mode, t, &semi_texel)) continue;
                colour = rgb8(t[0], t[1], t[2]);
                console = semi_texel ? 0x8000 : 0;
            }
            uint32_t &out = s_view.layer[((size_t)py * S + j) * kVramW * S + (size_t)px * S + i];
            out = d.semi && (console & 0x8000) ? average(out, colour) : colour;
        }
}

// Before a replaced draw, the layer under it holds what is there now (the console's pixel
// where the layer's own is stale).
void settle_cover(void) {
    const int S = s_view.scale;
    for (uint32_t p : s_view.cover) {
        if (s_view.owned[p] && s_view.written[p] == s_vram[p]) continue;
        const uint32_t c = console_rgb(s_vram[p]);
        const size_t x = p % kVramW, y = p / kVramW;
        for (int j = 0; j < S; j++)
            for (int i = 0; i < S; i++) s_view.layer[(y * S + j) * kVramW * S + x * S + i] = c;
    }
}

void observe(const GrTexturedDraw *d) {
    if (d->phase == GR_DRAW_BEFORE) {
        s_view.replaced = gpu_hd_textures_acquire_draw((uint16_t)d->texpage, (uint16_t)d->clut_x, (uint16_t)d->clut_y, d->uv,
                                                       d->texture_window, d->semi, &s_view.image) == 1 &&
                          s_view.image.rgba && s_view.image.source_width > 0 && s_view.image.source_height > 0;
        find_cover(*d);
        if (!s_view.replaced) return;
        if (s_view.layer.empty()) s_view.layer.assign((size_t)kVramW * kVramH * s_view.scale * s_view.scale, 0xFF000000u);
        settle_cover();
        for (uint32_t p : s_view.cover) paint(*d, p);
        return;
    }
    for (uint32_t p : s_view.cover) {
        s_view.owned[p] = s_view.replaced;
        s_view.written[p] = s_vram[p];
    }
    gpu_hd_textures_release_image(&s_view.image);
    s_view.replaced = false;
}

int write_view(const char *path, char *err, size_t err_size) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const uint32_t w = info.width, h = info.visible_height, first = info.first_source_line, S = (uint32_t)s_view.scale;
    if (!w || !h) return psx_fail(err, err_size, "psxrun: the display area is empty (%ux%u)", w, h);
    std::vector<uint8_t> rgb((size_t)w * S * h * S * 3);
    for (uint32_t y = 0; y < h * S; y++)
        for (uint32_t x = 0; x < w * S; x++) {
            const uint32_t dx = x / S, dy = first + y / S;
            const uint32_t vx = (info.x + dx) & 1023, vy = (info.y + dy) & 511, p = vy * kVramW + vx;
            uint8_t *o = &rgb[((size_t)y * w * S + x) * 3];
            if (!info.depth24 && !s_view.layer.empty() && s_view.owned[p] && s_view.written[p] == s_vram[p]) {
                const uint32_t c = s_view.layer[((size_t)vy * S + y % S) * kVramW * S + (size_t)vx * S + x % S];
                o[0] = (uint8_t)(c >> 16), o[1] = (uint8_t)(c >> 8), o[2] = (uint8_t)c;
            } else {
                gpu_display_pixel_rgb(&info, dx, dy, &o[0], &o[1], &o[2]);
            }
        }
    std::vector<uint8_t> png;
    auto append = [](void *ctx, void *data, int size) {
        auto *out = static_cast<std::vector<uint8_t> *>(ctx);
        out->insert(out->end(), (const uint8_t *)data, (const uint8_t *)data + size);
    };
    if (!stbi_write_png_to_func(append, &png, (int)(w * S), (int)(h * S), 3, rgb.data(), (int)(w * S * 3)) || png.empty())
        return psx_fail(err, err_size, "psxrun: PNG encoding of %ux%u failed", w * S, h * S);
    return psx_atomic_write_file(path, png.data(), png.size(), err, err_size);
}

std::string json_text(const char *s) {
    std::string out = "\"";
    for (const char *c = s ? s : ""; *c; c++) {
        const unsigned char ch = (unsigned char)*c;
        if (ch == '"' || ch == '\\') out += '\\', out += (char)ch;
        else if (ch < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", ch);
            out += esc;
        } else {
            out += (char)ch;
        }
    }
    return out + "\"";
}

std::string fmv_json(void) {
    char buf[1024];
    const int n = gpu_fmv_hd_debug_json(buf, sizeof buf);
    return n > 0 && (size_t)n < sizeof buf ? buf : "";
}

void print_diag(void) {
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    auto u = [](uint64_t v) { return std::to_string(v); };
    const std::string json =
        "{\"root\":" + json_text(d.root) + ",\"active\":" + u(d.active) + ",\"replacements\":" + u(d.replacements) +
        ",\"dump\":" + u(d.dump) + ",\"format\":" + u(d.format) + ",\"draw_queries\":" + u(d.draw_queries) +
        ",\"matched_draws\":" + u(d.matched_draws) + ",\"ready_draws\":" + u(d.ready_draws) +
        ",\"applied_draws\":" + u(d.applied_draws) + ",\"dumped_textures\":" + u(d.dumped_textures) +
        ",\"replacement_count\":" + u(d.replacement_count) + ",\"diagnostic\":" + json_text(d.diagnostic) +
        ",\"pending_dump_sources\":" + u(d.pending_dump_sources) + ",\"composition_hits\":" + u(d.composition_hits) +
        ",\"composition_builds\":" + u(d.composition_builds) + ",\"composition_pixels\":" + u(d.composition_pixels) +
        ",\"gl_uploads\":" + u(d.gl_uploads) + ",\"gl_evictions\":" + u(d.gl_evictions) +
        ",\"decoded_images\":" + u(d.decoded_images) + ",\"decode_evictions\":" + u(d.decode_evictions) +
        ",\"decoded_bytes\":" + u(d.decoded_bytes) + ",\"fmv_hd\":{" + fmv_json() + "}}";
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
}

}  // namespace

int psxrun_hd_start(const PsxRunOptions &opt, char *err, size_t err_size) {
    if (!opt.hd_pack.empty() &&
        !gpu_hd_textures_configure(opt.hd_pack.c_str(), !opt.hd_no_replace, opt.hd_dump, err, err_size))
        return 0;
    if (!opt.png_hd.empty()) {
        s_vram = gpu_get_vram();
        s_view.scale = opt.hd_scale;
        s_view.owned.assign((size_t)kVramW * kVramH, 0);
        s_view.written.assign((size_t)kVramW * kVramH, 0);
        gr_set_textured_draw_observer(observe);
    }
    return 1;
}

int psxrun_hd_finish(const PsxRunOptions &opt, char *err, size_t err_size) {
    gr_set_textured_draw_observer(nullptr);
    int ok = 1;
    if (!opt.png_hd.empty()) ok = write_view(opt.png_hd.c_str(), err, err_size);
    gpu_hd_textures_flush_dumps();   // the diagnostics count and report every dump of the run
    if (opt.hd_diag) print_diag();
    gpu_hd_textures_shutdown();
    return ok;
}
