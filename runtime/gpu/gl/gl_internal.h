// The OpenGL renderer's shared state and the calls its files make of each other, one section
// per defining file; a file's room is its folder (setup, draw, vram, present, render_thread,
// post_effects, frame_gen, passes, wide, scale), and each room's main header says what it does.
// Only the renderer's own files (and its tests) include this; everyone else uses gl_renderer.h.
//
// All of it belongs to the thread that holds the context; nothing here locks.
#pragma once
#include <cstddef>
#include <cstdio>
#include <atomic>
#include <cstdint>

#include "gl_api.h"
#include "gl_context.h"
#include "render_pass_vram.h"

// What the renderer asks of the render-pass runner before a VRAM write while a pass runs (the
// runner's functions; tests put a fake in their place).
struct GlPassOps {
    decltype(&render_pass_vram_policy) policy;
    decltype(&render_pass_journal_count) journal_count;
    decltype(&render_pass_journal_add) journal_add;
    decltype(&pass_make_color_fbo) make_fbo;
    decltype(&pass_blit) blit;
};
void gl_pass_ops_set(const GlPassOps *ops);   // null: the runner's

// An inclusive rectangle of native VRAM pixels; valid 0 means empty.
struct DirtyRect {
    int x0, y0, x1, y1, valid;
};
void dirty_grow(DirtyRect *r, int x0, int y0, int x1, int y1);
bool dirty_overlaps(const DirtyRect &r, int x0, int y0, int x1, int y1);

// Vertex records of the two batches (attribute layouts of the geometry and textured programs).
struct GeoVertex {
    float x, y;
    float r, g, b, a;
};
struct TexVertex {
    float x, y;
    float u, v;
    float r, g, b, a;
    float tpage_x, tpage_y;
    float clut_x, clut_y;
    float depth;
    float raw;
    float u_min, v_min, u_max, v_max;
    float semi;
    float q;
    float twin;
    float hd_x, hd_y, hd_w, hd_h;
    float hd_mode;
    float filter;
};
static_assert(sizeof(GeoVertex) == 24, "geometry vertex stride");
static_assert(sizeof(TexVertex) == 108, "textured vertex stride");

constexpr int kBatchVertices = 8190;
constexpr int kCohRing = 65536;

struct CohEvent {
    uint32_t frame;
    uint8_t kind;
    int16_t x0, y0, x1, y1;
};

// Uniform locations of the drawing programs, looked up once per set-up.
struct GeoUniforms {
    int shift, xoff, xhalf, xscale, xcenter, zbias, dither, accurate, bcls, badd, scale, semimode;
};
struct TexUniforms {
    int shift, xoff, xhalf, xscale, xcenter, zbias, dither, accurate, bcls;
    int vram, palette, hd_texture, semipass, semimode, maskset, aniso, scale;
};
struct BlitUniforms {
    int shift, xoff, xhalf, src, stp_pass, src_div, src_off, maskset;
};

struct GlRenderer {
    // Context and scale (set-up).
    const GlContextSeam *seam = nullptr;
    int have_ctx = 0;
    int raster_ok = 0;
    int vendor_nvidia = 0;
    int software_rasteriser = 0;   // the context draws on the CPU
    int swap_interval = 1;
    int req_scale = 1;
    int out_scale = 1;
    int hr_scale = 1;
    int hr_alloc = 0;
    int gl_max_dim = 0;
    uint64_t vram_budget = 0;
    int scale_clamp_reason = 0;
    int scale_alloc_retries = 0;
    int hiw = 0;
    uint64_t hiw_grows = 0;   // tiles made
    float shift_hr = 0.484375f, shift_hi = 0.484375f;
    int alloc_scale = 0;
    uint8_t *conv = nullptr;

