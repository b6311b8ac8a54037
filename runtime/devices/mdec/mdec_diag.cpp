// MDEC activity queries (is a movie playing?) and the debug server's accessors.
#include <cstring>

#include "mdec.h"
#include "mdec_internal.h"
#include "psx_clock.h"
#include "psx_machine.h"

namespace {

constexpr uint32_t kRingSize = 4096;
constexpr uint64_t kTenMs = 338688, kFiveMs = 169344;

MdecDebugEvent s_ring[kRingSize];
uint64_t s_ring_total;

}  // namespace

uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

// The stamp's none value (-1000) is far in the future as an unsigned cycle, so it never counts.
int mdec_recently_active(uint32_t n) {
    const uint64_t last = (uint64_t)mdec_last_color_decode_cycle, now = psx_cycle_count;
    return now >= last && now - last <= (uint64_t)n * kTenMs + kFiveMs;
}

int64_t mdec_color_age_cycles(void) {
    const uint64_t last = (uint64_t)mdec_last_color_decode_cycle, now = psx_cycle_count;
    if (mdec_last_color_decode_cycle == MDEC_NO_COLOR_DECODE || now < last) return -1;
    return (int64_t)(now - last);
}

void mdec_debug_get_state(MdecDebugState *out) {
    if (!out) return;
    const MdecState &m = g_mdec;
    *out = MdecDebugState{m.command,        m.expected,       m.received,        m.output_length,
                          m.output_position, m.depth,         m.is_signed,       m.bit15,
                          m.active,         m.reserved_flag,  m.dma_in_enable,   m.dma_out_enable,
                          m.last_status,    m.units_decoded,  m.blocks_decoded,  m.decode_result,
                          m.halfwords_consumed, m.halfwords_given, m.dma_in_words, m.words_read,
                          m.underruns};
}

void mdec_debug_note(uint32_t kind, uint32_t value) {
    const MdecState &m = g_mdec;
    s_ring[s_ring_total % kRingSize] = {s_ring_total,      (uint32_t)psx_frame_count(), kind,
                                        value,             m.command,                   m.received,
                                        m.expected,        m.output_length,             m.output_position,
                                        m.units_decoded,   m.blocks_decoded,            m.decode_result,
                                        m.underruns};
    s_ring_total++;
}

const char *mdec_debug_event_name(uint32_t kind) {
    static const char *const kNames[] = {"reset",         "ctrl_write",  "cmd_begin",     "cmd_done",
                                         "decode_done",   "dma_in_start", "dma_in_end",   "dma_out_start",
                                         "dma_out_end",   "output_drained", "read_underflow"};
    return kind >= 1 && kind <= 11 ? kNames[kind - 1] : "unknown";
}

uint64_t mdec_debug_get_event_total(void) { return s_ring_total; }

uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecDebugEvent *out, uint32_t max) {
    if (!out || !max) return 0;
    const uint64_t oldest = s_ring_total > kRingSize ? s_ring_total - kRingSize : 0;
    uint64_t i = from > oldest ? from : oldest;
    const uint64_t end = to < s_ring_total ? to : s_ring_total;
    uint32_t n = 0;
    for (; i < end && n < max; i++) out[n++] = s_ring[i % kRingSize];
    return n;
}

void mdec_debug_reset_ring(void) {
    if (s_ring_total) std::memset(s_ring, 0, sizeof s_ring);   // untouched while nothing was recorded
    s_ring_total = 0;
}

void mdec_debug_clear(void) { mdec_debug_reset_ring(); }
