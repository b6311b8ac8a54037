// The OpenGL renderer's pair store: each eye's pass rectangle of the scaled surface captured
// into the staging record's RGBA8 texture before the pass is restored, the records flipped at
// publication, the staged pair read back as w x 2h RGBA8 (left eye first) with every GL state it
// touches put back, presentation settings and dumps. Main thread; entries that touch GL borrow
// the render thread's context first.
#include <cstring>
#include <vector>

#include "gl_internal.h"
#include "gl_pass.h"
#include "gl_rth_internal.h"
#include "gl_xr.h"

namespace {
// One captured pair, indexed by eye. Bit e of staged is set once eye e has been captured, so 3
// means that both are there. w and h are in scaled pixels, while pass holds the native x, y, width
// and height.
struct StereoPairRecord {
    GLuint tex[2] = {0, 0}, fbo[2] = {0, 0};
    int w[2] = {0, 0}, h[2] = {0, 0};
    int pass[4] = {0, 0, 0, 0};
    uint32_t staged = 0;
    uint64_t pair_id = 0, guest_cycle = 0;
    int32_t views[2][3] = {};
};
// One record is published and the other is being filled. Publishing flips s_published, so no
// pixels are copied and readers keep the last complete pair while the next is captured.
StereoPairRecord s_rec[2];
int s_published = 0;
RenderPairStoreSettings s_set{};
// Target for the composed read-back, kept between calls and remade when the requested size
// changes.
GLuint s_read_tex = 0, s_read_fbo = 0;
int s_read_w = 0, s_read_h = 0;

StereoPairRecord &staging(void) { return s_rec[s_published ^ 1]; }

// An RGBA8 colour target of w x h in tex/fbo, remade when its size changed.
bool colour_target(GLuint *tex, GLuint *fbo, int *cw, int *ch, int w, int h) {
    // Also the path that avoids allocating each frame: an unchanged pass size reuses the texture
    // and framebuffer.
    if (*fbo && *cw == w && *ch == h) return true;
    if (*fbo) g_gl.DeleteFramebuffers(1, fbo);
    if (*tex) g_gl.DeleteTextures(1, tex);
    *tex = *fbo = 0;
    g_glr.pass_allocs++;
    g_gl.GenTextures(1, tex);
    g_gl.BindTexture(GL_TEXTURE_2D, *tex);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.GenFramebuffers(1, fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, *fbo);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    const bool ok = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Leaves framebuffer 0 and texture 0 bound, so a caller that must preserve bindings saves them
    // before calling. After an incomplete framebuffer the stored size becomes 0 x 0, which makes
    // the next call delete these objects and try again.
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    *cw = ok ? w : 0;
    *ch = ok ? h : 0;
    return ok;
}

// The GL state the read-back touches, saved and put back.
struct ReadState {
    GLboolean scissor, srgb;
    GLint read_fbo, draw_fbo, texture, pack_buffer, alignment, row_length, skip_pixels, skip_rows;
};
// Must run before anything that changes these bindings, colour_target included. Pair it with
// put_read_state.
ReadState take_read_state(void) {
    ReadState s{};
    s.scissor = g_gl.IsEnabled(GL_SCISSOR_TEST);
    s.srgb = g_gl.IsEnabled(GL_FRAMEBUFFER_SRGB);
    g_gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_fbo);
    g_gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fbo);
    g_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    g_gl.GetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.pack_buffer);
    g_gl.GetIntegerv(GL_PACK_ALIGNMENT, &s.alignment);
    g_gl.GetIntegerv(GL_PACK_ROW_LENGTH, &s.row_length);
    g_gl.GetIntegerv(GL_PACK_SKIP_PIXELS, &s.skip_pixels);
    g_gl.GetIntegerv(GL_PACK_SKIP_ROWS, &s.skip_rows);
    return s;
}
void put_read_state(const ReadState &s) {
    (s.scissor ? g_gl.Enable : g_gl.Disable)(GL_SCISSOR_TEST);
    (s.srgb ? g_gl.Enable : g_gl.Disable)(GL_FRAMEBUFFER_SRGB);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)s.read_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)s.draw_fbo);
    g_gl.BindTexture(GL_TEXTURE_2D, (GLuint)s.texture);
    g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)s.pack_buffer);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, s.alignment);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, s.row_length);
    g_gl.PixelStorei(GL_PACK_SKIP_PIXELS, s.skip_pixels);
    g_gl.PixelStorei(GL_PACK_SKIP_ROWS, s.skip_rows);
}

// Reads one eye as tightly packed RGB, w * h * 3 bytes with no row padding. Needs a current
// context and a record whose framebuffer for that eye exists.
std::vector<uint8_t> eye_rgb(const StereoPairRecord &r, int eye) {
    std::vector<uint8_t> rgb((size_t)r.w[eye] * (size_t)r.h[eye] * 3);
    const ReadState saved = take_read_state();
    // With a pack buffer bound, ReadPixels would take the pointer as an offset into that buffer
    // instead of an address.
    g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // RGB rows need not be multiples of four: 5 pixels take 15 bytes, and an alignment of 4 would
    // pad them to 16 and run past the vector.
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl.PixelStorei(GL_PACK_SKIP_PIXELS, 0);
    g_gl.PixelStorei(GL_PACK_SKIP_ROWS, 0);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.fbo[eye]);
    g_gl.ReadPixels(0, 0, r.w[eye], r.h[eye], GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    put_read_state(saved);
    return rgb;
}