    // GL objects.
    GLuint present_tex = 0, interp_tex[3] = {};
    GLuint up_tex = 0, raw_tex = 0, raw_fbo = 0;
    GLuint hr_tex = 0, hr_rb = 0, hr_fbo = 0;
    GLuint scratch_tex = 0, scratch_fbo = 0;
    int scratch_w = 0, scratch_h = 0;
    GLuint geo_vao = 0, geo_vbo = 0, tex_vao = 0, tex_vbo = 0, blit_vao = 0, blit_vbo = 0;
    GLuint present_vao = 0, empty_vao = 0;
    GLuint present_prog = 0, interp_prog = 0, geo_prog = 0, tex_prog = 0, blit_prog = 0, blit_hi_prog = 0;
    GLuint pack_prog = 0, stencil_prog = 0;
    // The textured program's plain form (0 when it did not build), and the locations of both.
    // While the plain form draws a batch, tex_u holds its locations, so that the batch's setters
    // reach the program in use.
    GLuint tex_plain_prog = 0;
    GeoUniforms geo_u{};
    TexUniforms tex_u{}, tex_full_u{}, tex_plain_u{};
    BlitUniforms blit_u{}, blit_hi_u{};
    int pack_u_hr = -1, pack_u_scale = -1, stencil_u_src = -1, stencil_u_off = -1;
    GLenum last_fbo_status = 0;

    // Draw state.
    int semi_en = 0, semi_mode = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    int tex_filter = 0;
    int dither_bit = 0;
    int mask_set = 0, mask_check = 0;
    int area_x1 = 0, area_y1 = 0, area_x2 = 1023, area_y2 = 511;
    int off_x = 0, off_y = 0;
    uint16_t *vram = nullptr;
    int pc_valid = 0;
    float pc_x[3] = {}, pc_y[3] = {};
    int pq_valid = 0;
    float pq[3] = {};
    int pz_valid = 0;
    float pz[3] = {};
    int projected_uv_valid = 0;
    float projected_u[3] = {}, projected_v[3] = {};
    int prim_shaded = 0, prim_rect = 0;

    // Options set through the renderer's setters.
    int dither_mode = 1;
    int accurate_blend = 1;
    int tex_lod = 0, tex_aniso = 1;
    int twin_batching = 0;
    int fmv_chroma = 0, fmv_filter = 0;
    uint64_t fmv_chroma_frames = 0;
    int pgxp_depth = 0, pgxp_cpersp = 0, pgxp_seam = 0;
    float pgxp_depth_threshold = 4096.0f;
    int depth_used = 0, depth_need_clear = 1, depth_need_reason = 0;
    float depth_last_avg = 0.0f;
    uint64_t depth_clear_reason[5] = {};   // by GlDepthClearReason
    uint64_t depth_tris = 0, depth_clears = 0, seam_tris = 0;
    int ws_ablate = 0;
    uint64_t wide_triangle_recovery = 0;
    int bcls_on = 0;
    int fg_drawing = 0;

    // Authority.
    int cpu_auth_dual = 0;
    int hd_native_authority = 0;
    int depth24_skip_up = 0;
    DirtyRect d24_skip_fb{};

    // Dirty tracking.
    DirtyRect pack_dirty{}, stencil_stale{}, cpu_dirty{};
    int gpu_dirty = 0;
    uint64_t present_dirty[32] = {};
    uint64_t probe_dirty_marks = 0;
    int stencil_valid = 1;
    int force_present_remaining = 0;
    int last_present_path = -1;

    // Upload list.
    int up_rects[16][5] = {};
    int up_nrects = 0;

    // Coherence ring.
    std::atomic<uint64_t> coh_begun{0}, coh_seq{0};   // records begun, records complete

    // Render-pass state (driven by the render-pass runner).
    int pass_active = 0;
    int pass_x = 0, pass_y = 0, pass_w = 0, pass_h = 0;
    RenderPassJournal *pj_cpu = nullptr;   // the runner's journal
    uint64_t pj_total = 0;
    uint64_t pass_leaks = 0;
    uint64_t pass_allocs = 0;   // textures and framebuffers made for passes

