// Room gpu/hd (runtime/gpu/hd): HD texture replacement, the texture packs, upload tracking,
// matching, decoding (stb_image, libwebp) on worker threads, preload, residency and the session
// that meets the renderers. It uses the renderer seam, the platform (thread priorities, files) and
// common helpers.
//
// The HD texture session: the one place where the rest of the system meets replacement
// textures. At most one session is open in the process; it owns the texture packs of one pack
// root (an upload-hash pack when the root has that layout, and always a name-keyed pack, which
// also serves texture dumps).
//
// Every function may be called with no session open (it then does nothing and answers 0) and
// lets no exception out. The session has no lock: one thread at a time uses it (the emulation
// thread, or the renderer's thread while it replays drawing). VRAM coordinates are 16-bit words
// (x 0..1023, y 0..511). A packed texture window holds mask x in bits 0-4, mask y 5-9, offset x
// 10-14 and offset y 15-19, in units of 8 texels; a UV rectangle is u_min, v_min, u_max, v_max
// (inclusive texture-page texels).
#pragma once
#include <cstddef>
#include <cstdint>

struct HdTextureImageOwner;

// A replacement image handed to a renderer for one draw. A draw texel at texture-page (u, v)
// maps to the normalised image position ((u - source_x) / source_width, (v - source_y) /
// source_height).
struct GpuHdTextureImage {
    const uint8_t *rgba;          // RGBA8, rows top to bottom; null when the renderer holds the image
    uint32_t width;
    uint32_t height;
    uint32_t stride;              // width * 4
    uint64_t cache_key;           // same key and generation: same pixels
    uint64_t cache_generation;
    int32_t source_x;
    int32_t source_y;
    int32_t source_width;
    int32_t source_height;
    int32_t hd_mode;              // GPU_HD_MODE_*
    HdTextureImageOwner *owner;   // keeps the pixels alive until gpu_hd_textures_release_image
};

// How a renderer resolves transparency of a replacement image.
enum {
    // Alpha 0 is transparent; otherwise transparency and semi-transparency follow the console
    // texel at the same position (a console texel of 0 is transparent).
    GPU_HD_MODE_UPLOAD = 1,
    GPU_HD_MODE_NAMED = 2,         // alpha below 128 transparent, never semi-transparent
    GPU_HD_MODE_NAMED_SEMI = 3,    // alpha <= 242 semi; all-zero, or black and opaque, transparent
    GPU_HD_MODE_COMPOSED = 4,      // alpha 0 transparent, below 255 semi-transparent
    // Red is a palette index resolved through the draw's palette; alpha below one half transparent.
    GPU_HD_MODE_UPLOAD_INDEX = 5,
};

// Counters and state of the session; the field names are the debug server's JSON keys.
struct GpuHdTextureDiag {
    const char *root;             // empty text when no session is open
    uint32_t active;              // replacements or dumping on
    uint32_t replacements;
    uint32_t dump;                // dumping on and no dump has failed
    uint32_t format;              // 1 upload-hash pack, 2 name-keyed
    uint64_t draw_queries;
    uint64_t matched_draws;
    uint64_t ready_draws;
    uint64_t applied_draws;
    uint64_t dumped_textures;
    uint64_t replacement_count;
    const char *diagnostic;       // valid until the session is replaced or shut down
    uint64_t pending_dump_sources;
    uint64_t composition_hits;
    uint64_t composition_builds;
    uint64_t composition_pixels;
    uint64_t gl_uploads;
    uint64_t gl_evictions;
    uint64_t decoded_images;
    uint64_t decode_evictions;
    uint64_t decoded_bytes;
};

// What the session asks of the renderer that draws replacements (the OpenGL renderer fills it;
// the neutral stand-in answers for a renderer without replacement textures).
struct GpuHdRendererServices {
    // Empties the renderer's replacement-texture cache (parking its render thread first).
    void (*clear_hd_texture_cache)(void);
    // 1 with the size when the cache holds (key, generation); 0 otherwise.
    int (*hd_texture_cached)(uint64_t key, uint64_t generation, uint32_t *width, uint32_t *height);
    // Whether the renderer asks for a replacement on every textured draw.
    void (*set_hd_texture_mode)(int mode);
    // Parks the render thread and rebinds the session to the VRAM then current.
    void (*render_thread_sync)(const char *reason);
};

// Installs the renderer's services; null puts the neutral stand-in back.
void gpu_hd_textures_set_renderer_services(const GpuHdRendererServices *services);

extern "C" {

// Session life. configure: 1 when a session for root is open (or when an empty root with both
// switches off closed it); 0 with the reason in err, the previous session left as it was.
int gpu_hd_textures_configure(const char *root, int replacements, int dumps, char *err, size_t err_size);
int gpu_hd_textures_reload(char *err, size_t err_size);
// Writes what the session's dumps hold so far and waits for the writer: 1, or 0 when a dump
// could not be written, which is told once on standard error and in the diagnostics (dumping
// then counts as failed). Shutdown does it first.
int gpu_hd_textures_flush_dumps(void);
void gpu_hd_textures_shutdown(void);
int gpu_hd_textures_active(void);   // a session with replacements or dumps on: the hooks are wanted
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_set_dump_enabled(int enabled);
void gpu_hd_textures_suppress_dumps(int flag);   // works with no session open
void gpu_hd_textures_get_diag(GpuHdTextureDiag *out);
// The tracked uploads at a VRAM point as comma-separated JSON objects; their number.
int gpu_hd_textures_debug_uploads_at(int32_t x, int32_t y, char *out, size_t out_size);

// The VRAM image the session reads. set: with a session open, tracking restarts; bind: only
// the pointer (the renderer's thread hand-over).
void gpu_hd_textures_set_vram(const uint16_t *vram);
void gpu_hd_textures_bind_vram(const uint16_t *vram);

// VRAM hooks: before and after a CPU-to-VRAM upload, around a VRAM-to-VRAM copy, after any
// other write (fills, single words, every drawn primitive's clipped bounds).
void gpu_hd_textures_begin_upload(uint32_t x, uint32_t y, int32_t w, int32_t h);
void gpu_hd_textures_track_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_hd_textures_begin_copy(uint32_t src_x, uint32_t src_y, uint32_t dst_x, uint32_t dst_y, uint32_t w, uint32_t h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_invalidate(uint32_t x, uint32_t y, int32_t w, int32_t h);
void gpu_hd_textures_reset_tracking(void);
void gpu_hd_textures_restage(void);   // after a save-state load: tracking again from the remembered uploads

// A textured draw offered to the dump path (software and Vulkan renderers).
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv,
                                  uint32_t texture_window, int32_t semi);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int32_t evicted);

// The replacement image for a textured draw: 1 with out filled (release it after the draw);
// 0 with out zeroed. Never waits for a decode: what is not ready is asked for and a later draw
// finds it. The gl form first asks the renderer whether it already holds the image.
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv,
                                    uint32_t texture_window, int32_t semi, GpuHdTextureImage *out);
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv,
                                 uint32_t texture_window, int32_t semi, GpuHdTextureImage *out);
void gpu_hd_textures_release_image(GpuHdTextureImage *image);   // a zeroed record may be released again

// The texture residency record kept beside a save slot: the upload tracking of the pack over
// the VRAM it describes. save: 1 with a heap block the caller frees with free(); load: 1 when
// the same pack over the same VRAM accepted it, 0 with the tracking unchanged.
int gpu_hd_textures_residency_save(void **out_record, size_t *out_size);
int gpu_hd_textures_residency_load(const uint8_t *record, size_t size);

}  // extern "C"
