// The upload tracking as bytes ("HDT1"): written beside a save slot and read back after a load,
// and carried across a reload of the same pack. Little-endian, no padding:
//   "HDT1", u32 version 1, u64 next serial, u64 upload count, then per upload
//   u64 serial, u32 hash, u16 width, u16 height, u32 fragment count, and per fragment
//   u16 x, y, w, h, src_x, src_y.
// The reader is the one that sees outside bytes: every count and size is checked against the
// data before anything is kept.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <map>
#include <new>
#include <unordered_set>

#include "hd_texture_pack_internal.h"

using namespace hd_pack;

namespace {

constexpr uint64_t kMaxUploads = 8192;
constexpr uint64_t kMaxFragments = 262144;
constexpr size_t kMaxStateBytes = 8388608;
constexpr size_t kHeaderBytes = 24, kUploadBytes = 20, kFragmentBytes = 12;

struct Cursor {
    const uint8_t *p;
    size_t size, pos;
    bool left(size_t n) const { return size - pos >= n; }
    uint64_t take(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++) v |= (uint64_t)p[pos + i] << (8 * i);
        pos += (size_t)bytes;
        return v;
    }
};

void append(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

bool fragment_fits(const Fragment &f, uint32_t width, uint32_t height) {
    return f.w >= 1 && f.h >= 1 && f.x <= 1023 && f.y <= 511 && f.x + f.w <= kVramWidth && f.y + f.h <= kVramHeight &&
           f.src_x < width && f.src_y < height && f.src_x + f.w <= width && f.src_y + f.h <= height;
}

// Whether any two of the fragments overlap: a sweep down the rows with the columns of the
// fragments that cover the current row (disjoint until an overlap turns up).
bool any_overlap(const std::vector<Fragment> &fragments) {
    if (fragments.size() < 2) return false;
    struct Event {
        uint32_t y;
        bool open;
        uint32_t x0, x1;
    };
    std::vector<Event> events;
    events.reserve(fragments.size() * 2);
    for (const Fragment &f : fragments) {
        events.push_back({f.y, true, f.x, f.x + f.w});
        events.push_back({f.y + f.h, false, f.x, f.x + f.w});
    }
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        return a.y != b.y ? a.y < b.y : (!a.open && b.open);   // rows that end go before rows that start
    });
    std::map<uint32_t, uint32_t> open;   // x0 -> x1 of the fragments covering the row
    for (const Event &e : events) {
        if (!e.open) {
            open.erase(e.x0);
            continue;
        }
        auto next = open.lower_bound(e.x0);
        if (next != open.end() && next->first < e.x1) return true;
        if (next != open.begin() && std::prev(next)->second > e.x0) return true;
        open.emplace(e.x0, e.x1);
    }
    return false;
}

// Checks a state and, when out is given, gives its uploads (bounds from the fragments, no cells).
bool parse_tracking_state(const uint8_t *data, size_t size, uint64_t *next_serial, std::vector<Upload> *out) {
    if (!data || size < kHeaderBytes || size > kMaxStateBytes) return false;
    Cursor c{data, size, 0};
    if (std::memcmp(data, "HDT1", 4) != 0) return false;
    c.pos = 4;
    if (c.take(4) != 1) return false;
    const uint64_t next = c.take(8);
    if (next == 0) return false;
    const uint64_t count = c.take(8);
    if (count > kMaxUploads) return false;
    std::vector<Upload> uploads;
    std::unordered_set<uint64_t> serials;
    uint64_t fragments_seen = 0;
    for (uint64_t n = 0; n < count; n++) {
        if (!c.left(kUploadBytes)) return false;
        Upload u{};
        u.serial = c.take(8);
        u.hash = (uint32_t)c.take(4);
        const uint32_t width = (uint32_t)c.take(2), height = (uint32_t)c.take(2);
        const uint64_t fragments = c.take(4);
        if (u.serial == 0 || width < 1 || width > 1024 || height < 1 || height > 512 || fragments == 0) return false;
        fragments_seen += fragments;
        if (fragments_seen > kMaxFragments) return false;
        u.width = (uint16_t)width;
        u.height = (uint16_t)height;
        if (!c.left(fragments * kFragmentBytes)) return false;
        u.fragments.reserve((size_t)fragments);
        for (uint64_t k = 0; k < fragments; k++) {
            Fragment f;
            f.x = (uint32_t)c.take(2), f.y = (uint32_t)c.take(2), f.w = (uint32_t)c.take(2), f.h = (uint32_t)c.take(2);
            f.src_x = (uint32_t)c.take(2), f.src_y = (uint32_t)c.take(2);
            if (!fragment_fits(f, width, height)) return false;
            u.fragments.push_back(f);
            u.bounds = rect_union(u.bounds, {f.x, f.y, f.w, f.h});
        }
        if (any_overlap(u.fragments)) return false;
        if (!serials.insert(u.serial).second) return false;
        if (out) uploads.push_back(std::move(u));
    }
    if (c.pos != size) return false;
    for (uint64_t s : serials)
        if (s >= next) return false;
    if (next_serial) *next_serial = next;
    if (out) *out = std::move(uploads);
    return true;
}

}  // namespace