    // Statistics.
    uint64_t scene_prims = 0, scene_prims_tex = 0;
    uint64_t batch_total = 0, batch_reason[8] = {};
    uint64_t cw_batches = 0;
    int cw_flush_depth = 0;
    double cw_flush_ms = 0;
    uint64_t uploads = 0;   // upload flushes (one buffer upload each)
    int scratch_refused_logged = 0;
};

extern GlRenderer g_glr;

// Batch-site table: two open-addressed tables (textured first, then flat) of 128 entries.
struct BatchSite {
    int32_t code;
    uint64_t count;
};
extern BatchSite s_batch_sites[2][128];

// Fixed ids of the call sites that flush a batch (their counts say why batches were cut).
enum GlFlushSite {
    SITE_TEX_BEFORE_FLAT = 1,
    SITE_FLAT_KEY,
    SITE_FLAT_FULL,
    SITE_FLAT_BEFORE_TEX,
    SITE_TEX_KEY,
    SITE_TEX_FULL,
    SITE_TEX_ALONE,
    SITE_MASK_CHECK,
    SITE_DRAW_AREA,
    SITE_DRAW_OFFSET,
    SITE_FILL,
    SITE_COPY,
    SITE_UPLOAD,
    SITE_READ_BACK,
    SITE_PACK_SAMPLING,
    SITE_OPTION,
    SITE_DEPTH24,
    SITE_PASS_BACKUP,
    SITE_SHUTDOWN,
    SITE_HD_EVICT,
    SITE_LINE,
    SITE_FRAME,
    SITE_PRESENT,
    SITE_DEPTH_CLEAR,
    SITE_DYNRES,
    SITE_TILE,
    SITE_WIDE,
    SITE_BANK_FORGET,
    SITE_TEX_OVERLAP,
    SITE_FRAME_GEN,
};

// Programs, framebuffers and uniforms (gl_programs.cpp).
GLuint compile_shader(GLenum type, const char *source);
GLuint build_program_ex(const char *vs, const char *fs, int dual_source);
// With a geometry stage between the two (gs may be null).
GLuint build_program_gs(const char *vs, const char *gs, const char *fs, int dual_source);
// A program whose fragment stage has the given #define lines after its #version line.
GLuint build_program_defines(const char *vs, const char *gs, const char *fs, const char *defines, int dual_source);
// The textured program again from the same stages with TEX_PLAIN defined in the fragment stage.
GLuint build_plain_variant(const char *vs, const char *gs, const char *fs);
int make_fbo(GLuint *fbo, GLuint colour, GLuint depth_stencil);
// An RGBA8 texture of w x h with a 24/8 depth-stencil and their framebuffer; 0 on a GL error or
// an incomplete framebuffer (the caller deletes what was made).
int make_colour_depth_target(int w, int h, GLuint *tex, GLuint *rb, GLuint *fbo);
void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex);
void lookup_uniforms(void);
void lod_apply_uniforms(void);
void accurate_apply_uniforms(void);
void dither_apply_uniforms(void);
void drain_gl_errors(void);

// Batches (gl_batch.cpp).
struct FlatKey {
    GLenum mode;
    int semi, mask_set, gate, depth, bloom3d;
};
extern GeoVertex s_fb[];
extern int s_fb_n;
extern FlatKey s_fb_key;
extern TexVertex s_tb[];
extern int s_tb_n;
struct TexKey {
    int filter, semi_class, mask_set, gate, depth, bloom3d;
    int tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    GLuint bank, hd;
    int live_clut;
};
extern TexKey s_tb_key;
void batch_site_note(int table, int site);
void flush_flat_batch_impl(void);
// n vertices of the bound geometry buffer drawn with key's blend, mask and bloom passes into the
// bound target.
void draw_flat_batch(int n, const FlatKey &key);
void flush_tex_batch_impl(void);
// n vertices of the bound textured buffer drawn with key's textures and passes into the bound
// target.
// plain: no vertex of the batch is filtered or takes a replacement image (tex_batch_plain), so
// the plain form of the program may draw it.
void draw_tex_batch(int n, const TexKey &key, bool plain);
bool tex_batch_plain(const void *vertices, int n);
// Flat first, then textured, each noted at its site when it holds vertices.
void flush_batches(int site);
// The drawing area, further limited to the render pass's band while one runs (inclusive).
void draw_clip_area(int *x1, int *y1, int *x2, int *y2);
void hr_begin(void);
void restore_baseline(void);
void set_mask_stencil(int set, int check);

