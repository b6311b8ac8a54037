// What the post-effect chain reads besides the picture: preset and shader files, pass textures,
// the mask of glowing primitives (stencil bit 1 of the presented surface) and a linear depth map,
// and the switches that say whether the draw path must mark and keep them.
#pragma once
#include <cstddef>

#include "gl_api.h"

// Formats the message (at most 199 characters) into err as "line %d: %s"; returns 0.
int pfx_fail(char *err, size_t err_size, int line, const char *format, ...) __attribute__((format(printf, 4, 5)));
// A whole regular file of at most 1048576 bytes, zero-terminated, for the caller to free(); null
// with err set.
char *pfx_read_file(const char *path, char *err, size_t err_size);
// The shader loaders of presets: "builtin:" names, and for user presets file names, relative
// ones read from base_dir. A newly allocated text, or null with err set.
char *pfx_file_loader(const char *name, const char *base_dir, char *err, size_t err_size);
char *pfx_builtin_only(const char *name, const char *unused, char *err, size_t err_size);
const char *pfx_builtin_shader(const char *name);   // a built-in body, or null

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
