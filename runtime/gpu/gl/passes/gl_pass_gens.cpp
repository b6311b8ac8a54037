// Generations of plain render passes: three slots of captured images for one guest frame each,
// opened by the first pass of a plan, given one image per successful pass, matched to the frame
// the guest flips to (the blender's capture does that), promoted at the next present phase and
// shown between real frames, blended or held, at their phases.
#include <vector>

#include "gl_hold.h"
#include "gl_internal.h"
#include "gl_pass.h"
#include "psx_clock.h"
#include "render_pass_gen.h"

namespace {
// Keeps two records per slot, s_gen with rectangles, phases and times and s_img with the textures,
// while the blender's matcher table alone says whether a slot is open or promoted. pass_gen_open
// captures image 0 at phase 0, pass_gen_add_image inserts later images in phase order,
// pass_gen_promote sets the start and length, and pass_gen_present picks the pair for a given
// time. Closing a slot clears just its matcher entry, so the textures stay for a later generation
// of the same size.
struct SlotImages {
    GLuint tex[kPassGenImages];
    int count, w, h;
};

PassGeneration s_gen[kPassGenSlots];
SlotImages s_img[kPassGenSlots];
uint64_t s_order = 0;
int s_flip_shown = 0;
GlPassDiag s_diag{};
GLuint s_read_fbo = 0;
// Slot the last opening pass was given; the plan's later passes read it back through
// pass_gen_write_slot(0).
int s_write = 0;

GlPassGen &matcher(int slot) { return interp_pass_gens()->slot[slot]; }

bool slot_open(int slot) { return slot >= 0 && slot < kPassGenSlots && matcher(slot).pending; }
bool slot_promoted(int slot) { return slot_open(slot) && matcher(slot).consumed; }

void close_slot(int slot) {
    if (slot >= 0 && slot < kPassGenSlots) matcher(slot) = GlPassGen{};
}

// Without a current context the names are dropped undeleted, since GL can't be called then.
void free_images(SlotImages &img, int context_current) {
    if (context_current && img.count) g_gl.DeleteTextures(img.count, img.tex);
    img = SlotImages{};
}

// The images of the promoted slot as PNG files, when dumps are armed.
void dump_slot(int slot) {
    if (!render_pass_dump_armed()) return;
    const PassGeneration &g = s_gen[slot];
    const SlotImages &img = s_img[slot];
    std::vector<uint8_t> rgb((size_t)img.w * (size_t)img.h * 3);
    if (!s_read_fbo) g_gl.GenFramebuffers(1, &s_read_fbo);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_read_fbo);
    // Rows are w * 3 bytes packed tight: 321 pixels make 963 bytes, and the default alignment of 4
    // would pad rows to 964 and write past rgb.
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < g.image_count && (int)i < img.count; i++) {
        g_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, img.tex[i], 0);
        g_gl.ReadPixels(0, 0, img.w, img.h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        render_pass_dump_rgb(rgb.data(), img.w, img.h, i, g.phases[i]);
    }
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    render_pass_dump_frame_done();
}
}  // namespace

PassGeneration pass_gen_slot(int slot) {
    if (slot < 0 || slot >= kPassGenSlots) return PassGeneration{};
    PassGeneration g = s_gen[slot];
    g.open = slot_open(slot);
    g.promoted = slot_promoted(slot);
    return g;
}

int pass_gen_current(void) {
    const int cur = interp_pass_gens()->cur;
    return slot_promoted(cur) ? cur : -1;
}

int pass_gen_write_slot(int open_generation) {
    GlPassGens *gens = interp_pass_gens();
    if (!open_generation) return s_write;
    uint32_t mask = 0;
    uint64_t stamps[kPassGenSlots];
    for (int i = 0; i < kPassGenSlots; i++) {
        // Slots 0 and 2 open give mask 5.
        if (slot_open(i)) mask |= 1u << i;
        stamps[i] = s_gen[i].order;
    }
    const int w = render_pass_generation_write(pass_gen_current() >= 0 ? gens->cur : -1, mask, stamps, kPassGenSlots);
    if (w >= 0) s_write = w;
    return s_write;
}

