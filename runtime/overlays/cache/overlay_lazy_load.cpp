// On-demand loading: when dispatch finds no compiled function for an address, the lazy index
// is asked for a module built from the bytes now in RAM around it. Rows of the address's own
// entry compete first, then rows of its page inside the same region; a module whose every
// function matches RAM competes beside one of the address's own region, the higher tier, the
// later file and the greater path winning. A module that fails to load is never tried again.
#include <cstring>

#include "dirty_ram.h"
#include "host_span.h"
#include "overlay_cache.h"
#include "overlay_cache_internal.h"
#include "overlay_loader_state.h"
#include "overlay_manifest.h"
#include "overlay_modules.h"
#include "psx_native_guard.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kLimit8M = 0x800000u;
constexpr int kTriedCap = 256;
constexpr int kPageRowsMax = 4096;

uint32_t s_tried[kTriedCap];
int s_tried_count = 0;
int s_file_found = 0;
uint32_t s_last_crc = 0;

bool page_marked_dirty(uint32_t page) { return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1u; }

// The page the address's region starts at: down over dirty pages, never below low RAM's start,
// the first page past 64 KiB or the floor's page.
uint32_t region_base(uint32_t phys) {
    uint32_t page = phys >> 12;
    const uint32_t floor_page = g_overlay_region_floor >> 12;
    const uint32_t lowest = phys <= 0xFFFF ? 0 : page < floor_page ? 16 : floor_page;
    while (page > lowest && page_marked_dirty(page - 1)) page--;
    return page << 12;
}

void note_tried(uint32_t base) {
    for (int i = 0; i < s_tried_count; i++)
        if (s_tried[i] == base) return;
    if (s_tried_count < kTriedCap) s_tried[s_tried_count++] = base;
}

bool in_ranges(const OverlayManifestRecord &r, uint32_t phys) {
    for (int i = 0; i < r.range_count; i++) {
        const uint32_t s = r.start[i] & kPhysMask;
        if (phys >= s && phys - s < r.length[i]) return true;
    }
    return false;
}

bool module_usable(int index) {
    const OverlayCacheEntry *e = overlay_cache_entry(index);
    return e && !e->load_failed && !e->suppressed && !overlay_cache_entry_loaded(index);
}

// The row's bytes as its validation sees them: 1 matching, 0 stale.
int row_validate(OverlayLazyRow &w) {
    OverlayManifestRecord &r = w.record;
    const int32_t sum = overlay_ranges_generation(r.start, r.length, r.range_count);
    if (w.state != 255 && sum == w.validation_generation) return w.state == 0;
    int inside = 0;
    const uint32_t live = overlay_ranges_live_crc(r.start, r.length, r.range_count, &inside);
    s_last_crc = live;
    w.validation_generation = sum;
    w.state = inside && live == r.checksum && ranges_delay_slots_hashed(r.start, r.length, r.range_count) ? 0 : 1;
    return w.state == 0;
}

bool loadable(OverlayLazyRow &w, uint32_t base, uint32_t segment, uint32_t phys, bool region_condition) {
    const OverlayCacheEntry *e = overlay_cache_entry(w.cache_index);
    if (!e || (region_condition && e->region != base) || !module_usable(w.cache_index)) return false;
    if ((w.record.entry & 0xE0000000u) != segment) return false;
    if ((w.record.entry & kPhysMask) != phys && !in_ranges(w.record, phys)) return false;
    if (!man_structurally_valid(&w.record)) {
        w.state = 1;
        return false;
    }
    return row_validate(w) != 0;
}

bool bundle_matches(int index) {
    const OverlayCacheEntry *e = overlay_cache_entry(index);
    int rows = 0;
    for (int r = overlay_lazy_first_of_module(index); r >= 0; r = overlay_lazy_row(r)->next_same_module, rows++) {
        OverlayLazyRow &w = *overlay_lazy_row(r);
        if (!man_structurally_valid(&w.record)) {
            w.state = 1;
            return false;
        }
        if (!row_validate(w)) return false;
    }
    return rows == e->function_count;
}

// The module of a beats that of b (-1: none yet).
bool beats(int a, int b) {
    if (b < 0) return true;
    const OverlayCacheEntry &x = *overlay_cache_entry(a), &y = *overlay_cache_entry(b);
    if (x.tier != y.tier) return x.tier > y.tier;
    if (x.last_write != y.last_write) return x.last_write > y.last_write;
    return std::strcmp(x.path, y.path) > 0;
}

