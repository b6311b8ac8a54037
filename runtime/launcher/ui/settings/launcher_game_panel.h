// The dashboard's game panel: the cover art of the disc (or the box picture), the disc verdict or
// the cartridge headline, the game-file buttons and the notes. The cover cache is rebuilt only
// when the disc serial changes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_textures.h"
#include "launcher_ui.h"

// The most cover pixels kept at once.
constexpr int64_t kLuiCoverPixelBudget = 33554432;

struct LuiCoverCache {
    std::string key;
    std::vector<std::filesystem::path> paths;
    std::vector<LauncherTexture> covers;
    uint64_t index = 0;
    bool gallery_open = false;
};

using LuiTextureLoad = LauncherTexture (*)(const char *path);
using LuiTextureFree = void (*)(LauncherTexture *t);

// Frees the cache's covers and scans folder for key, loading each path in order: a failed load is
// skipped, a cover that would take the kept pixels above the budget is freed and skipped.
void lui_covers_rebuild(LuiCoverCache *cache, const std::filesystem::path &folder, const std::string &key,
                        LuiTextureLoad load, LuiTextureFree release);
// The arrows: index one back or on, wrapping.
void lui_cover_step(LuiCoverCache *cache, int delta);

// Frees the game panel's covers and forgets their serial (the frame loop's end; a GL context current).
void lui_covers_free(void);
// Set by the dashboard around the game panel's draw.
void lui_game_fill_set(bool fill);
void lui_game_visible_h_set(float h);
