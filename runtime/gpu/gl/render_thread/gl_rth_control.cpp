// The render thread as the OpenGL renderer drives it: eligibility, start and stop with the two
// VRAM copies and the present thread, the context callback, borrowing and the hand-back at the
// frame boundary, the record-or-run decision and the recording of presents with their layers.
#include <SDL3/SDL_hints.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_present_thread.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gpu.h"
#include "gpu_hd_textures.h"
#include "present_thread.h"
#include "psx_exit.h"
#include "psx_openxr.h"
#include "sw_renderer.h"
#include "ws_engine.h"

namespace {
RthState s_rth;
constexpr size_t kVramBytes = 1024 * 512 * 2;

void bind_vram(uint16_t *vram) {
    g_glr.vram = vram;
    sw_renderer_rebind_vram(vram);
    gpu_hd_textures_bind_vram(vram);
}

// The recorders' mirrors from the renderer's own state (the emulator thread has the context).
void refresh_mirrors(void) {
    RthState &t = s_rth;
    t.m_scale = g_glr.out_scale;
    GL_BACKEND.get_draw_area(&t.m_area[0], &t.m_area[1], &t.m_area[2], &t.m_area[3]);
    GlWideMirror w{};
    gl_wide_mirror(&w);
    t.m_wide_w = w.width;
    t.m_wide_off = w.offset;
    t.m_cur = w.current;
    for (int i = 0; i < 4; i++) t.m_base[i] = w.base[i];
}

// The local player's viewport width in split-screen netplay, 0 when it does not apply.
int netplay_viewport_width(void) {
    int left = 0, width = 0;
    return ws_local_viewport_layout(&left, nullptr, &width, nullptr) ? width : 0;
}

uint32_t copy_layers(uint8_t *dst, const GlOsdLayers &l, uint32_t mask) {
    uint32_t at = 0;
    for (int i = 0; i < GL_OSD_LAYERS; i++) {
        if (!(mask & 1u << i)) continue;
        const size_t n = (size_t)l.image[i].w * (size_t)l.image[i].h * 4;
        std::memcpy(dst + at, l.image[i].px, n);
        at += (uint32_t)n;
    }
    return at;
}
}  // namespace

RthState &rth_state(void) { return s_rth; }

int rth_recording(void) { return s_rth.on && !rt_on_render_thread() && !rt_held(); }

void rth_borrow(const char *reason) {
    if (!rth_recording()) return;
    rt_acquire(reason);
    if (g_glr.hd_native_authority) std::memcpy(s_rth.vram_pub, s_rth.vram_priv, kVramBytes);
    bind_vram(s_rth.vram_pub);
}

int gl_rth_on(void) { return s_rth.on; }
uint64_t gl_rth_presents(void) { return s_rth.presents; }

int gl_rth_eligible(void) {
    const GlRenderer &r = g_glr;
    if (!r.raster_ok || !r.have_ctx || r.cpu_auth_dual || r.depth24_skip_up) return 0;
    if (r.hd_native_authority && s_rth.upload_open) return 0;
    if (gpu_display_is_depth24() || r.pass_active) return 0;
    const GlRendererHooks *h = gl_hooks();
    if (h && h->netplay_active && h->netplay_active()) return 0;
    if (psx_openxr_session_active()) return 0;   // a headset session presents on this thread
    return gr_backend() == 1;
}

void gl_rth_ctx(void *, int acquire) {
    const GlContextSeam *seam = g_glr.seam;
    if (!seam) return;
    if (acquire) {
        char err[160] = "";
        if (!seam->make_current(err, sizeof err))
            std::printf("psxzorvek: render thread: the GL context could not be made current: %s\n", err);
        return;
    }
    // The context leaves the render thread: a frame being measured has lost its time, and what
    // frame generation captured may miss what the borrower draws.
    if (rt_on_render_thread()) {
        rthf_taint();
        if (const RthFgHooks *fg = rth_fg_hooks()) fg->lent();
    }
    g_gl.Flush();
    if (seam->release_current) seam->release_current();
}