struct Choice {
    int own = -1, whole = -1;   // cache entries
    void compete(const OverlayLazyRow &w, bool own_region) {
        const OverlayCacheEntry &e = *overlay_cache_entry(w.cache_index);
        if (own_region && beats(w.cache_index, own)) own = w.cache_index;
        if (e.function_count > 0 && e.function_count == e.indexed_count && beats(w.cache_index, whole) &&
            bundle_matches(w.cache_index))
            whole = w.cache_index;
    }
    int winner() const {
        if (whole < 0) return own;
        if (own >= 0 && overlay_cache_entry(own)->tier > overlay_cache_entry(whole)->tier) return own;
        return whole;
    }
};

int choose(uint32_t base, uint32_t segment, uint32_t phys) {
    Choice c;
    for (int r = overlay_lazy_first_of_entry(segment | phys); r >= 0; r = overlay_lazy_row(r)->next_same_hash) {
        OverlayLazyRow &w = *overlay_lazy_row(r);
        if ((w.record.entry & kPhysMask) != phys || !loadable(w, base, segment, phys, false)) continue;
        c.compete(w, overlay_cache_entry(w.cache_index)->region == base);
    }
    if (c.own < 0 && phys < kLimit8M) {
        static int rows[kPageRowsMax];
        const int n = overlay_lazy_page_rows(phys >> 12, rows, kPageRowsMax);
        for (int i = 0; i < n && i < kPageRowsMax; i++) {
            OverlayLazyRow &w = *overlay_lazy_row(rows[i]);
            if ((w.record.entry & kPhysMask) == phys || !loadable(w, base, segment, phys, true)) continue;
            c.compete(w, true);
        }
    }
    return c.winner();
}

}  // namespace

int overlay_try_load_region(uint32_t segment, uint32_t phys) {
    if (overlay_loader_loads_held()) return 0;
    const uint32_t base = region_base(phys);
    note_tried(base);
    for (int attempt = 0, n = overlay_cache_count(); attempt < n; attempt++) {
        const int winner = choose(base, segment, phys);
        if (winner < 0) return 0;
        OverlayCacheEntry &e = *overlay_cache_entry(winner);
        if (e.function_count <= 0) return 0;
        s_file_found = 1;
        const uint64_t span = host_span_begin();
        const int r = load_one_dll_impl(e.path, nullptr);
        host_span_end(HOST_SPAN_DLL_REGISTER, span, r);
        if (r > 0) return 1;
        e.load_failed = 1;
    }
    return 0;
}

int overlay_lazy_has_entry(uint32_t entry) {
    for (int r = overlay_lazy_first_of_entry(entry); r >= 0; r = overlay_lazy_row(r)->next_same_hash)
        if (overlay_lazy_row(r)->record.entry == entry) return 1;
    return 0;
}

void overlay_lazy_tried_clear(void) { s_tried_count = 0; }

int overlay_lazy_tried(uint32_t *out, int capacity) {
    for (int i = 0; out && i < s_tried_count && i < capacity; i++) out[i] = s_tried[i];
    return s_tried_count;
}

uint32_t overlay_lazy_region_base(uint32_t phys) { return region_base(phys & kPhysMask); }

int overlay_lazy_rows_at(uint32_t phys, int *out, int max) {
    phys &= kPhysMask;
    int n = 0, heads[3];
    const uint32_t segments[3] = {0x80000000u, 0x00000000u, 0xA0000000u};
    for (int k = 0; k < 3; k++) {
        const int head = heads[k] = overlay_lazy_first_of_entry(segments[k] | phys);
        bool walked = false;   // segments whose entries share a chain
        for (int j = 0; j < k; j++) walked = walked || heads[j] == head;
        if (walked) continue;
        // Before the first scan the heads are not set: no row answers them.
        int r = head;
        for (const OverlayLazyRow *w; (w = overlay_lazy_row(r)) != nullptr; r = w->next_same_hash) {
            if ((w->record.entry & kPhysMask) != phys) continue;
            if (out && n < max) out[n] = r;
            n++;
        }
    }
    return n;
}

const OverlayManifestRecord *overlay_lazy_row_record(int row, int *cache_index) {
    const OverlayLazyRow *w = overlay_lazy_row(row);
    if (cache_index) *cache_index = w ? w->cache_index : -1;
    return w ? &w->record : nullptr;
}

int overlay_lazy_file_found(void) { return s_file_found; }
uint32_t overlay_lazy_last_crc(void) { return s_last_crc; }