int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, void **out, size_t *out_size) {
    if (!out || !out_size) return 0;
    *out = nullptr;
    *out_size = 0;
    try {
        const uint64_t next = pack ? pack->next_serial : 1;
        const uint64_t count = pack ? pack->uploads.size() : 0;
        if (next == 0 || count > kMaxUploads) return 0;
        uint64_t fragments = 0;
        if (pack)
            for (const Upload &u : pack->uploads) {
                if (u.serial == 0 || u.serial >= next || u.width < 1 || u.width > 1024 || u.height < 1 || u.height > 512 ||
                    u.fragments.empty())
                    return 0;
                fragments += u.fragments.size();
                if (fragments > kMaxFragments) return 0;
                for (const Fragment &f : u.fragments)
                    if (!fragment_fits(f, u.width, u.height)) return 0;
            }
        const uint64_t total = kHeaderBytes + kUploadBytes * count + kFragmentBytes * fragments;
        if (total > kMaxStateBytes) return 0;
        std::vector<uint8_t> bytes;
        bytes.reserve((size_t)total);
        bytes.insert(bytes.end(), {'H', 'D', 'T', '1'});
        append(bytes, 1, 4);
        append(bytes, next, 8);
        append(bytes, count, 8);
        if (pack)
            for (const Upload &u : pack->uploads) {
                append(bytes, u.serial, 8);
                append(bytes, u.hash, 4);
                append(bytes, u.width, 2);
                append(bytes, u.height, 2);
                append(bytes, u.fragments.size(), 4);
                for (const Fragment &f : u.fragments)
                    for (uint32_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y}) append(bytes, v, 2);
            }
        if (bytes.size() != total) return 0;
        void *block = std::malloc(bytes.size());
        if (!block) return 0;
        std::memcpy(block, bytes.data(), bytes.size());
        *out = block;
        *out_size = bytes.size();
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_check(const uint8_t *data, size_t size) {
    try {
        return parse_tracking_state(data, size, nullptr, nullptr) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const void *data, size_t size) {
    try {
        uint64_t next = 0;
        std::vector<Upload> uploads;
        if (!parse_tracking_state((const uint8_t *)data, size, &next, pack ? &uploads : nullptr)) return 0;
        if (!pack) return 1;
        // The new index is built aside, so running out of memory leaves the pack as it was.
        HdTexturePack fresh;
        fresh.uploads.assign(std::make_move_iterator(uploads.begin()), std::make_move_iterator(uploads.end()));
        upload_index_rebuild(&fresh);
        pack->uploads.swap(fresh.uploads);
        pack->cells.swap(fresh.cells);
        pack->upload_by_serial.swap(fresh.upload_by_serial);
        pack->tracked_bounds = fresh.tracked_bounds;
        pack->next_serial = next;
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
