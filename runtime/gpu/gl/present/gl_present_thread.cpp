// The present thread's slots: the producer draws each frame into an off-screen slot of the
// window's size (every bind of framebuffer 0 is redirected there), hands it over with a GPU
// fence, and the present thread copies it to the window on its own context and swaps. Both
// directions wait on the GPU only, so a blocking swap never stalls the producer.
#include <atomic>
#include <cstdio>

#include "gl_internal.h"
#include "gl_present_thread.h"
#include "gl_swap.h"
#include "present_thread.h"

namespace {
// Carries frames from the render context to the window through up to four off-screen slots. The
// producer draws into the current slot, fences it and submits it; the present callback, on the
// shared context, waits on that fence, copies the slot to the window, swaps and returns a fence
// for the producer to wait on. Textures and fences are shared between the contexts but
// framebuffers are not, so each side keeps its own framebuffer over the same texture. Starting
// replaces the renderer's BindFramebuffer pointer and ending restores it.
constexpr int kSlots = 4;

struct Slots {
    int on = 0;
    GLenum format = GL_RGBA8;
    decltype(g_gl.BindFramebuffer) raw_bind = nullptr;
    // Producer side.
    GLuint fbo[kSlots] = {}, rb[kSlots] = {}, tex[kSlots] = {};
    int w[kSlots] = {}, h[kSlots] = {};
    uint32_t gen[kSlots] = {};
    uint64_t gpu_waits = 0;
    // Present-thread side: framebuffers are not shared between contexts.
    GLuint p_fbo[kSlots] = {};
    uint32_t p_gen[kSlots] = {};
    uint64_t presents = 0, scaled = 0;
    std::atomic<GlPtProbe> probe{nullptr};
    std::atomic<GlPtWindowProbe> window_probe{nullptr};
    // The swap interval asked for and its change count; the present thread applies a change
    // on its own context at its next present (-1: apply at the first).
    std::atomic<int> interval{1};
    std::atomic<int64_t> interval_gen{0};
    int64_t p_interval_gen = -1;
    uint64_t interval_applied = 0;
};
Slots s_pt;

void window_size(int *w, int *h) {
    *w = *h = 1;
    // A failed or empty size becomes 1 x 1, so a slot's texture and renderbuffer never get a zero
    // dimension.
    if (!g_glr.seam->drawable_size(w, h) || *w < 1 || *h < 1) *w = *h = 1;
}

// Bound with the renderer's framebuffer 0 going to the current slot while the thread runs.
void bind_redirect(GLenum target, GLuint fbo) {
    // While on is 0, framebuffer 0 passes through unchanged; other names always do.
    s_pt.raw_bind(target, fbo == 0 && s_pt.on ? pt_target_fbo() : fbo);
}

void delete_slot(int i) {
    if (s_pt.fbo[i]) g_gl.DeleteFramebuffers(1, &s_pt.fbo[i]);
    if (s_pt.rb[i]) g_gl.DeleteRenderbuffers(1, &s_pt.rb[i]);
    if (s_pt.tex[i]) g_gl.DeleteTextures(1, &s_pt.tex[i]);
    s_pt.fbo[i] = s_pt.rb[i] = s_pt.tex[i] = 0;
}

int pt_cb_ctx(void *, int acquire) {
    char err[160] = "";
    if (acquire) {
        if (!g_glr.seam->make_shared_current(err, sizeof err)) return 0;
        // The change counter starts at 0 and only grows, so -1 never matches it and the first
        // present on this context sets the interval.
        s_pt.p_interval_gen = -1;
        return 1;
    }
    // These framebuffers belong to the present thread's context, so they are deleted while it is
    // still current.
    for (int i = 0; i < kSlots; i++) {
        if (s_pt.p_fbo[i]) g_gl.DeleteFramebuffers(1, &s_pt.p_fbo[i]);
        s_pt.p_fbo[i] = 0;
        s_pt.p_gen[i] = 0;
    }
    g_gl.Finish();
    g_glr.seam->release_current();
    return 1;
}

void gpu_wait(uint64_t fence) {
    if (!fence) return;
    // WaitSync queues the wait on the GPU and returns at once. Deleting the fence straight after
    // is allowed, since GL keeps it until the wait is over; each fence is therefore good for one
    // wait.
    g_gl.WaitSync(reinterpret_cast<GLsync>(fence), 0, GL_TIMEOUT_IGNORED);
    g_gl.DeleteSync(reinterpret_cast<GLsync>(fence));
}

// The slot's picture to the window: 1:1 when the sizes agree, else scaled over black (a slot
// drawn before a resize).
uint64_t pt_cb_present(void *, int slot, uint64_t fence) {
    // The count is read before the value, the reverse of the setter's order. A change landing in
    // between is applied now and once more at the next present, but is not missed.
    const int64_t gen = s_pt.interval_gen.load();
    if (gen != s_pt.p_interval_gen) {
        s_pt.p_interval_gen = gen;
        const int interval = s_pt.interval.load();
        if (!g_glr.seam->set_swap_interval(interval) && interval < 0) g_glr.seam->set_swap_interval(1);
        s_pt.interval_applied++;
    }
    gpu_wait(fence);
    if (!s_pt.p_fbo[slot]) g_gl.GenFramebuffers(1, &s_pt.p_fbo[slot]);
    s_pt.raw_bind(GL_READ_FRAMEBUFFER, s_pt.p_fbo[slot]);
    // Compares generations rather than texture names, because GL may hand a deleted name out
    // again. A new slot has generation 1 against 0 here, so its texture is attached at its first
    // present.
    if (s_pt.p_gen[slot] != s_pt.gen[slot]) {
        g_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pt.tex[slot], 0);
        s_pt.p_gen[slot] = s_pt.gen[slot];
    }
    // Goes through raw_bind, since the redirected pointer would turn 0 into a slot instead of the
    // window.
    s_pt.raw_bind(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor would clip both the clear and the blit.
    g_gl.Disable(GL_SCISSOR_TEST);
    const int sw = s_pt.w[slot], sh = s_pt.h[slot];
    if (GlPtProbe probe = s_pt.probe.load()) {
        uint8_t px[4] = {};
        g_gl.ReadPixels(sw / 2, sh / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        probe(slot, s_pt.gen[slot], (uint32_t)px[0] << 16 | px[1] << 8 | px[2]);
    }
    int W, H;
    window_size(&W, &H);
    const int same = sw == W && sh == H;
    if (same) {
        g_gl.BlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        g_gl.Viewport(0, 0, W, H);
        g_gl.ClearColor(0, 0, 0, 1);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        g_gl.BlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        s_pt.scaled++;
    }
    s_pt.raw_bind(GL_READ_FRAMEBUFFER, 0);
    if (GlPtWindowProbe probe = s_pt.window_probe.load()) probe(slot, W, H);
    // Placed after the copy and before the swap, so it signals when the slot has been read, not
    // when the swap is done.
    const GLsync done = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    s_pt.presents++;
    return reinterpret_cast<uint64_t>(done);
}

void pt_cb_dispose(void *, uint64_t fence) {
    if (fence) g_gl.DeleteSync(reinterpret_cast<GLsync>(fence));
}
}  // namespace

GLuint pt_target_fbo(void) {
    const int slot = pt_current();
    if (slot < 0) return 0;
    int W, H;
    window_size(&W, &H);
    if (s_pt.fbo[slot] && s_pt.w[slot] == W && s_pt.h[slot] == H) return s_pt.fbo[slot];
    // This can run inside any bind of framebuffer 0, so the caller's texture and renderbuffer
    // bindings are saved here and put back below.
    GLint tex = 0, rb = 0;
    g_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    g_gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    delete_slot(slot);
    g_gl.GenTextures(1, &s_pt.tex[slot]);
    g_gl.BindTexture(GL_TEXTURE_2D, s_pt.tex[slot]);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, (GLint)s_pt.format, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_gl.GenRenderbuffers(1, &s_pt.rb[slot]);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, s_pt.rb[slot]);
    g_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    g_gl.GenFramebuffers(1, &s_pt.fbo[slot]);
    s_pt.raw_bind(GL_FRAMEBUFFER, s_pt.fbo[slot]);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pt.tex[slot], 0);
    g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pt.rb[slot]);
    if (g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::printf("psxzorvek: present thread: slot FBO incomplete\n");
    g_gl.BindTexture(GL_TEXTURE_2D, (GLuint)tex);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, (GLuint)rb);
    s_pt.w[slot] = W;
    s_pt.h[slot] = H;
    // Tells the present thread to attach the new texture to its own framebuffer.
    s_pt.gen[slot]++;
    return s_pt.fbo[slot];
}

