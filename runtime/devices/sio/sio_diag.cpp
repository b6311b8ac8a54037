// Diagnostic rings and counters of the SIO0 port: the byte trace, the interrupt ring, the
// card-arm audit of the synchronous pad mode and the pacing counters. The rings live in
// demand-zero pages mapped at start (psx_zero_table) and are never cleared whole: recording never
// allocates and start-up touches nothing.
#include "sio_diag.h"

#include <cstring>

#include "psx_demand_zero.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_trace_facts.h"
#include "sio.h"
#include "sio_internal.h"

uint32_t g_sio_trace_seq = 0;
SioCounters g_sio_counters;

namespace {

SioTraceEntry (&s_trace)[SIO_TRACE_ENTRIES] = psx_zero_table<SioTraceEntry[SIO_TRACE_ENTRIES]>();
uint32_t s_trace_idx = 0;
SioIrqEntry (&s_irq)[SIO_IRQ_ENTRIES] = psx_zero_table<SioIrqEntry[SIO_IRQ_ENTRIES]>();
uint32_t s_irq_idx = 0, s_irq_seq = 0;

SioCardArmAudit s_audit_card, s_audit_pad, s_audit_none;


SioCardArmAudit &audit_of(int device) {
    return device == SIO_DEV_CARD ? s_audit_card : device == SIO_DEV_PAD ? s_audit_pad : s_audit_none;
}

void put_audit(uint32_t *out, const SioCardArmAudit &a) {
    out[0] = a.transmits;
    out[1] = a.armed;
    out[2] = a.without_ack;
    out[3] = a.without_irq_enable;
    out[4] = a.last_ctrl;
    out[5] = a.last_stat_before;
    out[6] = a.last_stat_after;
}

}  // namespace

// The guest byte at 0x7514, read from RAM itself so that recording and replay never see it.
static uint8_t sio_diag_ram_7514(void) { return g_psx_ram ? g_psx_ram[0x7514 & g_psx_ram_mask] : 0; }

void sio_diag_trace_byte(uint8_t tx, uint8_t mc_before, uint8_t dev_before, int card_abort, uint8_t countdown) {
    SioTraceEntry &e = s_trace[s_trace_idx];
    s_trace_idx = (s_trace_idx + 1) % SIO_TRACE_ENTRIES;
    e.seq = g_sio_trace_seq;
    e.tx = tx;
    e.rx = g_sio.rx_data;
    e.mc_before = mc_before;
    e.mc_after = (uint8_t)g_mc.state;
    e.dev_before = dev_before;
    e.dev_after = (uint8_t)g_sio.active_device;
    e.ctrl = g_sio.ctrl;
    e.func = g_debug_current_func_addr;
    e.card_abort = card_abort ? 1 : 0;
    e.countdown = countdown;
    e.in_exception = in_exception ? 1 : 0;
    e.ram_7514 = sio_diag_ram_7514();
    e.sr = memory_get_sr();
    e.parked_state[0] = (uint8_t)g_mc_parked[0].state;
    e.parked_state[1] = (uint8_t)g_mc_parked[1].state;
}

void sio_diag_irq_record(uint32_t istat_before, uint32_t istat_after, uint8_t source) {
    SioIrqEntry &e = s_irq[s_irq_idx];
    s_irq_idx = (s_irq_idx + 1) % SIO_IRQ_ENTRIES;
    e.seq = s_irq_seq++;
    e.byte_seq = g_sio_pace.irq_byte_seq;
    e.istat_before = istat_before;
    e.istat_after = istat_after;
    e.mc_state = (uint32_t)g_mc.state;
    e.device = (uint32_t)g_sio.active_device;
    e.ctrl = g_sio.ctrl;
    e.func = g_debug_current_func_addr;
    e.ram_7514 = sio_diag_ram_7514();
    e.source = source;
    e.slot = g_sio_pace.irq_slot;
    e.delay = g_sio_pace.irq_delay;
}

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               uint32_t countdown) {
    SioCardArmAudit &a = audit_of(device);
    a.transmits++;
    if (armed) a.armed++;
    else if (!(stat_after & SIO_STAT_ACK)) a.without_ack++;
    else if (!(ctrl & SIO_CTRL_ACK_IRQ)) a.without_irq_enable++;
    a.last_ctrl = ctrl;
    a.last_stat_before = stat_before;
    a.last_stat_after = stat_after;
    a.countdown_after = countdown;
}

uint32_t sio_get_seq(void) { return g_sio_trace_seq; }

// Kept for the debug server's sio_trace and sio_trace_window commands.
uint32_t sio_get_trace(const SioTraceEntry **ring, uint32_t *index) {
    if (ring) *ring = s_trace;
    if (index) *index = s_trace_idx;
    return g_sio_trace_seq;
}

// Kept for the debug server's sio_irq_dump and sio_irq_window commands.
uint32_t sio_get_irq_ring(const SioIrqEntry **ring, uint32_t *index) {
    if (ring) *ring = s_irq;
    if (index) *index = s_irq_idx;
    return s_irq_seq;
}

// Kept for the debug server's sio_arm_audit command.
void sio_get_card_arm_audit(uint32_t out[21]) {
    if (!out) return;
    put_audit(out, s_audit_card);
    put_audit(out + 7, s_audit_pad);
    put_audit(out + 14, s_audit_none);
}

// Kept for the debug server's sio_arm_audit command.
uint32_t sio_get_card_arm_countdown_after(void) { return s_audit_card.countdown_after; }
uint32_t sio_get_tx_writes(void) { return g_sio_counters.tx_writes; }
uint32_t sio_get_tx_gated(void) { return g_sio_counters.tx_gated; }
// Kept for the debug server's SIO status commands (sio_state).
uint32_t sio_get_last_ctrl_on_tx(void) { return g_sio_counters.last_ctrl_on_tx; }
uint64_t sio_get_advance_called(void) { return g_sio_counters.advance_called; }
uint64_t sio_get_advance_with_work(void) { return g_sio_counters.advance_with_work; }

// Kept for the debug server's sio_burst_stats command.
void sio_get_burst_stats(uint64_t out[10]) {
    if (out) memset(out, 0, 10 * sizeof out[0]);
}

int sio_get_timing_active(void) { return g_sio_pace.timing_active ? 1 : 0; }

void sio_get_pace_state(uint64_t out[16]) {
    if (!out) return;
    const SioPace &p = g_sio_pace;
    const uint64_t v[16] = {1,
                            64,
                            (uint64_t)p.shift_active,
                            (uint64_t)(int64_t)p.shift_remaining,
                            (uint64_t)p.tx_buffered,
                            (uint64_t)p.pending_ack,
                            (uint64_t)(int64_t)p.ack_remaining,
                            (uint64_t)p.bus_owner,
                            (uint64_t)p.bus_byte_index,
                            g_sio_counters.pace[SIO_PACE_BUFFERED],
                            g_sio_counters.pace[SIO_PACE_DROPPED],
                            0,
                            g_sio_counters.pace[SIO_PACE_PROMOTED],
                            g_sio_counters.pace[SIO_PACE_PROMOTED_IN_CARD],
                            g_sio_counters.pace[SIO_PACE_PAD_IN_CARD_DATA],
                            0};
    memcpy(out, v, sizeof v);
}