// Passes (gl_passes.cpp).
void apply_psx_blend(int mode);
void tex_draw_passes_ex(int n, int semi_class, int set_mask, int check, int stale_flag, int bloom3d);
void geo_bloom_pass(GLenum mode, int first, int n, int semi, int bloom3d, int set_mask);

// Authority and coherence (gl_authority.cpp).
void coh_record(int kind, int x0, int y0, int x1, int y1);
void ensure_cpu(void);
int cpu_authoritative(void);   // dual raster, HD-native, 24-bit skip or netplay
void mark_gpu_write(int x0, int y0, int x1, int y1);
void present_dirty_all(void);
// The 16 x 16 tiles an inclusive rectangle touches (clipped to VRAM) marked for the next present;
// 0 when nothing is left after clipping.
int present_dirty_rect(int x0, int y0, int x1, int y1);

// CPU writes and the 24-bit policy (gl_cpu_writes.cpp).
void depth24_upload_policy(void);
void depth24_mark_scanout_band(void);
int pass_backup_step(const char *word, int x, int y, int w, int h);   // 1: go on, 0: refused
// The journal entries' framebuffers (gl_pass_journal.cpp) are forgotten, deleted first when
// the context is still current.
void pass_journal_targets_release(int context_current);
// Render-pass begin and end on the surfaces (gl_pass_backup.cpp): backs up the pass rectangle
// (skipped when reuse is set and the rectangle and scale are the last ones) and makes the pass
// active; 0 with *reason ("gl_active", "rect_range", "backup_hr", "backup_raw", "backup_wide") when
// refused.
int pass_backup_take(int x, int y, int w, int h, int reuse, const char **reason);
// Puts every journaled write, the rectangle and the dirty tracking back; keep leaves the
// scaled colour (the pass's picture) on screen.
void transaction_restore_ex(int keep);
// The backup and its count forgotten (its framebuffers go with the context).
void pass_backup_forget(void);

// Uploads and pack (gl_upload.cpp).
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void up_reset(void);
void flush_cpu_upload(void);
void flush_uploads_if_any(void);
void pack_flush(void);
// The copy program drawing src_tex into the scaled surface (target pixel / src_div, source
// offset 0 until set), stencil bit 0 writable; quads in native pixels; then the baseline again.
void blit_begin(GLuint src_tex, int src_div, int mask_set);
void blit_quad(float x0, float y0, float x1, float y1);
void blit_end(void);
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y);

// Stencils and scratch (gl_stencil.cpp).
void rebuild_mask_stencils(void);
void rebuild_target_stencil(GLuint fbo, int w, int h);
int rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h);   // 0: scratch refused
int stage_tex_grow(GLuint tex, int *w, int *h, int need_w, int need_h, const char *name, int *refused);

// Draw helpers (gl_draw.cpp, gl_textured.cpp).
int sw_must_draw(void);
void note_prim_box(int x0, int y0, int x1, int y1, int precise);
void note_triangle_box(const int x[3], const int y[3]);
void gpu_textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3], const float col[3][3],
                           int texpage, int clut_x, int clut_y, int raw, int semi, const int *bounds);
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       int texpage, int semi);
int gl_semi_arg(void);   // -1 when semi-transparency is off, else its mode
void line_to_quad(const GeoVertex in[2], GeoVertex out[6]);

// VRAM copy (gl_copy.cpp).
// cpu_done: the software rasteriser has made the same copy in CPU VRAM.
void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h, int cpu_done);
// The copy program's two passes over a quad (texels without, then with STP), the stencil
// honouring the mask bit as the copy state asks; stp_pass_loc is the bound program's uniform.
void copy_quad_passes(float x0, float y0, float x1, float y1, int stp_pass_loc);