int gl_pt_start(int slots, GLenum format) {
    const GlContextSeam *seam = g_glr.seam;
    if (s_pt.on || !g_glr.have_ctx || !seam || !seam->create_shared || !g_gl.FenceSync || !g_gl.WaitSync) return 0;
    char err[160] = "";
    if (!seam->create_shared(err, sizeof err)) {
        std::printf("psxzorvek: present thread: shared context failed (%s); swaps stay on the render thread\n", err);
        char again[160] = "";
        seam->make_current(again, sizeof again);
        return 0;
    }
    s_pt.format = format;
    s_pt.raw_bind = g_gl.BindFramebuffer;
    // raw_bind must be set before the thread starts, because the present callback binds through
    // it.
    g_gl.BindFramebuffer = bind_redirect;
    s_pt.interval.store(g_glr.swap_interval);
    // The thread takes the shared context; this one keeps the main one.
    const PtConfig config = {slots < 2 ? 2 : slots > kSlots ? kSlots : slots, pt_cb_ctx, pt_cb_present,
                             pt_cb_dispose, nullptr};
    // The slot count is clamped to 2..4: 1 becomes 2 and 9 becomes 4. On failure the pointer, the
    // shared context and the current context are all put back.
    if (!pt_start(&config)) {
        std::printf("psxzorvek: present thread: start failed; swaps stay on the render thread\n");
        g_gl.BindFramebuffer = s_pt.raw_bind;
        seam->destroy_shared();
        char again[160] = "";
        seam->make_current(again, sizeof again);
        return 0;
    }
    s_pt.on = 1;
    return 1;
}