// count is the total wanted, so textures left from an earlier generation are reused and only the
// missing ones are made. On failure *resource names the reason, and textures already made stay
// counted in the slot.
int pass_gen_reserve(int slot, int count, int w, int h, const char **resource) {
    if ((int)render_pass_generation_image_cap(w, h) < count) return *resource = "generation_slot_cap", 0;
    SlotImages &img = s_img[slot];
    if (img.count && (img.w != w || img.h != h)) free_images(img, 1);
    img.w = w;
    img.h = h;
    while (img.count < count) {
        // Older errors are cleared so that the GetError below speaks for this allocation alone.
        drain_gl_errors();
        const GLuint t = new_texture();
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
        g_glr.pass_allocs++;
        if (g_gl.GetError() != GL_NO_ERROR) {
            g_gl.DeleteTextures(1, &t);
            return *resource = "generation_texture", 0;
        }
        img.tex[img.count++] = t;
    }
    return 1;
}

// Reads the rectangle, path and size from s_gen[slot], which must be filled in first. On the
// scaled surface a corner of (16, 8) at scale 4 is read from (64, 32).
void pass_capture_into(GLuint tex, int slot) {
    const PassGeneration &g = s_gen[slot];
    const int s = g_glr.hr_scale;
    hiw_flush_queue();
    GLuint source = g_glr.hr_fbo;
    int x0 = g.cap[0] * s, y0 = g.cap[1] * s;
    if (g.source_path == 1) {
        // The wide surface composed first: in fast mode its centre comes from the scaled surface.
        int width = 0, scale = 0;
        if (!wide_present_source(g.cap[0], &source, &width, &scale)) return;   // the display has no surface now
        x0 = 0;
        y0 = g.cap[1] * scale;
    }
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
    g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, y0, g.scaled_w, g.scaled_h);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

int pass_gen_open(int slot, const int cap[4], const int pass[4], int scaled_w, int scaled_h, int path,
                  uint32_t period, int flip_shown, const char **resource) {
    if (!pass_gen_reserve(slot, 1, scaled_w, scaled_h, resource)) return 0;
    PassGeneration &g = s_gen[slot];
    g = PassGeneration{};
    g.order = ++s_order;
    g.guest_cycle = psx_cycle_count;
    for (int i = 0; i < 4; i++) {
        g.cap[i] = cap[i];
        g.pass[i] = pass[i];
    }
    g.scaled_w = scaled_w;
    g.scaled_h = scaled_h;
    g.source_path = path;
    // A period of 0 would give a zero duration at promotion, which pass_gen_present refuses to
    // show.
    g.period = period ? period : 1;
    g.flip_shown = (uint32_t)flip_shown;
    pass_capture_into(s_img[slot].tex[0], slot);
    g.image_count = 1;
    g.phases[0] = 0;
    // Written last, so the slot counts as open only once the capture of image 0 is done.
    matcher(slot) = GlPassGen{1, 0, g.guest_cycle, (int)g.period, flip_shown, cap[0], cap[1], path, scaled_w, scaled_h};
    return 1;
}

int pass_gen_add_image(int slot, uint32_t alpha_q16) {
    if (!slot_open(slot) || slot_promoted(slot) || !alpha_q16) return 0;
    PassGeneration &g = s_gen[slot];
    const uint32_t n = g.image_count;
    // n counts image 0, so no generation grows past 17 images.
    if (n > 16 || n >= render_pass_generation_image_cap(g.scaled_w, g.scaled_h)) return 0;
    const char *resource = nullptr;
    if (!pass_gen_reserve(slot, (int)n + 1, g.scaled_w, g.scaled_h, &resource)) return 0;
    SlotImages &img = s_img[slot];
    const GLuint t = img.tex[n];
    pass_capture_into(t, slot);
    uint32_t at = n;
    // Phases and textures shift together to stay sorted. With phases 0 and 32768, adding 16384
    // captures into texture 2, moves 32768 to index 2 and puts the new image at 1; an equal phase
    // goes after the one already there.
    while (at > 0 && g.phases[at - 1] > alpha_q16) {
        g.phases[at] = g.phases[at - 1];
        img.tex[at] = img.tex[at - 1];
        at--;
    }
    g.phases[at] = alpha_q16;
    img.tex[at] = t;
    g.image_count = n + 1;
    return 1;
}

