// Scheduler event ring: interrupt delivery, interrupt-controller changes, DMA activity and queue
// operations with the guest cycle and the execution mode, for post-mortem timing analysis.
// 65,536 entries; entry k lives in slot k mod 65,536. Main thread only, no locks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : uint16_t {
    EVENT_IRQ_DELIVER = 1, EVENT_IRQ_GATE = 2, EVENT_ISTAT_RAISE = 3, EVENT_ISTAT_CHANGE = 4,
    EVENT_DMA_KICK = 5, EVENT_DMA_DONE = 6, EVENT_MODE = 7, EVENT_DMA_SCHED = 8,
    EVENT_ENQ = 9, EVENT_DEQ = 10,
};
enum : uint8_t { EVENT_MODE_STATIC = 1, EVENT_MODE_NATIVE_OVERLAY = 2, EVENT_MODE_INTERP = 3 };
enum : uint32_t { EVENT_RING_SIZE = 65536 };

struct EventRingEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;      // g_debug_last_store_pc
    uint32_t func;    // g_debug_current_func_addr
    uint32_t ovl;     // overlay in progress, 0 when none
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;
    uint8_t detail;
};
static_assert(sizeof(EventRingEntry) == 48);

extern "C" {
// Record one event; the result is the mode stored.
uint8_t event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux);
uint8_t event_ring_record(uint16_t kind, uint8_t detail);
void event_ring_clear(void);
// Writes the last min(total, 65,536) events, oldest first, as a JSON array to path
// ("event_ring.json" when null). Number written, or -1 when the file cannot be opened.
long event_ring_dump_file(const char *path);
// The same array written to an open stream: the number written, or -1 when a write failed.
long event_ring_dump_stream(FILE *f);
// {"total":N,"events":[...]} with the last n events (256 when n <= 0); stops adding events
// 600 bytes before the end of the buffer so that the closing always fits. Returns the length.
size_t event_ring_dump_json(char *buffer, size_t size, int n);
uint64_t event_ring_total(void);
const EventRingEntry *event_ring_get(uint64_t seq);
}  // extern "C"

const char *event_ring_kind_name(uint16_t kind);
const char *event_ring_mode_name(uint8_t mode);
