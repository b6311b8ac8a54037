// Texture banks: VRAM-shaped images of 16-bit words that the mod runtime supplies by number.
// While one is selected, textured primitives read their texels (and, unless the live-CLUT flag
// is set, their CLUT entries) from it, addressed exactly as VRAM would be.
#include <cstdint>

#include "gl_internal.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gpu_services.h"

namespace {
constexpr int kBanks = 65536;

GLuint s_bank_tex[kBanks];   // id 0 never has one
GLuint s_selected_bank_tex;
int s_selected_bank_live_clut;

// An R16UI texture of the bank's words; 0 when the mod runtime has none or GL refuses it.
GLuint make_bank_texture(int bank) {
    const GlRendererHooks *h = gl_hooks();
    int w = 0, h_px = 0;
    const uint16_t *px = h && h->bank_pixels ? h->bank_pixels(bank, &w, &h_px) : nullptr;
    if (!px || w < 1 || h_px < 1) return 0;
    drain_gl_errors();
    GLint align = 4, row = 0;
    g_gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    g_gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLuint tex = new_texture();
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h_px, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, align);
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, row);
    if (g_gl.GetError() != GL_NO_ERROR) {
        g_gl.DeleteTextures(1, &tex);
        drain_gl_errors();
        return 0;
    }
    return tex;
}

int select_bank(int id, const char *reason) {
    rth_borrow(reason);
    s_selected_bank_live_clut = 0;
    const int bank = id & 0xFFFF;
    if (!bank) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (!gl_renderer_texture_banks_supported()) return 0;
    if (!s_bank_tex[bank]) s_bank_tex[bank] = make_bank_texture(bank);
    if (!s_bank_tex[bank]) return 0;
    s_selected_bank_tex = s_bank_tex[bank];
    return 1;
}
}  // namespace

int gl_renderer_texture_banks_supported(void) {
    const GlRenderer &r = g_glr;
    if (!r.raster_ok || r.hd_native_authority) return 0;
    if (!r.cpu_auth_dual) return 1;
    // Under dual raster banks would leave the authoritative software picture, unless the title's
    // netplay profile demands them.
    const GlRendererHooks *h = gl_hooks();
    return h && h->netplay_active && h->netplay_active() && h->netplay_requires_banks && h->netplay_requires_banks();
}

int gl_renderer_select_texture_bank(int bank) { return select_bank(bank, "select_texture_bank"); }

int gl_renderer_select_texture_bank_live_clut(int bank) {
    const int ok = select_bank(bank, "select_texture_bank_live_clut");
    if (ok && (bank & 0xFFFF)) s_selected_bank_live_clut = 1;
    return ok;
}

void gl_renderer_forget_texture_bank_range(unsigned first, unsigned count) {
    const uint64_t lo = first & 0xFFFFu;
    if (!lo || !count || lo + (uint64_t)count > kBanks) return;
    rth_borrow("forget_texture_bank_range");
    const int ctx = g_glr.have_ctx;
    if (ctx) flush_batches(SITE_BANK_FORGET);
    for (uint64_t id = lo; id < lo + count; id++) {
        GLuint &tex = s_bank_tex[id];
        if (!tex) continue;
        if (tex == s_selected_bank_tex) {
            s_selected_bank_tex = 0;
            s_selected_bank_live_clut = 0;
        }
        if (tex == s_tb_key.bank) {
            s_tb_key.bank = 0;
            s_tb_key.live_clut = 0;
        }
        if (ctx) g_gl.DeleteTextures(1, &tex);
        tex = 0;
    }
}

void banks_drop_selection(void) {
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
}

GLuint bank_selected_texture(void) { return s_selected_bank_tex; }
int bank_selected_live_clut(void) { return s_selected_bank_live_clut; }
GLuint bank_texture(int id) { return s_bank_tex[id & 0xFFFF]; }

void banks_release(void) {
    for (GLuint &tex : s_bank_tex) {
        if (tex && g_glr.have_ctx) g_gl.DeleteTextures(1, &tex);
        tex = 0;
    }
    banks_drop_selection();
}