void gl_present_thread_swap(void) {
    pt_target_fbo();
    const GLsync drawn = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The fence must be flushed to the GPU before another context can rely on waiting for it.
    g_gl.Flush();
    uint64_t consumed = 0;
    pt_submit(reinterpret_cast<uint64_t>(drawn), &consumed, nullptr);
    // 0 means there is no earlier present to wait for.
    if (consumed) {
        gpu_wait(consumed);
        s_pt.gpu_waits++;
    }
    GLint draw = 0, read = 0;
    g_gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    g_gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // A submitted slot is no longer the producer's to draw in, so a binding still on a slot is
    // dropped. The next bind of 0 through the redirect picks the current slot.
    for (int i = 0; i < kSlots; i++) {
        if (!s_pt.fbo[i]) continue;
        if ((GLuint)draw == s_pt.fbo[i]) s_pt.raw_bind(GL_DRAW_FRAMEBUFFER, 0);
        if ((GLuint)read == s_pt.fbo[i]) s_pt.raw_bind(GL_READ_FRAMEBUFFER, 0);
    }
}

int gl_pt_on(void) { return s_pt.on; }

void pt_end(void) {
    if (!s_pt.on) return;
    g_gl.Flush();
    // The thread is stopped before the slots it reads are deleted.
    pt_stop();
    s_pt.on = 0;
    for (int i = 0; i < kSlots; i++) {
        delete_slot(i);
        s_pt.w[i] = s_pt.h[i] = 0;
        // Matches the present side's p_gen, cleared when its context is released, so a restart
        // attaches afresh from generation 1.
        s_pt.gen[i] = 0;
    }
    g_glr.seam->destroy_shared();
    char err[160] = "";
    g_glr.seam->make_current(err, sizeof err);
    g_gl.BindFramebuffer = s_pt.raw_bind;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The counters carry on across restarts, while the generations begin again after pt_end.
void gl_pt_stats(GlPtStats *out) {
    *out = GlPtStats{s_pt.gpu_waits, s_pt.presents, s_pt.scaled, s_pt.interval_applied, {}};
    for (int i = 0; i < kSlots; i++) out->gen[i] = s_pt.gen[i];
}

void gl_pt_set_probe(GlPtProbe probe) { s_pt.probe.store(probe); }
void gl_pt_set_window_probe(GlPtWindowProbe probe) { s_pt.window_probe.store(probe); }

void gl_pt_set_swap_interval(int interval) {
    // Value first, then count: a present that sees the new count also sees the new value. Setting
    // the same interval again still makes it be applied again.
    s_pt.interval.store(interval);
    s_pt.interval_gen.fetch_add(1);
}
