// The HD texture session's state and the calls its files make of each other. Only the
// session's own files (gpu_hd_textures_*.cpp) include this; everyone else uses gpu_hd_textures.h.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "duckstation_texture_pack.h"
#include "gpu_hd_textures.h"
#include "hd_texture_draw_query.h"
#include "hd_texture_pack.h"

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
    std::deque<std::string> diag_texts;  // every diagnostic text handed out, so each pointer stays valid
    // Uploads to replay after a save-state load: x bits 0-15, y 16-31, w 32-47, h 48-63.
    std::vector<uint64_t> restage_rects;
    GpuHdTextureDiag diag{};
    std::vector<uint16_t> upload_words;  // the copy of each tracked upload, reused
};

namespace hd_session {

constexpr size_t kVramWords = 524288;

HdTextureSession *current(void);
const uint16_t *vram(void);
uint64_t generation(void);

// Forgets all tracking: both packs, and the renderer's replacement textures.
void reset_tracking(HdTextureSession *s);
// Offers a draw to the texture dumps, unless they are off, failed or suppressed.
void dump_query(HdTextureSession *s, const HdTextureDrawQuery &query, int semi);

}  // namespace hd_session
