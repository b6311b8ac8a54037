// Room gpu/gl/post_effects (runtime/gpu/gl/post_effects): the post-effect chain over a present's
// picture: "pfx 1" presets (gl_pfx_chain.h) built in and from files, their shaders, live
// uniforms, bloom, the extra inputs built from the presented surface, and the switches that ask
// the draw path for help. It uses the state the rooms share, the set-up's programs and the
// GTE's projection.
//
// What the post-effect chain reads besides the picture: preset and shader files, pass textures,
// the mask of glowing primitives (stencil bit 1 of the presented surface) and a linear depth map,
// and the switches that say whether the draw path must mark and keep them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gl_api.h"
#include "gl_pfx_chain.h"

// Formats the message (at most 199 characters) into err as "line %d: %s"; returns 0.
int pfx_fail(char *err, size_t err_size, int line, const char *format, ...) __attribute__((format(printf, 4, 5)));
// A whole regular file of at most 1048576 bytes, zero-terminated, for the caller to free(); null
// with err set.
char *pfx_read_file(const char *path, char *err, size_t err_size);
// The shader loaders of presets: "builtin:" names, and for user presets file names, relative
// ones read from base_dir. A newly allocated text, or null with err set.
char *pfx_file_loader(const char *name, const char *base_dir, char *err, size_t err_size);
char *pfx_builtin_only(const char *name, const char *unused, char *err, size_t err_size);

// Pass textures: format 1 RGBA16F, -2 R32F, -1 R8, else RGBA8; edge clamped; the name is made
// when 0.
void pfx_tex_alloc(GLuint *tex, int w, int h, int format, int linear);
struct PfxRect {
    int x0, y0, x1, y1;
};
// (x, y, w, h) in tw x th units as pixels of tex, rounded to nearest (ties to even); the
// texture's real size too.
void pfx_rect_px(GLuint tex, int tw, int th, int x, int y, int w, int h, PfxRect *rect, int *tex_w, int *tex_h);

// What was presented: framebuffer fbo's texture tex, the rectangle (x, y, w, h) in tw x th units.
void postfx_note_source(GLuint fbo, GLuint tex, int tw, int th, int x, int y, int w, int h);
struct PfxMaskSource {
    int valid;
    GLuint fbo, rb;
    PfxRect rect;   // in texture pixels
    int tex_w, tex_h;
};
PfxMaskSource pfx_mask_source(void);

// Surface entry index (0 or 1): an R8 texture sharing the stencil of renderbuffer rb, 1 where
// stencil bit 1 is set inside rect; a copy of src_fbo's depth.
void pfx_surf_mask(int index, GLuint rb, int w, int h, PfxRect rect);
void pfx_surf_depth(int index, GLuint src_fbo, GLuint rb, int w, int h);
// The map targets at w x h (R8 mask, R32F depth); 1 when both exist.
int pfx_map_targets(int w, int h);
GLuint pfx_map_texture(int depth);   // 0 the mask map, 1 the depth map
// The entry's rectangle rect resampled into the strip [x0, x1) x [0, h) of the map, upside down.
void pfx_mask_map(int index, PfxRect rect, int x0, int x1, int h);
void pfx_depth_map(int index, PfxRect rect, int x0, int x1, int h);
void pfx_forget(void);   // the context's objects are gone

// Chain slots: 0 bloom, 1 user preset, 2 FXAA, 3 high-quality FXAA, as the chain reports them.
void pfx_chain_note(int slot, int ready, int reads_mask, int reads_depth);
// After a post-effect setting changed: projection data, mask marking and depth wanted.
void pfx_mask_wanted_update(void);
int pfx_depth_wanted(void);

// The 4:3 centre of a wide present, drawn on the scaled surface (framebuffer fbo, depth-stencil rb)
// at rect of its tex_w x tex_h texture, spanning x0..x1 of the wide picture's width.
void postfx_note_centre(GLuint fbo, GLuint rb, PfxRect rect, int tex_w, int tex_h, float x0, float x1);
struct PfxCentreMask {
    int valid;
    GLuint fbo, rb;
    PfxRect rect;
    int tex_w, tex_h;
    float x0, x1;
};
PfxCentreMask pfx_centre_mask(void);
// Both sources used up: the next present notes its own.
void pfx_sources_invalidate(void);

// The settings the chain runs by (gl_pfx_switches.cpp).
float pfx_bloom(void);
float pfx_bloom_threshold(void);
int pfx_post_aa(void);
const char *pfx_user_path(void);
void pfx_user_path_store(const char *path);
int pfx_any_active(void);   // bloom, a user preset or post anti-aliasing

// Chain slots (gl_pfx_run.cpp): a slot loads once (its message printed) and stays until dropped.
// The chain over the destination (window pixels from the top-left) of a present; new_frame 0 when
// the picture is no new guest frame (blended), real 0 for generated frames.
void postfx_present(int new_frame, int real, int x, int y, int w, int h);
enum { PFX_SLOT_BLOOM, PFX_SLOT_USER, PFX_SLOT_FXAA, PFX_SLOT_FXAA_HQ, PFX_SLOTS };
int pfx_slot_load(int slot);        // 1 when loaded
void pfx_slot_drop(int slot);       // GL objects (with a context) and the chain freed
void pfx_run_forget(void);          // the context's objects are gone: every slot unloaded
int pfx_slot_loaded(int slot);      // loaded and not failed
const char *pfx_user_status(void);
struct PfxCounters {
    uint64_t builds, reused, bloom_runs, aa_runs;
};
PfxCounters pfx_counters(void);

// Live uniforms (gl_pfx_live.cpp): 1 with the four values when name has one.
int pfx_live_value(const char *name, float out[4]);
int pfx_live_copy(char names[][32], float values[][4], int capacity);
void pfx_live_clear(void);   // the table emptied (a session's or a test's start)
