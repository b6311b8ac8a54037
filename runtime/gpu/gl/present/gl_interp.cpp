// The interpolation history: the last two distinct game pictures, captured at the presents that
// show a new guest frame, with repeats counted and the render-pass generation that belongs to
// the new frame picked for promotion.
#include <cstdio>

#include "frame_interpolation.h"
#include "gl_hold.h"
#include "gl_internal.h"
#include "gl_rth_internal.h"
#include "psx_clock.h"
#include "psx_video_timing.h"
#include "render_pass_gen.h"

namespace {

// Each present offered to interp_capture is copied into one of the interp_tex textures or, when
// guest flips tell the new frames, may be turned away as a repeat by new_frame. That check also
// updates the phase bounds and, for a new frame, picks a pending pass generation before the copy
// is made. The copy then moves prev and cur on, and the blender reads the result as a snapshot
// from interp_history. The state lives in s_interp and s_pgen, which interp_drop_history clears
// together.
struct InterpState {
    int source = 0;   // 1: new frames are told by the guest's display flips
    // valid is the number of pictures held, 0 to 2. cur and prev index g_glr.interp_tex, and prev
    // means something only once valid is 2.
    int valid = 0, cur = 0, prev = 0;
    // w x h is the stored size and src_w x src_h the scaled source; they differ when
    // hiw_capture_size asks for a smaller copy.
    int w = 0, h = 0, src_w = 0, src_h = 0;
    int path = -1, force_4_3 = 0, linear = 0;
    GLuint fbo = 0;
    FrameFlipTracker flip{};
    int origin_x = -1, origin_y = -1;
    double phase_lo = 0, phase_hi = 1;
    uint64_t captures = 0, duplicates = 0;
};
InterpState s_interp;
GlPassGens s_pgen{{}, 0, -1, 0};

void restart_phase(void) {
    s_interp.phase_lo = 0;
    s_interp.phase_hi = 1;
}

// The pending generations that belong to the new frame: expired ones cleared, the oldest match
// marked for promotion, an unmatched current one closed.
void match_generations(int origin_x, int origin_y, int path, int cw, int ch) {
    const uint64_t now = psx_cycle_count;
    uint32_t mask = 0;
    uint64_t stamps[3];
    for (int i = 0; i < 3; i++) {
        GlPassGen &g = s_pgen.slot[i];
        stamps[i] = g.cycle;
        if (!g.pending || g.consumed) continue;
        // A generation lives four VBlanks for each of its frames: with frames 2 it expires after 8
        // * vblank_cycles. With frames 0 it lasts only while the cycle count stands still.
        const uint64_t life = 4ull * (uint64_t)(g.frames > 0 ? g.frames : 0) * g_psx_video.vblank_cycles;
        // A stamp ahead of the clock expires at once; testing that first also keeps the unsigned
        // difference from wrapping.
        if (now < g.cycle || now - g.cycle > life) {
            g = GlPassGen{};
            continue;
        }
        if (render_pass_gen_flip_matches(g.flip_shown, g.x, g.y, g.path, g.w, g.h, origin_x, origin_y, path, cw, ch))
            mask |= 1u << i;
    }
    s_pgen.promote = render_pass_generation_oldest(mask, stamps, 3);
    if (s_pgen.promote >= 0) return;
    GlPassGen &cur = s_pgen.slot[s_pgen.cur];
    // No generation fits the new frame, so the current one is cleared and cannot be promoted for a
    // later frame. Other pending slots stay until they match or expire.
    if (cur.pending) {
        s_pgen.unmatched++;
        cur = GlPassGen{};
    }
}

// Whether the picture is a new guest frame; a repeat is counted.
bool new_frame(int changed, int frame_key, int origin_x, int origin_y, int path, int cw, int ch) {
    const int is_new = frame_flip_is_new_frame(changed, s_interp.valid == 0, frame_key, origin_x, origin_y,
                                               s_interp.origin_x, s_interp.origin_y);
    // Stored for repeats too, so the next call compares with the last present rather than with the
    // last new frame.
    s_interp.origin_x = origin_x;
    s_interp.origin_y = origin_y;
    // The tracker must hear of repeats as well, so this comes before the early return.
    frame_flip_tracker_vblank(&s_interp.flip, is_new, &s_interp.phase_lo, &s_interp.phase_hi);
    if (!is_new) {
        s_interp.duplicates++;
        return false;
    }
    match_generations(origin_x, origin_y, path, cw, ch);
    return true;
}

// Passing no pixels only allocates storage and leaves the contents undefined, so the caller sets
// valid to 0 first.
void define_textures(int w, int h) {
    for (GLuint t : g_glr.interp_tex) {
        g_gl.BindTexture(GL_TEXTURE_2D, t);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// Returns 0 when nothing could be captured, 1 for a repeat and 2 when a new picture was stored.
// The rectangle is in unscaled pixels: 320 x 240 at out_scale 4 reads 1280 x 960 texels.
int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int path, int origin_x,
                   int origin_y, int frame_key) {
    if (!g_glr.have_ctx || !fbo || w <= 0 || h <= 0 || !g_glr.interp_tex[0]) return 0;
    InterpState &s = s_interp;
    const int O = g_glr.out_scale > 1 ? g_glr.out_scale : 1;
    const int sw = w * O, sh = h * O;
    int cw, ch;
    hiw_capture_size(sw, sh, force_4_3, &cw, &ch);
    const int f43 = force_4_3 ? 1 : 0;
    const bool same = cw == s.w && ch == s.h && sw == s.src_w && sh == s.src_h && path == s.path && f43 == s.force_4_3;
    // Without flip tracking every call counts as a new frame and spans the whole interval, 0 to 1.
    if (s.source != 1) restart_phase();
    else if (!new_frame(same ? 0 : 1, frame_key, origin_x, origin_y, path, cw, ch)) return 1;
    if (!same) {
        s.w = cw;
        s.h = ch;
        s.src_w = sw;
        s.src_h = sh;
        s.path = path;
        s.force_4_3 = f43;
        // Pictures of another size, path or aspect cannot be blended with the new one, so counting
        // starts again at texture 0.
        s.valid = s.cur = s.prev = 0;
        define_textures(cw, ch);
    }
    // Captures go to texture 0, then 1, then over the older picture: with cur 1 and prev 0 the
    // next target is 0. The newest picture is never overwritten while two are held.
    const int target = s.valid == 0 ? 0 : s.valid == 1 ? (s.cur == 0 ? 1 : 0) : s.prev;
    const GLuint tex = g_glr.interp_tex[target];
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    if (cw == sw && ch == sh) {
        g_gl.BindTexture(GL_TEXTURE_2D, tex);
        g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * O, y * O, sw, sh);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
    } else {
        // Made at the first scaled copy and then kept; the target texture is attached anew for
        // each blit because it alternates.
        if (!s.fbo) g_gl.GenFramebuffers(1, &s.fbo);
        g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s.fbo);
        g_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        g_gl.BlitFramebuffer(x * O, y * O, x * O + sw, y * O + sh, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT,
                             linear ? GL_LINEAR : GL_NEAREST);
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s.valid > 0) {
        // The old newest picture becomes prev before cur takes the target below; the other order
        // would lose it.
        s.prev = s.cur;
        s.valid = 2;
    } else {
        s.valid = 1;
    }
    s.captures++;
    s.linear = linear ? 1 : 0;
    s.cur = target;
    return 2;
}