namespace {
// The slots' format: without alpha in the window's back buffer, RGB8; RGBA8 when unsure.
GLenum slot_format(void) {
    if (!g_gl.GetFramebufferAttachmentParameteriv) return GL_RGBA8;
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    while (g_gl.GetError() != GL_NO_ERROR) {
    }
    GLint alpha = 8;
    g_gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    return g_gl.GetError() == GL_NO_ERROR && alpha <= 0 ? GL_RGB8 : GL_RGBA8;
}

void start_present_thread(void) {
    RthState &t = s_rth;
    if (!t.pt_want || gl_pt_on() || !g_glr.have_ctx || !g_glr.seam || !g_glr.seam->create_shared) return;
    if (!g_gl.FenceSync || !g_gl.WaitSync || !g_gl.DeleteSync) {
        std::printf("psxzorvek: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    const GLenum format = slot_format();
    if (gl_pt_start(t.pt_slots, format)) {
        std::printf("psxzorvek: present thread on (%d slots)\n", t.pt_slots);
        std::fflush(stdout);
    }
}

// An exit while the threads run (a quit, a signal, a fatal stop) ends them first, the render
// thread before the present thread it feeds; the renderer's own state is left as it is.
void stop_threads_at_exit(void) {
    if (!s_rth.on) return;
    rt_stop_at_exit();
    pt_stop_at_exit();
}
}  // namespace

void rth_set_present_thread(int want, int slots) {
    s_rth.pt_want = want != 0;
    s_rth.pt_slots = slots < 2 ? 2 : slots > 4 ? 4 : slots;
}

int gl_rth_start(RtExecFn exec, void *user, uint64_t ring_bytes, int frames_ahead) {
    GlRenderer &r = g_glr;
    if (s_rth.on || !exec || !r.vram || !gl_rth_eligible()) return 0;
    auto *priv = static_cast<uint16_t *>(std::malloc(kVramBytes));
    if (!priv) return 0;
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // What is batched or queued here is drawn before the context leaves this thread.
    flush_batches(SITE_FRAME);
    flush_uploads_if_any();
    uint16_t *pub = r.vram;
    std::memcpy(priv, pub, kVramBytes);
    const int pt_want = s_rth.pt_want, pt_slots = s_rth.pt_slots;
    s_rth = RthState{};
    s_rth.pt_want = pt_want;
    s_rth.pt_slots = pt_slots;
    s_rth.vram_pub = pub;
    s_rth.vram_priv = priv;
    refresh_mirrors();
    bind_vram(priv);
    rth_replay_reset();
    rthf_restart();
    const RthFgHooks *fg = rth_fg_hooks();
    if (fg) fg->started();
    start_present_thread();
    const RtConfig config = {ring_bytes, frames_ahead < 1 ? 1 : frames_ahead > 8 ? 8 : frames_ahead, exec, gl_rth_ctx,
                             user, fg ? fg->tick : nullptr};
    if (!rt_start(&config)) {
        pt_end();
        bind_vram(pub);
        std::free(priv);
        s_rth = RthState{};
        s_rth.pt_want = pt_want;
        s_rth.pt_slots = pt_slots;
        return 0;
    }
    s_rth.on = 1;
    psx_exit_hook_add(stop_threads_at_exit);
    gr_refresh_backend();
    return 1;
}

void gl_rth_stop(void) {
    if (!s_rth.on) return;
    const int held = rt_held();
    rt_stop();
    pt_end();
    s_rth.on = 0;
    // Held: the emulator's copy already has the latest picture. Otherwise the render thread's
    // copy is the current one.
    if (!held) std::memcpy(s_rth.vram_pub, s_rth.vram_priv, kVramBytes);
    bind_vram(s_rth.vram_pub);
    std::free(s_rth.vram_priv);
    s_rth.vram_priv = nullptr;
    gr_refresh_backend();
}

void gl_rth_frame_boundary(void) {
    if (!s_rth.on) return;
    if (const RthFgHooks *fg = rth_fg_on()) fg->pace();
    if (rt_held()) {
        if (gl_rth_eligible()) {
            std::memcpy(s_rth.vram_priv, s_rth.vram_pub, kVramBytes);
            bind_vram(s_rth.vram_priv);
            refresh_mirrors();
            rt_release();
        }
    } else if (!gl_rth_eligible() && !rt_on_render_thread()) {
        rth_borrow("ineligible");
    }
    if (!rt_held() && rthf_measuring()) {
        if (rt_cmd_begin(RTH_FRAME_BOUNDARY, 0, 4)) rt_cmd_commit();
    }
    rt_frame_end();
}

int rth_record_mode(void) {
    if (gpu_display_is_depth24()) {
        rth_borrow("depth24");
        return 0;
    }
    if (s_rth.m_wide_w <= 0) return 1;
    const int flat = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
    const int vp_w = netplay_viewport_width();
    const int full = gpu_ws_background_requires_full_composite() ? 1 : 0;
    if (flat == s_rth.e_flat_bd && vp_w == s_rth.e_vp_w && full == s_rth.e_bg_full) return 1;
    const uint32_t facts[3] = {(uint32_t)flat, (uint32_t)vp_w, (uint32_t)full};
    if (void *p = rt_cmd_begin(RTH_WIDE_FACTS, 0, sizeof facts)) {
        std::memcpy(p, facts, sizeof facts);
        rt_cmd_commit();
        s_rth.e_flat_bd = flat;
        s_rth.e_vp_w = vp_w;
        s_rth.e_bg_full = full;
    }
    return 1;
}

int rth_record_present(int opcode, int word_count, const uint32_t *words) {
    GlOsdLayers l{};
    RthPresentHead head{};
    const GlRendererHooks *h = gl_hooks();
    if (h && h->osd_layers) head.needs_present = (uint32_t)h->osd_layers(&l);
    uint64_t bytes = sizeof head;
    for (int i = 0; i < GL_OSD_LAYERS; i++) {
        const GlOsdImage &im = l.image[i];
        if (!im.px || im.w < 1 || im.h < 1) continue;
        head.layer_mask |= 1u << i;
        head.width[i] = (uint32_t)im.w;
        head.height[i] = (uint32_t)im.h;
        bytes += (uint64_t)im.w * (uint64_t)im.h * 4;
    }
    head.slide = l.slide;
    const int n = word_count < 0 ? 0 : word_count > 8 ? 8 : word_count;
    if (n) std::memcpy(head.words, words, (size_t)n * 4);
    head.word_count = (uint32_t)n;
    auto *p = bytes <= UINT32_MAX ? static_cast<uint8_t *>(rt_cmd_begin(opcode, 0, (uint32_t)bytes)) : nullptr;
    if (!p) return 0;
    std::memcpy(p, &head, sizeof head);
    copy_layers(p + sizeof head, l, head.layer_mask);
    rt_cmd_commit();
    if (h && h->osd_presented) h->osd_presented();
    s_rth.presents++;
    return 1;
}
