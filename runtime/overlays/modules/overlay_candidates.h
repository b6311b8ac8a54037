// The candidate table of the module loader: one record per registered module function, with
// the index by exact entry (its chain ordered by tier, highest first, newest first among equals)
// and the index by 4 KiB code page. Candidates are never removed.
#pragma once
#include <cstdint>

#include "overlay_manifest.h"

struct CPUState;

typedef void (*OverlayFunction)(CPUState *cpu);

struct OverlayCandidate {
    uint32_t entry;     // physical
    uint32_t segment;   // 0x00000000, 0x80000000 or 0xA0000000
    OverlayFunction function;
    uint32_t start[OVERLAY_MAX_RANGES];   // physical
    uint32_t length[OVERLAY_MAX_RANGES];
    int32_t range_count;
    uint32_t checksum;
    int32_t validation_generation;
    int32_t state;      // 0 valid, 1 stale, 2 blocked for good
    int32_t owner;
    uint8_t tier;
    int32_t next;       // next candidate of the same entry, -1 ends
    uint32_t diff_passes;
    int32_t device_touch;
};

enum : int { OVERLAY_RANGE_LINK_CAP = 262144, OVERLAY_IDX_SLOTS = 65536 };

// Registers the function of a manifest record exported under value (its entry, segment bits
// included); the new candidate's index. The caller has made sure the table has room.
int overlay_candidate_register(const OverlayManifestRecord &record, uint32_t value, OverlayFunction function,
                               int owner, int tier);
const OverlayCandidate *overlay_candidate_at(int index);
// The same record for the dispatch, which moves its state and flags.
OverlayCandidate *overlay_candidate_edit(int index);
// The valid-candidate count moved by delta, never below 0.
void overlay_valid_count_add(int delta);
// Advanced by every registration: range results cached under an older one are void.
uint32_t overlay_range_generation(void);
// 1 once the page links filled: every candidate is then searched by range.
int overlay_range_index_overflow(void);
// Page links made for the registered candidates.
int overlay_range_link_count(void);
// The candidates linked to a 4 KiB page of the first 8 MiB; their number (at most max stored).
int overlay_page_candidates(uint32_t page, int *out, int max);
// 1 when value is the word-aligned entry of a registered or indexed function (exact bitmap).
int overlay_exact_entry_test(uint32_t value);
// The candidates of a physical entry in chain order; their number (at most max are stored).
int overlay_candidate_chain(uint32_t entry, int *out, int max);
// Every candidate forgotten (loader initialisation).
void overlay_candidates_reset(void);