// PGXP depth (gl_depth.cpp). Reasons are GlDepthClearReason values.
int pgxp_tri_depth_mode(int semi);   // 1: an opaque precise triangle at or beyond the near depth
void depth_before_tri(void);         // the depth pre-step of a mode-1 triangle
void depth_schedule_clear(int reason);   // while depth is in use; other reasons are ignored
void depth_forget(void);   // a new depth buffer: cleared before its first test
void depth_apply(int mode, int textured);   // before a batch's colour passes
void depth_restore(int mode, int textured, GLenum prim, int n);
// The depth code words of a precise vertex at depth sz (0 or less: none).
float depth_code_geo(int mask, int dither, float sz);
float depth_code_tex(float sz);
// Seams: the width in native pixels; the outward expansion of a triangle with the barycentric
// coordinates of each new vertex in the old one (1 when expanded); attributes and depths
// carried over (three floats a vertex, stride floats apart; weights may be null).
float pgxp_seam_width(void);
int seam_expand(float x[3], float y[3], float width, float bary[9]);
void seam_attr(const float bary[9], float *first, int stride, const float *weights);
void seam_sz(const float bary[9], float z[3]);
// One triangle's line in the log (positions stride floats apart), when the log is on.
void pgxp_tri_log_line(char kind, int depth_mode, int semi, const float *x, const float *y, const float *z, int stride);
// The triangle log: the open stream while "PATH.on" exists, else null. The path is read from
// PSX_PGXP_TRI_LOG once; tests set it here (null: none).
FILE *pgxp_tri_log(void);
void pgxp_tri_log_set_path(const char *path);

// Set-up helpers (gl_setup.cpp).
void gl_tracking_reset(void);
GLuint new_texture(void);                // nearest, clamped, bound
GLuint rgba_texture(int w, int h);       // RGBA8, bound
void set_fixed_uniforms(void);           // the scale-dependent uniforms of the drawing programs

// Dynamic resolution (gl_dynres.cpp): the step programs and 1x target, and a change of scale
// (1: the renderer runs at the resulting scale; 0: refused or deferred).
int dyn_resources(void);
int dyn_apply(int scale);
// The wide surfaces as the render thread's recorders mirror them: width, offset, whether a
// target is current, and each slot's x base (-1 without a framebuffer).
struct GlWideMirror {
    int width, offset, current, base[4];
    int current_base, view_on, view_shift, pad_left, pad_right;
};
void gl_wide_mirror(GlWideMirror *out);
void dyn_forget(void);   // the context is gone: every object with it
// The level waiting for the next present (0: none).
int dyn_pending(void);
void dyn_set_pending(int level);
void dyn_apply_pending(void);   // the pending level cleared and applied
struct GlDynresStats;
void dyn_stats_copy(GlDynresStats *out);   // the steps' record as the lock guards it
// The native rectangle (x, y, w, h) into fbo at scale to, read exactly from tex at pixel (sx, sy)
// at scale from (the step's resampling).
void dyn_rescale_rect(GLuint tex, int sx, int sy, int from, GLuint fbo, int x, int y, int w, int h, int to);

// The colour a 5-bit component k takes on the surface in the current basis.
inline float gl_unit_colour(int k) { return g_glr.accurate_blend ? (float)(k * 8) / 255.0f : (float)k / 31.0f; }