void pass_gen_promote(double start, double phase_length) {
    GlPassGens *gens = interp_pass_gens();
    const int p = gens->promote;
    if (p < 0 || p >= kPassGenSlots) return;
    // The request is cleared before the slot is checked, so it is tried once even when the slot
    // turns out closed.
    gens->promote = -1;
    if (!slot_open(p) || slot_promoted(p)) return;
    if (gens->cur != p && slot_promoted(gens->cur)) close_slot(gens->cur);
    gens->cur = p;
    matcher(p).consumed = 1;
    PassGeneration &g = s_gen[p];
    g.start = start;
    g.duration = (double)g.period * phase_length;
    // Without flip_shown, image 0 is taken again from the surface as it stands at promotion.
    if (!g.flip_shown && s_img[p].count) pass_capture_into(s_img[p].tex[0], p);
    s_diag.promotions++;
    dump_slot(p);
}

int pass_gen_present(double time) {
    const int cur = pass_gen_current();
    if (cur < 0) return 0;
    const PassGeneration &g = s_gen[cur];
    const GlInterpHistory h = interp_history();
    // A generation whose size or path no longer fits the blender's history isn't shown, but stays
    // promoted.
    if (!(g.duration > 0) || g.source_path != h.path || g.scaled_w != h.w || g.scaled_h != h.h) return 0;
    // x is 0 at the start and 1 at the end: 25 ms into a 50 ms generation gives 0.5.
    const double x = (time - g.start) / g.duration;
    int lo = 0, hi = 0;
    double weight = 0;
    const GlBlendFacts b = interp_blend_facts();
    if (!render_pass_gen_select_mode(g.phases, g.image_count, x, b.hold, &lo, &hi, &weight)) {
        close_slot(cur);
        s_diag.expired++;
        return 0;
    }
    // Checked after the selection, so a generation also expires while blending is suspended.
    if (!g_glr.have_ctx || !b.enabled || b.suspended || h.valid <= 0) return 0;
    interp_present_pair(s_img[cur].tex[lo], s_img[cur].tex[hi], (float)weight, 0);
    s_diag.presents++;
    if (lo != hi) s_diag.blends++;
    if (x > 1.015625) s_diag.late++;
    return 1;
}

void pass_gen_note_early(void) { s_diag.early++; }

void pass_gen_diag(GlPassDiag *out) {
    *out = s_diag;
    out->unmatched = interp_pass_gens()->unmatched;
    const int cur = pass_gen_current();
    out->frame_images = cur >= 0 ? s_gen[cur].image_count : 0;
}

// Counts reserved textures, also those of closed slots: three of 1280 x 960 come to 14745600
// bytes.
uint32_t gl_renderer_pass_image_textures(uint64_t *bytes) {
    uint32_t n = 0;
    uint64_t b = 0;
    for (const SlotImages &img : s_img) {
        n += (uint32_t)img.count;
        b += (uint64_t)img.count * (uint64_t)img.w * (uint64_t)img.h * 4u;
    }
    if (bytes) *bytes = b;
    return n;
}

// Each generation keeps the flag it was opened with, so a change reaches the next one opened.
int gl_renderer_pass_set_flip_shown(int flag) { return s_flip_shown = flag ? 1 : 0; }
int pass_gen_flip_shown(void) { return s_flip_shown; }

void pass_gens_release(int context_current) {
    for (SlotImages &img : s_img) free_images(img, context_current);
    if (context_current && s_read_fbo) g_gl.DeleteFramebuffers(1, &s_read_fbo);
    s_read_fbo = 0;
    for (PassGeneration &g : s_gen) g = PassGeneration{};
    s_write = 0;
    s_diag = GlPassDiag{};
}
