#include "gpu_fake_backend.h"
#include "psx_machine.h"

#include <cstdio>
#include <sstream>

#include "gpu.h"
#include "gpu_services.h"
#include "gpu_vram.h"
#include "psx_install.h"

std::vector<std::string> g_fake_calls;

namespace {
int s_draw_area[4] = {0, 0, 1023, 511};

template <class... A>
void rec(const char *name, A... args) {
    std::ostringstream s;
    s << name << "(";
    bool first = true;
    ((s << (first ? "" : ",") << args, first = false), ...);
    s << ")";
    g_fake_calls.push_back(s.str());
}

const GpuBackend kFake = {
    "fake",
    [](uint16_t *) { rec("init"); },
    [](int s) { rec("set_scale", s); },
    []() { return 1; },
    [](int m) { rec("set_texture_filter", m); return m; },
    []() { return 0; },
    [](int e, int m) { rec("set_semi_transparency", e, m); },
    [](int s, int c) { rec("set_mask_bits", s, c); },
    [](uint32_t w) { rec("set_texture_window", w); },
    [](int r, int g, int b, int raw) { rec("set_color_modulation", r, g, b, raw); },
    [](int v, int x0, int y0, int x1, int y1, int x2, int y2) { rec("set_precise_triangle", v, x0, y0, x1, y1, x2, y2); },
    [](int e, float a, float b, float c) { rec("set_perspective_triangle", e, a, b, c); },
    [](int e) { rec("set_dither", e); },
    [](int x, int y, int w, int h, uint16_t c) { rec("fill_rect", x, y, w, h, c); },
    [](int sx, int sy, int dx, int dy, int w, int h) { rec("copy_rect", sx, sy, dx, dy, w, h); },
    [](int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) { rec("draw_flat_triangle", x0, y0, x1, y1, x2, y2, c); },
    [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
        rec("draw_gouraud_triangle", x0, y0, c0, x1, y1, c1, x2, y2, c2);
    },
    [](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2, int cx, int cy,
       int p) { rec("draw_textured_triangle", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, p); },
    [](int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2, int y2, int u2,
       int v2, uint32_t c2, int cx, int cy, int p, int raw) {
        rec("draw_shaded_textured_triangle", x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, p, raw);
    },
    [](int x, int y, int w, int h, uint16_t c) { rec("draw_flat_rect", x, y, w, h, c); },
    [](int x, int y, int w, int h, int u, int v, int cx, int cy, int p) { rec("draw_textured_rect", x, y, w, h, u, v, cx, cy, p); },
    [](int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int p) {
        rec("draw_textured_rect_scaled", x, y, w, h, u0, v0, u1, v1, cx, cy, p);
    },
    [](int x0, int y0, int x1, int y1, uint16_t c) { rec("draw_line", x0, y0, x1, y1, c); },
    [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) { rec("draw_shaded_line", x0, y0, c0, x1, y1, c1); },
    [](uint32_t *, int, int, int, int, int) { return 0; },
    [](uint32_t *, int, int, int, int, int) { return 0; },
    [](int x, int y, uint16_t p) { vram[(y & 511) * 1024 + (x & 1023)] = p; },
    [](int x, int y) { return vram[(y & 511) * 1024 + (x & 1023)]; },
    [](int x, int y, int w, int h, const uint16_t *) { rec("vram_transfer_in", x, y, w, h); },
    [](int x, int y, int w, int h, uint16_t *dst) {
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++) dst[r * w + c] = vram[((y + r) & 511) * 1024 + ((x + c) & 1023)];
    },
    [](int l, int t, int r, int b) {
        rec("set_draw_area", l, t, r, b);
        s_draw_area[0] = l, s_draw_area[1] = t, s_draw_area[2] = r, s_draw_area[3] = b;
    },
    [](int *l, int *t, int *r, int *b) { *l = s_draw_area[0], *t = s_draw_area[1], *r = s_draw_area[2], *b = s_draw_area[3]; },
    [](int x, int y) { rec("set_draw_offset", x, y); },
    nullptr, nullptr, nullptr, nullptr, nullptr,
    [](int base, int y, int h, uint16_t c, int flags) { rec("wide_clear_margins", base, y, h, c, flags); },
    nullptr, nullptr, nullptr, nullptr,
    [](int open) { rec("vram_upload_open", open); },
    nullptr,
};

// Selected as the Vulkan renderer's table while installed.
const GpuRendererHooks kFakeHooks = {[]() { return &kFake; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

void fake_backend_install(void) {
    gr_set_renderer_hooks(2, &kFakeHooks);
    fflush(stdout);
    gr_set_backend(2);
    psx_runtime_install();
    psx_machine_reset();
    g_fake_calls.clear();
}

void software_backend_install(void) {
    gr_set_renderer_hooks(2, nullptr);
    gr_set_backend(0);
    psx_runtime_install();
    psx_machine_reset();
}

std::vector<std::string> fake_calls_matching(const std::vector<std::string> &prefixes) {
    std::vector<std::string> out;
    for (const std::string &c : g_fake_calls) {
        bool keep = prefixes.empty();
        for (const std::string &p : prefixes) keep = keep || c.rfind(p, 0) == 0;
        if (keep) out.push_back(c);
    }
    return out;
}