// The high-resolution window's tiles (gl_tiles.cpp): VRAM columns [x0, x1), multiples of 64, at
// the output scale, in allocation order.
struct HiwTile {
    int x0, x1;
    GLuint texture, framebuffer, renderbuffer;
};
// A tile covering [x0, x1): an existing one, or one made by the planner's attempts in order;
// null (the refusal said once) when none fits or the range is empty.
const HiwTile *hiw_ensure(int x0, int x1);
// A tile for [x0, x1) replacing the tiles whose bits replace_mask sets, seeded from the surface
// and the tiles it overlaps; null when it does not fit or cannot be made.
const HiwTile *hiw_alloc_tile(int x0, int x1, unsigned replace_mask);
int hiw_tile_count(void);
const HiwTile *hiw_tile(int i);   // null outside [0, count)
// The columns [*a, *b) and rows [*c, *d] of the tile that the inclusive VRAM rectangle covers.
bool hiw_tile_clip(const HiwTile &t, int x1, int y1, int x2, int y2, int *a, int *b, int *c, int *d);
// The deferred draw queue (gl_tile_queue.cpp): a batch drawn into the 1x surface that reaches a
// tile waits with its vertices and state; the queue is replayed into the tiles, one bind per
// tile, by every flush of the batches and before anything reads or writes a tile.
void hiw_enqueue_flat(const GeoVertex *v, int n, const FlatKey &key);
void hiw_enqueue_tex(const TexVertex *v, int n, const TexKey &key);
void hiw_flush_queue(void);
void hiw_queue_drop(void);   // the tiles are gone: their queued draws with them
void hiw_queue_stats(uint64_t *queued, uint64_t *flushes, int *pending);
// Every drawing program's placement: the sample shift, native x offset, half width of the target
// in native pixels and its scale.
void programs_place(float shift, float x_offset, float half_width, int scale);
// A fill of the tiles over a VRAM rectangle (colour, mask clear).
void hiw_clear_rect(int x, int y, int w, int h, float red, float green, float blue);
// A VRAM rectangle of the tiles taken again from the surface (native-grain contents: uploads,
// copies), stencil rebuilt there.
void hiw_refresh_rect(int x, int y, int w, int h);
int hiw_rebuild_stencils(int x0, int y0, int x1, int y1);   // inclusive VRAM rectangle; 0: scratch refused
const HiwTile *hiw_tile_holding(int x0, int x1);   // the tile whose columns hold [x0, x1) whole, else null
// The wide copy program drawing texture into the tile: target pixel / source_divisor plus
// (source_x, source_y) is the texel; quads in native VRAM pixels, then blit_end.
void hiw_blit_begin(const HiwTile *tile, GLuint texture, int source_divisor, int source_x, int source_y, int mask_set);
void hiw_release(void);   // deletes the tiles (context current)
void hiw_forget(void);    // the context is gone, the tiles with it; the one-time lines may print again

// Native-wide surfaces (gl_wide.cpp), one per displayed framebuffer while a width is configured.
// A batch spanning VRAM columns [x_min, x_max] drawn again into the current surface: 1 with it
// bound and the programs placed there (wide_target_end puts the surface's placement back).
// A stretched batch (gate set) is always drawn again.
int wide_target_begin(float x_min, float x_max, int gate);
void wide_target_end(void);
template <typename Draw>
void wide_replay(float x_min, float x_max, int gate, Draw draw) {
    if (!wide_target_begin(x_min, x_max, gate)) return;
    draw();
    wide_target_end();
}
// A flat rectangle from x, w wide, covering the current surface's whole 4:3 centre: its band is
// drawn across the whole surface (wide_band_begin binds it with x unshifted) and the batch's own
// mirror is held meanwhile.
int wide_full_width(int x, int w);
void wide_mirror_hold(int held);
// While held, the surfaces hold their whole picture (a reprojected frame warped into one): draws
// of the centre are made into them too and a present composes nothing from VRAM.
void wide_hold_whole(int held);
// 1 when the surfaces' centre is composed from the scaled VRAM surface when read (fast mode).
int wide_centre_composed(void);
int wide_band_begin(void);   // the surface's native width, 0 when no band is drawn
void wide_stencil_ready(void);
// 1 when the primitive being drawn is backdrop that the current surface stretches to its width;
// a vertex's x in the surface then (rounded as the software rasteriser rounds it).
int wide_backdrop_gate(void);
int wide_backdrop_x(int x);   // the current surface's stencil follows its alpha before a mask test
// At each present: the frame's backdrop counts and the surface's state become the readout's.
void wide_backdrop_publish(void);
int wide_surface_count(void);
// While a surface is current: 1 with its native width, the display base, the margin and the
// view shift (a VRAM column x lies at x - base + margin + shift in it); else 0.
int wide_clip_frame(int *width, int *base, int *offset, int *shift);
GLuint wide_surface_framebuffer(int base, int *w, int *h);   // 0 when the display has none
// Every surface made again at scale to with its picture resampled (in fast mode only the margin
// bands: the centre is composed from VRAM); a surface that cannot be made is dropped. The count
// made again.
int wide_rescale(int to);
// The surface of the display at base ready to present (drawn, centre composed): its texture,
// 0 when the display has none; its framebuffer, native width and allocation scale.
GLuint wide_present_source(int base, GLuint *fbo, int *width, int *scale);
// The rows [y, y + h) of the display at base were presented: a live step carries only those.
void wide_note_presented(int base, int y, int h);
// The feedback copy's draw into the bound surface at scale (scissor set): source texels at the
// target's native place plus (dx, dy); 0 when its program cannot be built.
int wide_feedback_draw(GLuint src_tex, int src_scale, int scale, float dx, float dy, int raw, int r, int g, int b,
                       int semi);
