// Segment-miss ring and table of distinct addresses.
#include "psx_segment_miss.h"

#include <algorithm>
#include <cstring>
#include "psx_demand_zero.h"

namespace {
// Finds the segment form under which a rejected address does pass the caller's test, and logs such
// misses both as events in a ring that overwrites its oldest entry and as one count per address in
// a hash table. psx_segment_miss_note searches and then records, while the record calls take a
// home already found. Both array sizes serve as index masks, so they must be powers of two. The
// state is file-level and taken without a lock.
struct UniqueSlot {
    uint32_t address;   // 0 = free
    uint32_t home;
    uint32_t kind;
    uint64_t count;
};

PsxSegmentMissEvent s_miss_ring[PSX_SEGMENT_MISS_RING];
UniqueSlot s_unique[PSX_SEGMENT_MISS_SLOTS];
uint64_t s_miss_total = 0;
uint32_t s_unique_count = 0;

void count_unique(uint32_t address, uint32_t home, uint32_t kind) {
    // Word addresses differ from bit 2 up, so 0x80010004 and 0x80010008 start in neighbouring
    // slots. Slots are not freed singly, so reaching a free one proves the address is absent; with
    // a full table a new address goes uncounted.
    uint32_t start = (address >> 2) & (PSX_SEGMENT_MISS_SLOTS - 1);
    for (uint32_t i = 0; i < PSX_SEGMENT_MISS_SLOTS; i++) {
        UniqueSlot &s = s_unique[(start + i) & (PSX_SEGMENT_MISS_SLOTS - 1)];
        if (s.address == address) {
            // home and kind keep the values of the first miss.
            s.count++;
            return;
        }
        if (s.address == 0) {
            s = UniqueSlot{address, home, kind, 1};
            s_unique_count++;
            return;
        }
    }
}

uint32_t search_home(uint32_t address, PsxCompiledTest test) {
    if (!test || test(address)) return 0;
    static const uint32_t kSegments[] = {0u, 0x80000000u, 0xA0000000u};
    for (uint32_t seg : kSegments) {
        uint32_t form = (address & 0x1FFFFFFFu) | seg;
        // For 0x80012340 the forms tried are 0x00012340 and 0xA0012340; its own form has already
        // failed the test.
        if (form == address) continue;
        if (test(form)) return form;
    }
    return 0;
}
}  // namespace

const char *psx_segment_miss_kind_name(uint32_t kind) { return kind == PSX_SEGMENT_MISS_BIOS ? "bios" : "game"; }

void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind) {
    uint64_t seq = s_miss_total++;
    s_miss_ring[seq & (PSX_SEGMENT_MISS_RING - 1)] = PsxSegmentMissEvent{seq, address, home, ra, sp, frame, kind};
    // Address 0 marks a free slot, so it enters the ring but not the table.
    if (address) count_unique(address, home, kind);
}

void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    psx_segment_miss_record_kind(address, home, ra, sp, frame, PSX_SEGMENT_MISS_GAME);
}

uint32_t psx_segment_miss_note(uint32_t address, PsxCompiledTest test, uint32_t ra, uint32_t sp, uint32_t frame) {
    uint32_t home = search_home(address, test);
    if (home) psx_segment_miss_record_kind(address, home, ra, sp, frame, PSX_SEGMENT_MISS_GAME);
    return home;
}

uint64_t psx_segment_miss_total(void) { return s_miss_total; }
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }

// An n that the ring has lapped returns the newer event in that slot; compare its seq with n.
PsxSegmentMissEvent psx_segment_miss_get(uint64_t n) { return s_miss_ring[n & (PSX_SEGMENT_MISS_RING - 1)]; }

uint32_t psx_segment_miss_summary(uint32_t *addresses, uint32_t *homes, uint64_t *counts, uint32_t *kinds, uint32_t n) {
    static UniqueSlot sorted[PSX_SEGMENT_MISS_SLOTS];
    uint32_t used = 0;
    for (const UniqueSlot &s : s_unique)
        if (s.address) sorted[used++] = s;
    std::sort(sorted, sorted + used, [](const UniqueSlot &a, const UniqueSlot &b) {
        // Equal counts are ordered by address, so the listing is repeatable.
        return a.count != b.count ? a.count > b.count : a.address < b.address;
    });
    uint32_t out = std::min(n, used);
    for (uint32_t i = 0; i < out; i++) {
        if (addresses) addresses[i] = sorted[i].address;
        if (homes) homes[i] = sorted[i].home;
        if (counts) counts[i] = sorted[i].count;
        if (kinds) kinds[i] = sorted[i].kind;
    }
    return out;
}

void psx_segment_miss_reset(void) {
    psx_demand_zero(s_miss_ring, sizeof s_miss_ring);
    std::memset(s_unique, 0, sizeof s_unique);
    s_miss_total = 0;
    s_unique_count = 0;
}
