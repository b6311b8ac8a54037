// Registered module functions and their indexes. A candidate is checked against the live bytes
// when it is registered, so a freshly loaded module can run at once while its pages stay
// unwritten; the page write generations it was checked at are kept with it.
#include "overlay_candidates.h"

#include <cstring>

#include "crc32.h"
#include "overlay_modules.h"
#include "psx_demand_zero.h"
#include "psx_memory.h"
#include "psx_native_guard.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kLimit8M = 0x800000u;
constexpr int kPages = 2048;
constexpr uint32_t kHashMul = 0x9E3779B1u;

struct IdxSlot {
    uint32_t entry;   // physical, 0 = empty
    int32_t first;
};
struct PageLink {
    int32_t candidate;
    int32_t next;
};

OverlayCandidate (&s_cand)[OVERLAY_CAND_CAP] = psx_zero_table<OverlayCandidate[OVERLAY_CAND_CAP]>();
int s_cand_n = 0;
int s_valid_count = 0;
IdxSlot s_idx[OVERLAY_IDX_SLOTS];
int32_t s_page_head[kPages], s_page_tail[kPages];
PageLink (&s_links)[OVERLAY_RANGE_LINK_CAP] = psx_zero_table<PageLink[OVERLAY_RANGE_LINK_CAP]>();
int s_link_count = 0;
int s_range_overflow = 0;
uint32_t s_range_generation = 1;
uint32_t s_exact[kLimit8M / 4 / 32];

void clear_pages() {
    std::memset(s_page_head, 0xFF, sizeof s_page_head);
    std::memset(s_page_tail, 0xFF, sizeof s_page_tail);
}

// The slot of an entry: the first from its home slot holding it or empty; -1 when full.
int find_slot(uint32_t entry) {
    uint32_t h = (entry * kHashMul) & (OVERLAY_IDX_SLOTS - 1);
    for (int i = 0; i < OVERLAY_IDX_SLOTS; i++, h = (h + 1) & (OVERLAY_IDX_SLOTS - 1))
        if (s_idx[h].entry == entry || s_idx[h].entry == 0) return (int)h;
    return -1;
}

void insert_in_chain(int index) {
    OverlayCandidate &c = s_cand[index];
    const int slot = find_slot(c.entry);
    if (slot < 0) return;
    IdxSlot &s = s_idx[slot];
    if (s.entry != c.entry) {
        s.entry = c.entry;
        s.first = index;
        return;
    }
    if (s_cand[s.first].tier <= c.tier) {
        c.next = s.first;
        s.first = index;
        return;
    }
    int p = s.first;
    while (s_cand[p].next >= 0 && s_cand[s_cand[p].next].tier > c.tier) p = s_cand[p].next;
    c.next = s_cand[p].next;
    s_cand[p].next = index;
}

void link_pages(int index) {
    const OverlayCandidate &c = s_cand[index];
    for (int r = 0; r < c.range_count; r++) {
        if (c.start[r] >= kLimit8M) continue;
        const uint32_t end = c.start[r] + (c.length[r] ? c.length[r] - 1 : 0);
        const int first = (int)(c.start[r] >> 12);
        const int last = end >> 12 < (uint32_t)kPages ? (int)(end >> 12) : kPages - 1;
        for (int page = first; page <= last; page++) {
            if (s_page_tail[page] >= 0 && s_links[s_page_tail[page]].candidate == index) continue;
            if (s_link_count == OVERLAY_RANGE_LINK_CAP) {
                s_range_overflow = 1;
                return;
            }
            const int l = s_link_count++;
            s_links[l] = {index, -1};
            if (s_page_tail[page] >= 0) s_links[s_page_tail[page]].next = l;
            else s_page_head[page] = l;
            s_page_tail[page] = l;
        }
    }
}

}  // namespace

bool overlay_range_in_ram(uint32_t start, uint32_t length) {
    const uint32_t p = start & kPhysMask;
    return p < kLimit8M && length != 0 && (uint64_t)(p & g_psx_ram_mask) + length <= g_psx_ram_size;
}

uint32_t overlay_ranges_live_crc(const uint32_t *start, const uint32_t *length, int count, int *inside) {
    const uint8_t *ram = memory_get_ram_ptr();
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < count; i++) {
        if (!ram || !overlay_range_in_ram(start[i], length[i])) {
            if (inside) *inside = 0;
            return 0;
        }
        crc = crc32_update(crc, ram + (start[i] & kPhysMask & g_psx_ram_mask), length[i]);
    }
    if (inside) *inside = 1;
    return ~crc;
}

