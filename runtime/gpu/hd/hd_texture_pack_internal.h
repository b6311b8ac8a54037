// The upload-hash pack's object and the calls its files make of each other. Only the pack's
// own files (hd_texture_pack_*.cpp, hd_texture_tracking_state.cpp) include this; everyone else
// uses hd_texture_pack.h.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd_texture_pack.h"

namespace hd_pack {

constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
constexpr uint64_t kVramWords = (uint64_t)kVramWidth * kVramHeight;
constexpr uint32_t kCellSize = 32, kCellColumns = 32, kCellRows = 16;
constexpr uint64_t kDefaultDecodeBudget = 67108864;
constexpr uint64_t kMaxImageFile = 67108864;
constexpr uint32_t kPaletteIndex = 0xFFFFFFFFu;   // "index": an indexed texture with any palette

struct Rect {
    uint32_t x, y, w, h;
};

// A rectangle of VRAM that still holds one upload's data, and where it lies in the upload's image.
struct Fragment {
    uint32_t x, y, w, h;   // never wrapping: x + w <= 1024, y + h <= 512
    uint32_t src_x, src_y;
};

struct Upload {
    uint64_t serial;
    uint32_t hash;
    uint16_t width, height;
    Rect bounds;                       // union of the fragments; zero when none is left
    std::vector<Fragment> fragments;
    std::vector<uint16_t> cells;       // index cells it is registered in
    uint64_t visit;                    // stamp of the last invalidation that looked at it
};

struct EntryRecord {
    uint32_t hash;
    uint32_t palette;
    std::string path;
    std::string name;
    bool ambiguous;
};

struct DecodedImage {
    std::vector<uint8_t> rgba;
    uint32_t width, height;
};

enum : uint32_t { ITEM_QUEUED = 0, ITEM_DECODING = 1, ITEM_READY = 2, ITEM_FAILED = 3 };

struct DecodeItem {
    uint32_t state;
    std::string path;
    std::shared_ptr<const DecodedImage> image;   // only while ready
    uint64_t bytes;
    uint64_t last_use;
    bool pinned;
    std::string error;                           // why it failed
};

struct DecodeCache {
    std::mutex mutex;
    std::condition_variable cond;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;                  // at most kMaxQueued keys wait
    std::thread worker;
    uint64_t budget = kDefaultDecodeBudget;      // ready, unpinned images; 0 turns decoding off
    uint64_t used = 0;
    uint64_t tick = 0;
    bool started = false;
    bool stopping = false;
};

constexpr size_t kMaxQueued = 32;

// Reads and decodes one image file, header first: a file that declares more than the budget
// (or 64 MiB) fails before any pixel memory is taken. Null with the reason in *error.
std::shared_ptr<const DecodedImage> decode_file(const std::string &path, uint64_t budget, std::string *error);

enum : uint8_t { CANDIDATE_LOADED = 1, CANDIDATE_FAILED = 2, CANDIDATE_OVER_CAP = 3 };

// One image a preload may pin, by the pack's own key.
struct PreloadCandidate {
    uint64_t key;
    std::string path;
    uint8_t status = 0;   // a CANDIDATE_ value once tried
    std::shared_ptr<const DecodedImage> image;
};

// Both packs' preload step: each candidate read header first (it must fit the decode budget),
// its bytes reserved under the room the cap leaves (so the cap holds with any number of
// threads), then decoded, on up to `workers` threads. The count of calls that threw.
int preload_candidates(std::vector<PreloadCandidate> &candidates, uint64_t budget, uint64_t room, uint32_t workers);
// What was neither loaded nor over the cap failed.
inline void finish_preload(HdTexturePreloadResult *r) { r->failed = r->total - r->loaded - r->over_cap; }

inline uint64_t key_of(uint32_t hash, uint32_t palette) { return (uint64_t)hash << 32 | palette; }

// The rectangles of VRAM an upload rectangle covers (x, y may be any value; VRAM wraps).
std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// The pieces of f outside r, appended to out (f itself when they do not overlap).
void subtract_fragment(const Fragment &f, const Rect &r, std::vector<Fragment> *out);
Rect rect_union(const Rect &acc, const Rect &add);

}  // namespace hd_pack

class HdTexturePack {
public:
    HdTexturePack() = default;
    HdTexturePack(const HdTexturePack &) = delete;
    HdTexturePack &operator=(const HdTexturePack &) = delete;
    ~HdTexturePack();   // stops and joins the decode worker

    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, hd_pack::EntryRecord> entries;
    std::unordered_set<uint32_t> upload_hashes;
    uint32_t identity = 0;
    uint64_t png_count = 0;
    uint64_t ambiguous_count = 0;
    uint64_t hashes_ini_keys = 0;
    uint64_t next_serial = 1;
    // Tracking order, oldest first. A list keeps every upload where it is, so the index stays
    // valid when uploads come and go and is patched rather than rebuilt.
    std::list<hd_pack::Upload> uploads;
    std::array<std::vector<uint64_t>, hd_pack::kCellColumns * hd_pack::kCellRows> cells;
    std::unordered_map<uint64_t, std::list<hd_pack::Upload>::iterator> upload_by_serial;
    hd_pack::Rect tracked_bounds{};
    uint64_t visit_clock = 0;
    hd_pack::DecodeCache decode_cache;
};

namespace hd_pack {
// The upload index: rebuild registers every upload in the cells its bounds touch and
// recomputes tracked_bounds; collect gives the serials of the uploads registered in the cells
// under the rectangles, ascending, no duplicates.
void upload_index_rebuild(HdTexturePack *pack);
std::vector<uint64_t> upload_index_collect(const HdTexturePack *pack, const std::vector<Rect> &rects);
}  // namespace hd_pack
