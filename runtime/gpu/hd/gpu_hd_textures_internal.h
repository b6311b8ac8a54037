// The HD texture session's state and the calls its files make of each other. Only the
// session's own files (gpu_hd_textures_*.cpp) include this; everyone else uses gpu_hd_textures.h.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "duckstation_texture_pack.h"
#include "gpu_hd_textures.h"
#include "hd_texture_draw_query.h"
#include "hd_texture_pack.h"

// One image composed of several name-keyed replacements over the console texels; shared by the
// session's cache and every image handed out with it.
struct Composition {
    std::vector<uint64_t> keys;   // the draw, the sampled texels, the palette, then each part
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    uint64_t cache_key = 0;       // its number with bit 63 set
    uint64_t last_use = 0;
    uint64_t part_mask = 0;       // the parts that had pixels when it was built
};

struct HdTextureSession {
    HdTextureSession() = default;
    HdTextureSession(const HdTextureSession &) = delete;
    HdTextureSession &operator=(const HdTextureSession &) = delete;
    ~HdTextureSession();   // the upload-hash pack first, then the name-keyed pack

    std::string root;                    // exactly as the caller gave it
    HdTexturePack *hd_pack = nullptr;    // only with the upload-hash layout
    DuckTexturePack *duck_pack = nullptr;
    bool replacements = false;
    bool dumps = false;
    bool dump_failed = false;            // dumping stays stopped until the switch changes
    bool copy_open = false;              // the name-keyed pack tracks a copy in progress
    std::string error_text;              // the last dump failure
    bool flush_refused = false;          // a reopening was refused once for a failed flush
    std::deque<std::string> diag_texts;  // every diagnostic text handed out, so each pointer stays valid
    // Uploads to replay after a save-state load: x bits 0-15, y 16-31, w 32-47, h 48-63.
    std::vector<uint64_t> restage_rects;
    GpuHdTextureDiag diag{};
    std::vector<uint16_t> upload_words;  // the copy of each tracked upload, reused
    std::vector<std::shared_ptr<Composition>> compositions;   // in insertion order
    uint64_t composition_bytes = 0;
    uint64_t composition_clock = 0;
};

namespace hd_session {

constexpr size_t kVramWords = 524288;

HdTextureSession *current(void);
const uint16_t *vram(void);
uint64_t generation(void);

// 1 with the size when the renderer's texture cache holds the image under this generation.
int renderer_holds(uint64_t cache_key, uint32_t *width, uint32_t *height);

// Forgets all tracking: both packs, the compositions, and the renderer's replacement textures.
void reset_tracking(HdTextureSession *s);
// Keeps a dump failure's text for the diagnostics, telling stderr once per new text.
void note_dump_error(HdTextureSession *s, const char *text);
// Offers a draw to the texture dumps, unless they are off, failed or suppressed.
void dump_query(HdTextureSession *s, const HdTextureDrawQuery &query, int semi);

// The composition of a draw's name-keyed parts (parts[i] with pixels[i], rgba null when that
// part is not decoded yet), from the cache or built; null when none can be made.
std::shared_ptr<const Composition> compose(HdTextureSession *s, const HdTextureDrawQuery &q, const DuckTextureMatch *parts,
                                           size_t count);
void forget_compositions(HdTextureSession *s);

// The composed pixels, out_w x out_h: the console texels of the sampled range, then each part
// with pixels painted over them in order. `palette` holds the draw's 16 or 256 CLUT words.
void paint_composition(const HdTextureDrawQuery &q, const DuckTextureMatch *parts, const HdTexturePixels *pixels,
                       size_t count, const uint16_t *palette, bool linear, uint32_t out_w, uint32_t out_h, uint8_t *rgba);

}  // namespace hd_session
