// The SPU's sample event as a device entry: the host's mid-frame audio pump every 768 cycles
// while the SPU IRQ is on (PSX_SPU_SAMPLE_EVENTS=0 turns it off), on sample boundaries of the
// guest clock.
#include <string>

#include "psx_clock.h"
#include "psx_env.h"
#include "spu.h"

namespace {
int32_t s_enabled = -1;   // PSX_SPU_SAMPLE_EVENTS, -1 until read
const PsxAudioPump *const s_pump = psx_midframe_audio_pump_slot();   // read in place: asked every step
struct SpuSampleStats {
    uint64_t deadline_queries, enabled_queries, mode_rejects, pump_null_rejects, ctrl_rejects;
    uint64_t service_checks, enabled_services, raw_boundaries, deferred_mismatches, service_pumps;
    uint32_t last_query_phase, last_service_phase, last_query_delta;
} s_spu;

bool sample_active(void) {
    if (s_enabled < 0) s_enabled = psx_env_text("PSX_SPU_SAMPLE_EVENTS", "") == "0" ? 0 : 1;
    if (!s_enabled) {
        s_spu.mode_rejects++;
        return false;
    }
    if (!*s_pump) {
        s_spu.pump_null_rejects++;
        return false;
    }
    if (!(spu_ctrl_read() & 0x40u)) {
        s_spu.ctrl_rejects++;
        return false;
    }
    return true;
}

void sample_advance(uint32_t) { psx_spu_sample_event_service(); }
uint32_t sample_observable(uint32_t irq_mask) {
    return (irq_mask & 0x200u) ? psx_spu_sample_event_cycles_to_next() : 0xFFFFFFFFu;
}
}  // namespace

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    s_spu.deadline_queries++;
    if (!sample_active()) return 0xFFFFFFFFu;
    s_spu.enabled_queries++;
    uint64_t now = psx_get_cycle_count();
    uint32_t phase = (uint32_t)(now % PSX_SPU_SAMPLE_CYCLES);
    s_spu.last_query_phase = phase;
    s_spu.last_query_delta = PSX_SPU_SAMPLE_CYCLES - phase;
    return PSX_SPU_SAMPLE_CYCLES - phase;
}

void psx_spu_sample_event_service(void) {
    s_spu.service_checks++;
    if (!sample_active()) return;
    s_spu.enabled_services++;
    uint64_t now = psx_get_cycle_count();
    uint32_t phase = (uint32_t)(now % PSX_SPU_SAMPLE_CYCLES);
    s_spu.last_service_phase = phase;
    bool raw_boundary = psx_cycle_count % PSX_SPU_SAMPLE_CYCLES == 0;
    if (raw_boundary) s_spu.raw_boundaries++;
    if (phase == 0) {
        s_spu.service_pumps++;
        (*s_pump)();
    } else if (raw_boundary) {
        s_spu.deferred_mismatches++;
    }
}

const PsxDevice g_spu_sample_device = {
    .name = "spu_sample", .reset = nullptr, .io_base = 0, .io_size = 0, .io_read = nullptr, .io_write = nullptr,
    .cycles_to_event = psx_spu_sample_event_cycles_to_next, .cycles_to_irq = nullptr,
    .cycles_to_observable = sample_observable, .advance = sample_advance,
    .dma = {{.channel = -1}, {.channel = -1}}, .snapshot = {},
};