int eye_begin(int local, int x, int y, int w, int h, int reuse) {
    return local ? gl_renderer_local_pair_begin(x, y, w, h, reuse) : gl_renderer_stereo_begin(x, y, w, h, reuse);
}

// Turns the staging record into the published one. Returns 0 and changes nothing in the store
// unless both eyes are staged at the same size, since later readers use the left eye's size for
// the pair.
int publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]) {
    rth_borrow("stereo_publish");
    StereoPairRecord &r = staging();
    if (r.staged != 3 || r.w[0] != r.w[1] || r.h[0] != r.h[1]) return 0;
    r.pair_id = pair_id;
    r.guest_cycle = guest_cycle;
    std::memcpy(r.views, views, sizeof r.views);
    // r is a reference to the record itself, so it still names the pair just published after the
    // flip. The record that now becomes staging keeps its old staged bits until
    // gl_renderer_stereo_stage_reset clears them.
    s_published ^= 1;
    s_set.valid = 1;
    gl_xr_set_pair_source(gl_stereo_published_pair);   // the VR bridge's callbacks read this store
    if (s_set.dumps && g_glr.have_ctx) {
        const std::vector<uint8_t> left = eye_rgb(r, 0), right = eye_rgb(r, 1);
        render_stereo_dump_write(s_set.dump_dir, pair_id, left.data(), right.data(), r.w[0], r.h[0]);
        render_pair_store_note_dump(&s_set, pair_id, guest_cycle, r.w[0], r.h[0], r.views);
    }
    return 1;
}

void stage_reset(void) { gl_renderer_stereo_stage_reset(); }

void dump_arm(const char *directory, uint32_t count) { gl_renderer_stereo_dump_arm(directory, count); }

// Mixes the two records: identity and size come from the published pair, the staged bits from the
// one being filled.
void diag(RenderStereoDiag *out) {
    const StereoPairRecord &p = s_rec[s_published];
    *out = RenderStereoDiag{p.pair_id, p.guest_cycle, s_set.presents, s_set.valid, staging().staged, s_set.mode,
                            p.w[0],    p.h[0]};
}

int readback(int w, int h, uint8_t *out) { return gl_renderer_stereo_stage_readback_pair(w, h, out); }

uint32_t capture_records(StereoCaptureRecord *out, uint32_t max) {
    return render_pair_store_capture_records(&s_set, out, max);
}

// The initialisers are positional, so their order has to follow the members of RenderPairRenderer.
const RenderPairRenderer kGlPair = {
    eye_begin, gl_renderer_stereo_end, stage_reset, publish, readback, gl_renderer_stereo_reset,
    gl_renderer_stereo_set_presentation, gl_renderer_local_pair_set_presentation, dump_arm, diag,
    capture_records,
};
}  // namespace

const RenderPairRenderer *gl_pair_renderer(void) { return &kGlPair; }

// Hands out the texture and framebuffer names, which remain owned by this store. Returns 0 when
// nothing valid is published.
int gl_stereo_published_pair(GlXrStereoPair *out) {
    const StereoPairRecord &p = s_rec[s_published];
    if (!s_set.valid || !out) return 0;
    *out = GlXrStereoPair{p.pair_id, p.guest_cycle, {p.fbo[0], p.fbo[1]}, {p.tex[0], p.tex[1]}, p.w[0], p.h[0]};
    return 1;
}

// Stored in the staging record so that the rectangle is published together with the eyes captured
// from it.
void gl_stereo_note_begin(int x, int y, int w, int h) {
    StereoPairRecord &r = staging();
    r.pass[0] = x, r.pass[1] = y, r.pass[2] = w, r.pass[3] = h;
}

// Unlike gl_stereo_published_pair, this also refuses while the presentation mode is 0, even though
// a valid pair exists.
int gl_stereo_shown_pair(GlStereoShown *out) {
    const StereoPairRecord &p = s_rec[s_published];
    if (!s_set.valid || s_set.mode == 0) return 0;
    *out = GlStereoShown{{p.tex[0], p.tex[1]}, p.w[0], p.h[0], {p.pass[0], p.pass[1], p.pass[2], p.pass[3]},
                         p.guest_cycle, s_set.mode};
    return 1;
}

int gl_stereo_mode(void) { return s_set.mode; }

void gl_stereo_note_presented(void) { s_set.presents++; }

// Drops the flag and keeps the textures; the next successful publish sets it again.
void gl_stereo_invalidate(void) { s_set.valid = 0; }

