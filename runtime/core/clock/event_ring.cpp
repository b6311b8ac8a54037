// Scheduler event ring.
#include "event_ring.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "dirty_ram.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_demand_zero.h"
#include "psx_irq_fast.h"
#include "psx_memory.h"
#include "psx_trace_facts.h"

namespace {
// Records scheduler events with the processor and interrupt state of the moment, and prints them
// as JSON to a stream, a file or a buffer. s_event_seq is both the next sequence number and the
// total, and its low bits pick the slot, so the ring size must be a power of two. Dumps begin at
// the total minus the number of events still held and run from oldest to newest.
EventRingEntry (&s_events)[EVENT_RING_SIZE] = psx_zero_table<EventRingEntry[EVENT_RING_SIZE]>();
uint64_t s_event_seq = 0;

int format_event(char *out, size_t size, const EventRingEntry &e) {
    return std::snprintf(out, size,
                         "{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"kind\":\"%s\",\"mode\":\"%s\","
                         "\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\","
                         "\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                         e.seq, e.cycle, event_ring_kind_name(e.kind), event_ring_mode_name(e.mode), e.pc,
                         e.func, e.ovl, e.istat, e.imask, (unsigned)e.detail, e.aux);
}
}  // namespace

const char *event_ring_kind_name(uint16_t kind) {
    static const char *const kNames[] = {"NONE", "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE",
                                         "DMA_KICK", "DMA_DONE", "MODE", "DMA_SCHED", "ENQ", "DEQ"};
    // 10 is the last index of kNames, so a new kind needs both a name and a higher limit here.
    return kind <= 10 ? kNames[kind] : "NONE";
}

const char *event_ring_mode_name(uint8_t mode) {
    switch (mode) {
    case EVENT_MODE_STATIC: return "STATIC";
    case EVENT_MODE_NATIVE_OVERLAY: return "NATIVE_OVERLAY";
    case EVENT_MODE_INTERP: return "INTERP";
    default: return "UNKNOWN";
    }
}

uint8_t event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux) {
    uint32_t ovl = g_psx_hooks.overlays.loading ? g_psx_hooks.overlays.loading() : 0;
    // A loading overlay takes precedence over an active interpreter when the mode is chosen.
    uint8_t mode = ovl ? EVENT_MODE_NATIVE_OVERLAY : (g_dirty_interp_active ? EVENT_MODE_INTERP : EVENT_MODE_STATIC);
    uint64_t seq = s_event_seq++;
    EventRingEntry &e = s_events[seq & (EVENT_RING_SIZE - 1)];
    e.seq = seq;
    e.cycle = psx_irq_cycle_now();
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ovl = ovl;
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = aux;
    e.kind = kind;
    e.mode = mode;
    e.detail = detail;
    return mode;
}

uint8_t event_ring_record(uint16_t kind, uint8_t detail) { return event_ring_record_aux(kind, detail, 0); }

// The ring's 3 MiB go back to the kernel rather than being written: a clear never makes them resident.
void event_ring_clear(void) {
    // Numbering restarts together with the zeroed slots, so totals and dumps see an empty ring.
    s_event_seq = 0;
    psx_demand_zero(s_events, sizeof s_events);
}

uint64_t event_ring_total(void) { return s_event_seq; }

// No range check: a lapped seq yields the newer event in its slot, so compare the entry's own seq.
// Later records overwrite the entry behind the pointer.
const EventRingEntry *event_ring_get(uint64_t seq) { return &s_events[seq & (EVENT_RING_SIZE - 1)]; }

long event_ring_dump_stream(FILE *f) {
    uint64_t n = std::min<uint64_t>(s_event_seq, EVENT_RING_SIZE);
    // With 10 events recorded this is 0; once the ring has wrapped it is the oldest event still
    // held.
    uint64_t first = s_event_seq - n;
    char line[512];
    std::fputs("[", f);
    for (uint64_t k = 0; k < n; k++) {
        format_event(line, sizeof line, *event_ring_get(first + k));
        std::fputs(line, f);
        if (k + 1 < n) std::fputs(",\n", f);
    }
    std::fputs("]\n", f);
    // The stream's error flag is sticky, so one test here covers all the writes above.
    return std::ferror(f) ? -1 : (long)n;
}

long event_ring_dump_file(const char *path) {
    FILE *f = std::fopen(path ? path : "event_ring.json", "w");
    if (!f) return -1;
    const long n = event_ring_dump_stream(f);
    // Buffered text may be written out only by fclose, so its failure also makes the dump fail.
    return std::fclose(f) == 0 ? n : -1;
}

size_t event_ring_dump_json(char *buffer, size_t size, int n) {
    if (!buffer || size == 0) return 0;
    uint64_t want = n <= 0 ? 256 : (uint64_t)n;
    uint64_t avail = std::min<uint64_t>(s_event_seq, EVENT_RING_SIZE);
    if (want > avail) want = avail;
    uint64_t first = s_event_seq - want;
    size_t len = 0;
    auto put = [&](const char *text) {
        size_t l = std::strlen(text);
        // Cuts the text so that len stays at most size - 1 and the terminator always fits.
        if (len + l >= size) l = size - 1 - len;
        std::memcpy(buffer + len, text, l);
        len += l;
        buffer[len] = 0;
    };
    char line[512];
    std::snprintf(line, sizeof line, "{\"total\":%" PRIu64 ",\"events\":[", s_event_seq);
    put(line);
    for (uint64_t k = 0; k < want; k++) {
        // Keeps 600 bytes free for a comma, one line of at most 511 characters and the closing
        // brackets. With size 1000 it stops once len reaches 400. The size test comes first
        // because size - 600 is unsigned and would wrap.
        if (size < 600 || len >= size - 600) break;
        if (k) put(",");
        format_event(line, sizeof line, *event_ring_get(first + k));
        put(line);
    }
    put("]}");
    return len;
}
