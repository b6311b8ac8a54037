// Validation of registered candidates against the live guest bytes, and the lookup of a
// candidate by code range. The sum of page write generations over a function's ranges is
// compared first; a CRC over the ranges is computed only after one of their pages was written
// or RAM was restored. Range results are cached per range generation.
#include "overlay_candidates.h"
#include "overlay_dispatch_internal.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_modules.h"


namespace {

constexpr uint32_t kLimit8M = 0x800000u;
constexpr int kRangeCacheSlots = 16384;
constexpr int kPageMax = 4096;

struct RangeSlot {
    uint32_t key;
    uint32_t generation;
    int32_t candidate;
};
RangeSlot s_range_cache[kRangeCacheSlots];
bool s_range_cache_primed = false;
uint32_t s_last_crc = 0;
int s_crc_fresh = 0;

// Validation without counting a revalidation (range lookups).
int validate(OverlayCandidate &c, bool count_revalidation) {
    const int32_t sum = overlay_ranges_generation(c.start, c.length, c.range_count);
    if (c.state == 2) return 0;
    if (sum == c.validation_generation) {
        if (c.state == 0) {
            overlay_counters().gen_fastpath++;
            return 1;
        }
        return 0;
    }
    int inside = 0;
    const uint32_t live = overlay_ranges_live_crc(c.start, c.length, c.range_count, &inside);
    overlay_counters().rehash++;
    c.validation_generation = sum;
    s_last_crc = live;
    s_crc_fresh = 1;
    if (inside && live == c.checksum && ranges_delay_slots_hashed(c.start, c.length, c.range_count)) {
        if (c.state != 0) {
            if (count_revalidation) overlay_counters().revalidated++;
            overlay_valid_count_add(1);
            c.state = 0;
        }
        return 1;
    }
    overlay_counters().rehash_miss++;
    if (c.state == 0) {
        overlay_counters().invalidated++;
        overlay_valid_count_add(-1);
    }
    c.state = 1;
    overlay_counters().stale_blocked++;
    return 0;
}

uint32_t lowest_start(const OverlayCandidate &c) {
    uint32_t low = 0xFFFFFFFFu;
    for (int i = 0; i < c.range_count; i++)
        if (c.start[i] < low) low = c.start[i];
    return low;
}

// The address lies in one of the ranges, the function begins at its lowest address, and it
// validates.
bool matches(OverlayCandidate &c, uint32_t phys) {
    bool in = false;
    for (int i = 0; i < c.range_count && !in; i++) in = phys >= c.start[i] && phys - c.start[i] < c.length[i];
    return in && lowest_start(c) == c.entry && validate(c, false);
}

bool qualifies(int index, uint32_t segment, uint32_t phys) {
    OverlayCandidate *c = overlay_candidate_edit(index);
    return c && c->state != 2 && c->segment == segment && matches(*c, phys);
}

bool better(int index, int best) {
    if (best < 0) return true;
    const uint8_t a = overlay_candidate_at(index)->tier, b = overlay_candidate_at(best)->tier;
    return a != b ? a > b : index > best;
}

}  // namespace

OverlayDispatchCounters &overlay_counters() {
    static OverlayDispatchCounters counters{};
    return counters;
}

int overlay_candidate_validate(OverlayCandidate &c, bool exact) { return validate(c, exact); }

// Kept for the dirty-block table (the core's overlay hooks).
const uint32_t *overlay_loader_resident_crc_word(void) { return &s_last_crc; }

uint32_t overlay_validation_last_crc(int *fresh) {
    if (fresh) {
        *fresh = s_crc_fresh;
        s_crc_fresh = 0;
    }
    return s_last_crc;
}

int overlay_find_by_range(uint32_t segment, uint32_t phys) {
    if (!overlay_loader_is_active() || phys >= kLimit8M) return -1;
    if (!s_range_cache_primed) {
        for (RangeSlot &s : s_range_cache) s.generation = 0xFFFFFFFFu;
        s_range_cache_primed = true;
    }
    const uint32_t key = segment | phys;
    RangeSlot &slot = s_range_cache[(key * 0x9E3779B1u) & (kRangeCacheSlots - 1)];
    const uint32_t generation = overlay_range_generation();
    if (slot.generation == generation && slot.key == key && slot.candidate >= 0 &&
        qualifies(slot.candidate, segment, phys)) {
        overlay_counters().range_hits++;
        return slot.candidate;
    }
    int best = -1;
    if (overlay_range_index_overflow()) {
        for (int i = 0, n = overlay_candidate_count(); i < n; i++)
            if (better(i, best) && qualifies(i, segment, phys)) best = i;
    } else {
        static int on_page[kPageMax];
        const int n = overlay_page_candidates(phys >> 12, on_page, kPageMax);
        for (int i = 0; i < n && i < kPageMax; i++)
            if (better(on_page[i], best) && qualifies(on_page[i], segment, phys)) best = on_page[i];
    }
    slot = RangeSlot{key, generation, best};
    return best;
}

// Range results die with every registration; a loader initialisation forgets them too.
void overlay_range_cache_reset(void) { s_range_cache_primed = false; }