void wide_feedback_release(void);   // deletes the program (context current)
void wide_feedback_forget(void);    // the context is gone: the program with it
// The 4:3 centre of the wide present (rows y .. y + h - 1) for the post effects' mask, when that
// centre is the scaled VRAM surface's picture.
void wide_note_centre_mask(int base, int y, int h);
// The objects of the display's surface at base exchanged for the given ones (the same call again
// puts them back); 0 when the display has none.
int wide_swap_surface(int base, GLuint *fbo, GLuint *tex, GLuint *rb);
// The current target and view as a whole, taken and put back without the setters' flushes; a
// slot without a surface puts no target back. wide_slot_of: the slot of base, -1 none.
struct GlWideCurrent {
    int slot, base, view_on, view_shift, pad_left, pad_right;
};
GlWideCurrent wide_current(void);
void wide_set_current(const GlWideCurrent &c);
int wide_slot_of(int base);
void wide_release(void);   // deletes the surfaces (context current)
void wide_forget(void);    // the context is gone, the surfaces with it

// A surface pixel (RGBA8) as the host picture shows it: each channel back to five bits, widened.
uint32_t gl_host_pixel(const uint8_t *rgba);

struct GlRendererHooks;
const GlRendererHooks *gl_hooks(void);

// Texture banks (gl_texture_banks.cpp): the selection the textured batch keys on, a bank's
// texture (0: none made), and every bank texture deleted with the selection cleared.
GLuint bank_selected_texture(void);
int bank_selected_live_clut(void);
GLuint bank_texture(int id);
void banks_release(void);
void banks_drop_selection(void);
// A switch of HD-native authority put off while the render thread's VRAM upload was open, made
// now that it closed.
void gl_hd_authority_apply_pending(void);
// The host's clock through the hooks (gl_clock.cpp).
uint64_t gl_clock_now(void);
uint64_t gl_clock_frequency(void);
uint64_t gl_clock_wait_until(uint64_t deadline, uint64_t freq, uint64_t max);
void gl_latency_mark(int stage);
// The host's time ledger (gl_host_ledger.cpp), kept only while dynamic resolution is on: the
// context's thread adds, the host reads.
void gl_ledger_add_interp_wait(uint64_t ticks);
void gl_ledger_add_swap(uint64_t ticks);
void gl_ledger_add_interp_present(uint64_t ticks);   // its last swap's ticks left out
void gl_ledger_add_pass(uint64_t ticks);
// Replacement-texture cache (gl_hd_cache.cpp).
void hd_gl_cache_clear(void);
// The HD texture session's renderer services: installed (1) with the pipeline, withdrawn (0) at
// shutdown.
void gl_hd_services_install(int on);