GlInterpHistory interp_history(void) {
    const InterpState &s = s_interp;
    return GlInterpHistory{s.valid,
                           s.cur,
                           s.prev,
                           s.w,
                           s.h,
                           s.src_w,
                           s.src_h,
                           s.force_4_3,
                           s.linear,
                           {g_glr.interp_tex[0], g_glr.interp_tex[1], g_glr.interp_tex[2]},
                           s.captures,
                           s.duplicates,
                           s.phase_lo,
                           s.phase_hi,
                           s.path};
}

// Hands out the live state, not a copy. A drop resets it in place, so the pointer stays good but
// its contents do not.
GlPassGens *interp_pass_gens(void) { return &s_pgen; }

void interp_drop_history(void) {
    const int source = s_interp.source;
    const GLuint fbo = s_interp.fbo;
    // Size 0 x 0 matches no capture, so the next one defines the textures again. The source
    // setting and the framebuffer's name are carried over, as that object still exists.
    s_interp = InterpState{};
    s_interp.source = source;
    s_interp.fbo = fbo;
    frame_flip_tracker_reset(&s_interp.flip);
    s_pgen = GlPassGens{{}, 0, -1, 0};
}

// With the context's objects gone or remade, the history and its framebuffer's name go too.
void interp_forget(void) {
    interp_drop_history();
    s_interp.fbo = 0;
}

int interp_source(void) { return s_interp.source; }
int interp_flip_period(void) { return (int)s_interp.flip.period; }

void gl_renderer_set_interpolation_source(int source) {
    rth_borrow("set_interpolation_source");
    const int flip = source == 1 ? 1 : 0;
    if (flip != s_interp.source) {
        s_interp.source = flip;
        interp_reset_history();
    }
    if (flip && interp_blending_enabled())
        std::printf("psxzorvek: GL temporal blending follows guest frame flips (flip-aware source)\n");
}
