// Segment misses: dispatches that reached compiled code under another address segment than
// the one it was compiled for (KUSEG 0x0..., KSEG0 0x8..., KSEG1 0xA...). A ring of the last
// 4,096 events and a 1,024-slot table of distinct addresses with counts.
#pragma once
#include <cstdint>

enum : uint32_t { PSX_SEGMENT_MISS_RING = 4096, PSX_SEGMENT_MISS_SLOTS = 1024 };
enum : uint32_t { PSX_SEGMENT_MISS_GAME = 0, PSX_SEGMENT_MISS_BIOS = 1 };

struct PsxSegmentMissEvent {
    uint64_t seq;
    uint32_t address;   // as dispatched
    uint32_t home;      // canonical address of the compiled code
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind;
};
static_assert(sizeof(PsxSegmentMissEvent) == 32);

extern "C" {
typedef int (*PsxCompiledTest)(uint32_t address);

void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind);
void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
// Records a kind-0 miss under the first other segment form that test accepts and returns it;
// 0 when test accepts the address itself (or is null) or accepts no form.
uint32_t psx_segment_miss_note(uint32_t address, PsxCompiledTest test, uint32_t ra, uint32_t sp, uint32_t frame);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
PsxSegmentMissEvent psx_segment_miss_get(uint64_t n);
// The n most frequent addresses (count descending, then address ascending); any output may
// be null. Returns the number written.
uint32_t psx_segment_miss_summary(uint32_t *addresses, uint32_t *homes, uint64_t *counts, uint32_t *kinds, uint32_t n);
void psx_segment_miss_reset(void);
}

const char *psx_segment_miss_kind_name(uint32_t kind);
