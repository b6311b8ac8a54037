// The SPU event ring: key on and off, loop, end and IRQ, with the voice's registers.
#include "audio_trace.h"
#include "psx_demand_zero.h"
#include "psx_machine.h"
#include "psx_trace_facts.h"
#include "spu_internal.h"

namespace {

SpuEvent (&s_events)[SPU_EVENT_RING] = psx_zero_table<SpuEvent[SPU_EVENT_RING]>();  // zero pages until written
uint64_t s_event_seq;
uint32_t s_event_idx;

}  // namespace

void spu_event_record(uint32_t kind, uint32_t voice, uint32_t value) {
    SpuEvent &e = s_events[s_event_idx];
    e = SpuEvent{};
    e.seq = s_event_seq++;
    e.frame = (uint32_t)psx_frame_count();
    e.kind = (uint8_t)kind;
    e.voice = (uint8_t)voice;
    e.value = value;
    const uint16_t *r = voice < (uint32_t)SPU_VOICES ? &g_spu.regs[voice * 8]
                        : voice < (uint32_t)SPU_ALL_VOICES ? g_spu.private_regs[voice - SPU_VOICES]
                                                          : nullptr;
    if (r) {
        e.pitch = r[2];
        e.adsr = r[4] | (uint32_t)r[5] << 16;
        e.vol_l = (int16_t)r[0];
        e.vol_r = (int16_t)r[1];
    }
    s_event_idx = (s_event_idx + 1) % SPU_EVENT_RING;
}

uint64_t spu_event_total(void) { return s_event_seq; }

uint32_t spu_event_get(SpuEvent *out, uint32_t max) {
    if (!out) return 0;
    uint64_t n = max;
    if (n > s_event_seq) n = s_event_seq;
    if (n > SPU_EVENT_RING) n = SPU_EVENT_RING;
    for (uint64_t i = 0; i < n; i++) out[i] = s_events[(s_event_idx + SPU_EVENT_RING - n + i) % SPU_EVENT_RING];
    return (uint32_t)n;
}

// Kept for the debug server's spu_events_reset command.
void spu_event_reset(void) {
    s_event_seq = 0;
    s_event_idx = 0;
}