// Captures the finished eye, then ends the pass. With ok == 0 there is nothing to capture and the
// result is 1; otherwise it is 1 only when the eye reached the staging record. Returns 0 when no
// pass is active.
int gl_renderer_stereo_end(int eye, int ok) {
    rth_borrow("stereo_end");
    GlRenderer &g = g_glr;
    if (!g.pass_active) return 0;
    // Queued draws and CPU writes must be in the scaled surface before it is copied, or the eye
    // would miss them.
    flush_batches(SITE_PASS_BACKUP);
    flush_uploads_if_any();
    int result = ok ? 0 : 1;
    const int s = g.hr_scale;
    const uint64_t w = (uint64_t)s * (uint64_t)g.pass_w, h = (uint64_t)s * (uint64_t)g.pass_h;
    // The bound allows at most 16777216 pixels, such as 4096 x 4096. A 320 x 240 pass at scale 4
    // is 1280 x 960 and fits. The 64-bit products keep the test itself from overflowing.
    if (ok && (eye == 0 || eye == 1) && w * h * 16 <= (1ull << 28)) {
        StereoPairRecord &r = staging();
        // Older errors are discarded so that the check after the blit reports on this capture
        // alone.
        drain_gl_errors();
        if (colour_target(&r.tex[eye], &r.fbo[eye], &r.w[eye], &r.h[eye], (int)w, (int)h)) {
            pass_blit(g.hr_fbo, r.fbo[eye], g.pass_x * s, g.pass_y * s, 0, 0, (int)w, (int)h, GL_COLOR_BUFFER_BIT);
            if (g_gl.GetError() == GL_NO_ERROR) {
                r.staged |= 1u << eye;
                result = 1;
            }
        }
    }
    // Reached whether or not the capture worked, and after the copy, because ending the pass
    // restores the surfaces it was taken from.
    gl_renderer_pass_end(0, 0);   // restore, keeping nothing of the eye on the surfaces
    return result;
}

void gl_renderer_stereo_stage_reset(void) { staging().staged = 0; }

// Scales both staged eyes to w x h and reads them in one go. out must hold w * 2h * 4 bytes:
// 614400 for 320 x 240.
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t *out) {
    rth_borrow("stereo_readback");
    const StereoPairRecord &r = staging();
    if (w < 1 || w > 1024 || h < 1 || h > 512 || !out || r.staged != 3 || !g_glr.have_ctx) return 0;
    // Saved before colour_target, which may rebind the texture and both framebuffers.
    const ReadState saved = take_read_state();
    int ok = colour_target(&s_read_tex, &s_read_fbo, &s_read_w, &s_read_h, w, 2 * h);
    if (ok) {
        // The scissor clips framebuffer blits too, and sRGB conversion would alter the values
        // copied.
        g_gl.Disable(GL_SCISSOR_TEST);
        g_gl.Disable(GL_FRAMEBUFFER_SRGB);
        g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_read_fbo);
        // Eye 0 fills rows 0 to h - 1 and eye 1 rows h to 2h - 1. Nearest filtering picks existing
        // pixels when the captured size differs from w x h.
        for (int e = 0; e < 2; e++) {
            g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.fbo[e]);
            g_gl.BlitFramebuffer(0, 0, r.w[e], r.h[e], 0, e * h, w, e * h + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_read_fbo);
        g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
        g_gl.PixelStorei(GL_PACK_SKIP_PIXELS, 0);
        g_gl.PixelStorei(GL_PACK_SKIP_ROWS, 0);
        g_gl.ReadPixels(0, 0, w, 2 * h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    put_read_state(saved);
    return ok;
}

// Empties the store logically; the textures stay allocated for the next capture of the same size.
void gl_renderer_stereo_reset(void) {
    render_pair_store_reset(&s_set);
    s_rec[0].staged = s_rec[1].staged = 0;
}

int gl_renderer_stereo_set_presentation(int mode) { return render_pair_store_set_presentation(&s_set, mode); }

int gl_renderer_local_pair_set_presentation(int on) {
    // When the settings call reports true, eyes staged so far are discarded, so they cannot pair
    // up with ones captured afterwards.
    if (render_pair_store_set_local(&s_set, on)) s_rec[0].staged = s_rec[1].staged = 0;
    return 1;
}

void gl_renderer_stereo_dump_arm(const char *directory, uint32_t count) {
    render_pair_store_dump_arm(&s_set, directory, count);
}

// Without a current context the names are forgotten and no GL call is made. Clearing valid keeps
// the getters from handing out the zeroed record.
void gl_stereo_release(int context_current) {
    for (StereoPairRecord &r : s_rec) {
        for (int e = 0; e < 2; e++) {
            if (context_current && r.fbo[e]) g_gl.DeleteFramebuffers(1, &r.fbo[e]);
            if (context_current && r.tex[e]) g_gl.DeleteTextures(1, &r.tex[e]);
        }
        r = StereoPairRecord{};
    }
    if (context_current && s_read_fbo) g_gl.DeleteFramebuffers(1, &s_read_fbo);
    if (context_current && s_read_tex) g_gl.DeleteTextures(1, &s_read_tex);
    s_read_fbo = s_read_tex = 0;
    s_read_w = s_read_h = 0;
    s_set.valid = 0;
}