int32_t overlay_ranges_generation(const uint32_t *start, const uint32_t *length, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; i++)
        if (overlay_range_in_ram(start[i], length[i])) sum += overlay_watch_pagegen_sum(start[i] & kPhysMask, length[i]);
    return (int32_t)sum;
}

int overlay_candidate_register(const OverlayManifestRecord &record, uint32_t value, OverlayFunction function,
                               int owner, int tier) {
    const int index = s_cand_n++;
    OverlayCandidate &c = s_cand[index];
    c = OverlayCandidate{};
    c.entry = value & kPhysMask;
    c.segment = record.entry & 0xE0000000u;
    c.function = function;
    c.owner = owner;
    c.tier = (uint8_t)tier;
    c.next = -1;
    c.range_count = record.range_count;
    for (int i = 0; i < record.range_count; i++) {
        c.start[i] = record.start[i] & kPhysMask;
        c.length[i] = record.length[i];
        if (overlay_range_in_ram(c.start[i], c.length[i])) overlay_watch_set_range(c.start[i], c.length[i]);
    }
    c.checksum = record.checksum;
    c.validation_generation = overlay_ranges_generation(c.start, c.length, c.range_count);
    int inside = 0;
    const uint32_t live = overlay_ranges_live_crc(c.start, c.length, c.range_count, &inside);
    const bool valid = inside && live == c.checksum && ranges_delay_slots_hashed(c.start, c.length, c.range_count);
    c.state = valid ? 0 : 1;
    insert_in_chain(index);
    overlay_exact_entry_set(value);
    link_pages(index);
    if (++s_range_generation == 0) s_range_generation = 1;
    if (valid) s_valid_count++;
    return index;
}

const OverlayCandidate *overlay_candidate_at(int index) {
    return index >= 0 && index < s_cand_n ? &s_cand[index] : nullptr;
}

OverlayCandidate *overlay_candidate_edit(int index) { return index >= 0 && index < s_cand_n ? &s_cand[index] : nullptr; }

void overlay_valid_count_add(int delta) { s_valid_count = s_valid_count + delta < 0 ? 0 : s_valid_count + delta; }

uint32_t overlay_range_generation(void) { return s_range_generation; }

int overlay_range_index_overflow(void) { return s_range_overflow; }
int overlay_range_link_count(void) { return s_link_count; }

int overlay_page_candidates(uint32_t page, int *out, int max) {
    if (page >= (uint32_t)kPages) return 0;
    int n = 0;
    for (int l = s_page_head[page]; l >= 0; l = s_links[l].next, n++)
        if (n < max) out[n] = s_links[l].candidate;
    return n;
}

int overlay_exact_entry_test(uint32_t value) {
    if ((value & 0x1F800003u) != 0) return 0;
    const uint32_t word = (value & (kLimit8M - 1)) >> 2;
    return (s_exact[word >> 5] >> (word & 31)) & 1;
}

int overlay_candidate_chain(uint32_t entry, int *out, int max) {
    const int slot = entry ? find_slot(entry) : -1;
    if (slot < 0 || s_idx[slot].entry != entry) return 0;
    int n = 0;
    for (int i = s_idx[slot].first; i >= 0; i = s_cand[i].next, n++)
        if (n < max) out[n] = i;
    return n;
}

int overlay_candidate_count(void) { return s_cand_n; }
int overlay_valid_candidate_count(void) { return s_valid_count; }

void overlay_exact_entry_clear(void) { psx_demand_zero(s_exact, sizeof s_exact); }

void overlay_exact_entry_set(uint32_t value) {
    if ((value & 0x1F800003u) != 0) return;
    const uint32_t word = (value & (kLimit8M - 1)) >> 2;
    s_exact[word >> 5] |= 1u << (word & 31);
}

void overlay_exact_entries_mark_candidates(void) {
    for (int i = 0; i < s_cand_n; i++) overlay_exact_entry_set(s_cand[i].entry);
}

void overlay_candidates_reset(void) {
    psx_demand_zero(s_cand, sizeof s_cand);
    psx_demand_zero(s_idx, sizeof s_idx);
    s_cand_n = 0;
    s_valid_count = 0;
    clear_pages();
    s_link_count = 0;
    s_range_overflow = 0;
    s_range_generation = 1;
    overlay_exact_entry_clear();
}
