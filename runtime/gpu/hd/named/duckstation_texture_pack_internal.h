// The name-keyed pack's own record and the helpers its modules share: the key rules, canonical
// names, notes and the replacement table. The table and the options do not change after creation.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "duckstation_texture_pack.h"
#include "hd_texture_pack_internal.h"

namespace duck_pack {

constexpr size_t kMaxNameBytes = 192;
constexpr size_t kMaxEntries = 262144;
constexpr size_t kNotesStopGrowing = 2048;
constexpr uint64_t kDefaultBudget = 64ull << 20;
constexpr uint32_t kDefaultHashCacheLimit = 256;
constexpr uint32_t kMaxHashCacheLimit = 4096;

enum Format : uint8_t { FORMAT_P4 = 0, FORMAT_P8 = 1, FORMAT_C16 = 2 };
enum Kind : uint8_t { KIND_TEXUPLOAD = 0, KIND_TEXPAGE = 1 };

struct Entry {
    DuckTextureKey key;
    std::string path;
    bool ambiguous = false;
};

constexpr uint32_t kVramWidth = 1024;
constexpr uint32_t kVramHeight = 512;
constexpr size_t kVramWords = (size_t)kVramWidth * kVramHeight;

// A VRAM rectangle in halfword columns and rows.
struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

inline bool intersects(const Rect &a, const Rect &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The smallest rectangle holding both; b alone when a is empty.
inline Rect bounding_box(const Rect &a, const Rect &b) {
    if (a.w == 0 || a.h == 0) return b;
    const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// One cached hash of a texture-page rectangle of one VRAM view.
struct HashCacheEntry {
    uint32_t x, y, w, h;
    uint64_t hash;
    const uint16_t *vram;
};

// One way draws sampled a source: a colour mode, a palette and the bounding box of what they read.
struct PaletteRecord {
    Rect rect;                         // relative to the source's origin, in halfwords and rows
    uint16_t palette[256] = {};        // the CLUT as the first draw found it; 0 past palette_count
    uint64_t palette_hash = 0;         // of palette_count entries; 0 for C16
    uint16_t palette_count = 0;
    uint16_t clut_x = 0, clut_y = 0, page_x = 0, page_y = 0;
    uint8_t mode = FORMAT_P4;
    bool semi_transparent = false;
};

// A snapshot of a VRAM rectangle, taken once and never changed; uploads cut from one write share it.
struct Source {
    Rect rect;
    uint64_t hash = 0;                 // of all the snapshot's words
    std::vector<uint16_t> words;       // rect.w x rect.h, row after row
    const DuckTexturePack *pack = nullptr;
    uint8_t kind = KIND_TEXUPLOAD;
    bool used = false;                 // a draw sampled it: no later write joins it
    bool dirty = false;                // it has records no finalizing has dumped yet
    std::vector<PaletteRecord> records;
};

// A texture page captured for texpage dumps, as draws of one mode and CLUT position saw it.
struct PageSource {
    std::shared_ptr<Source> source;
    uint8_t mode = FORMAT_P4;
    uint16_t clut_x = 0, clut_y = 0;
};

// The part of a write that is still live in VRAM.
struct Upload {
    std::shared_ptr<Source> source;
    Rect rect;                         // absolute, inside the source's rect
    uint32_t splits = 0;
};

struct PendingCopy {
    Rect source_rect;
    Rect upload_rect;
    uint32_t splits = 0;
};

// The stored outcome of one draw's matching.
struct MatchCache {
    uint16_t page_x, page_y;
    uint8_t mode, u_min, u_max, v_min, v_max;
    uint16_t clut_x, clut_y;
    const uint16_t *vram;
    uint64_t vram_words;
    uint32_t semi_transparent;
    int32_t result;
    std::vector<DuckTextureMatch> parts;
};

enum : uint32_t { DECODE_QUEUED = 0, DECODE_DECODING = 1, DECODE_READY = 2, DECODE_FAILED = 3 };

struct Decode {
    uint32_t state = DECODE_QUEUED;
    std::string path;
    std::shared_ptr<const hd_pack::DecodedImage> image;   // only while ready
    uint64_t last_use = 0;
    bool pinned = false;
};

// The pixels of one dump: width x height RGBA, rows top to bottom.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// A job the worker runs before any decode: writing one texture dump.
struct Dump {
    std::filesystem::path target;
    std::shared_ptr<const Image> image;
};

// What the dump writer asks of the system, as open(2) and renameat2(RENAME_NOREPLACE) answer;
// tests put failures in.
struct DumpFileOps {
    int (*open)(const char *path, int flags, unsigned mode);
    int (*rename_noreplace)(const char *temporary, const char *target);
};
void set_dump_file_ops(const DumpFileOps *ops);   // null: the system's
const DumpFileOps *system_dump_file_ops(void);

// Writes one dump (worker thread): true when written or when the target exists, else false
// with the failure's text. Nothing is left under the temporary name.
bool write_dump(const Dump &dump, std::string *error);

// The names dumped so far, forgetting the oldest past 8192; shared by packs on one root.
struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

// The pack's one background thread, which writes dumps and decodes replacement images. The
// mutex guards every field and every Decode.
struct Worker {
    std::mutex mutex;
    std::condition_variable cond;
    std::unordered_map<uint64_t, Decode> decodes;   // by entry id
    std::deque<uint64_t> decode_queue;
    std::deque<Dump> dump_queue;
    uint64_t pending_dump_bytes = 0;                // pixels of queued dumps and the one being written
    bool dump_busy = false;
    std::string last_dump_error;                    // the writer's latest failure
    std::thread thread;
    uint64_t budget = kDefaultBudget;               // ready, unpinned images; 0 turns decoding off
    uint64_t used = 0;
    uint64_t tick = 0;
    uint64_t decoded_count = 0;
    uint64_t evicted_count = 0;
    uint64_t pinned_count = 0;
    bool stopping = false;
};

struct PageGroup {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_texture_hash;
};

}  // namespace duck_pack

struct DuckTexturePack {
    DuckTexturePack() = default;
    DuckTexturePack(const DuckTexturePack &) = delete;
    DuckTexturePack &operator=(const DuckTexturePack &) = delete;
    ~DuckTexturePack();   // lets the worker write its queued dumps, then joins it

    std::string root;
    std::string notes;
    std::string info_text;
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;

    std::vector<duck_pack::Entry> entries;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_upload_hash[3];
    std::unordered_map<uint64_t, duck_pack::PageGroup> by_page_rect[3];
    std::unordered_map<std::string, uint32_t> by_name;

    std::vector<duck_pack::Upload> uploads;                   // in order of tracking
    std::vector<duck_pack::PageSource> page_sources;
    std::deque<std::shared_ptr<duck_pack::Source>> sources;   // oldest first
    std::vector<duck_pack::PendingCopy> pending_copies;
    bool copy_pending = false;

    std::vector<duck_pack::HashCacheEntry> hash_cache;   // oldest first
    std::vector<duck_pack::MatchCache> match_cache;      // oldest first

    DuckTexturePackConfig config{0, 0, 0, 16, 16, 128, 128, 0, 0, 0, 1, 0, 1, 0, 0};

    std::string dump_error;               // the dump path's latest failure
    std::shared_ptr<duck_pack::DumpHistory> dump_history = std::make_shared<duck_pack::DumpHistory>();
    uint64_t dumps_queued = 0;
    uint64_t dumps_lost = 0;              // records dropped undumped to make room
    uint64_t palette_record_count = 0;
    uint32_t dump_draw_calls = 0;
    std::chrono::steady_clock::time_point next_checkpoint{};
    std::chrono::steady_clock::time_point (*clock)() = std::chrono::steady_clock::now;

    uint64_t snapshot_bytes = 0;
    uint64_t snapshot_budget = duck_pack::kDefaultBudget;
    uint32_t hash_cache_limit = duck_pack::kDefaultHashCacheLimit;
    uint64_t revision = 1;
    uint64_t note_count = 0;
    uint64_t ambiguous_count = 0;
    bool budget_noted = false;

    duck_pack::Worker worker;
};

namespace duck_pack {

// Texels per VRAM halfword: 4 for P4, 2 for P8, 1 for C16.
inline uint32_t texels_per_halfword(uint8_t format) { return format == FORMAT_P4 ? 4 : format == FORMAT_P8 ? 2 : 1; }

bool valid_key(const DuckTextureKey &key);
// Canonical name, or empty for an invalid key.
std::string stem(const DuckTextureKey &key);
void note(DuckTexturePack *pack, std::string_view text);

// Leading and trailing spaces, tabs, CR and LF removed.
std::string_view trim(std::string_view t);
// The whole text as a number of the base that fits T: no sign, prefix or spaces.
template <typename T>
bool number(std::string_view t, unsigned base, T *out);
// The path's extension, lower-cased, is one of the image kinds a pack may hold.
bool image_extension(const std::filesystem::path &path);

// One replacement under its canonical name; a name given again marks the first entry ambiguous.
// False when the table is full.
bool add_entry(DuckTexturePack *pack, const DuckTextureKey &key, const std::string &path);

// Hash of a CLUT's words for a palette range: the full range hashes min(16 or 256, 1024 - clut_x)
// entries, any other range max - min + 1 entries, still from the CLUT origin. False when a partial
// range would run past the row.
bool palette_hash(const uint16_t *vram, uint16_t clut_x, uint16_t clut_y, uint8_t format, uint8_t palette_min,
                  uint8_t palette_max, uint64_t *out);
// Hash of a page rectangle through the pack's first-in, first-out cache.
uint64_t cached_rect_hash(DuckTexturePack *pack, const uint16_t *vram, const Rect &r);
// Forgets every cached hash whose rectangle overlaps the area, keeping the order of the others.
void forget_hashes_over(DuckTexturePack *pack, const Rect &area);

// Hash of a rectangle of a source's snapshot, relative to its origin; the caller keeps it inside.
uint64_t snapshot_hash(const Source &source, const Rect &rect);

// A snapshot of the rectangle (kind 0 for a write, 1 for a texture page), making room by
// retiring the oldest sources; empty when the budget cannot hold it.
std::shared_ptr<Source> capture_source(DuckTexturePack *pack, const Rect &r, const uint16_t *vram, uint8_t kind);
// Hands what the source's draws recorded to the dumper; false when the dumper failed.
bool finalize_source(DuckTexturePack *pack, Source &source, bool keep_records);
// Drops the sources no upload or page entry refers to any more.
void retire_unused(DuckTexturePack *pack);

// The VRAM rectangle a draw samples (x and width in halfwords); false for a query that names none.
bool query_rect(const HdTextureDrawQuery *q, Rect &out);

// Whether a cached match outcome depends on VRAM in the area (its page, or its CLUT row), and
// forgetting those that do.
bool match_depends_on(const MatchCache &m, const Rect &area);
void forget_matches_over(DuckTexturePack *pack, const Rect &area);

// Lock held: starts the worker thread when it is not running.
void start_worker(Worker &w);

// Records that a draw sampled rectangle r (absolute) of the source; true when something new was
// recorded (a record, a wider one, or its first semi-transparent use).
bool record_usage(DuckTexturePack *pack, Source &source, const Rect &r, const HdTextureDrawQuery &q, bool semi);
// Hands one dump to the worker under its name, waiting while 8 jobs or 32 MiB wait; false (the
// text in dump_error) when the writer has failed.
bool hand_over_dump(DuckTexturePack *pack, const std::string &name, std::shared_ptr<const Image> image);
// Drops a source's records without dumping them, counting them as lost.
void drop_records(DuckTexturePack *pack, Source &source);

// Options and aliases from the root's "config.yaml"; what it cannot use becomes notes.
void read_config(DuckTexturePack *pack, const std::filesystem::path &file);

// True when the resolved path lies inside the resolved folder (links included).
bool resolves_inside(const std::filesystem::path &path, const std::filesystem::path &resolved_folder);

}  // namespace duck_pack
