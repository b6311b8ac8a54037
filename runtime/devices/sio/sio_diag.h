// Diagnostic rings and counters of the SIO0 port, filled by the port as bytes move.
#pragma once
#include <cstdint>

// Names the pacing events and keeps plain counters that the inline helpers raise on a TX write, a
// gated write, a pacing event or an advance. The two functions declared last fill the byte trace
// and the interrupt ring instead.
enum SioPaceCounter {
    SIO_PACE_BUFFERED,
    SIO_PACE_DROPPED,
    SIO_PACE_PROMOTED,
    SIO_PACE_PROMOTED_IN_CARD,
    SIO_PACE_SHIFT_COMPLETE,
    SIO_PACE_ACK_FIRE,
    SIO_PACE_PAD_IN_CARD_DATA,
    // Must stay last: its value, 7, is the length of SioCounters::pace.
    SIO_PACE_COUNTERS
};

struct SioCounters {
    uint32_t tx_writes, tx_gated, last_ctrl_on_tx;
    uint64_t pace[SIO_PACE_COUNTERS];
    uint64_t advance_called, advance_with_work;
};
extern SioCounters g_sio_counters;

inline void sio_diag_tx_write(uint16_t ctrl) {
    g_sio_counters.tx_writes++;
    g_sio_counters.last_ctrl_on_tx = ctrl;
}
inline void sio_diag_tx_gated(void) { g_sio_counters.tx_gated++; }
inline void sio_diag_pace_count(SioPaceCounter which) { g_sio_counters.pace[which]++; }
inline void sio_diag_advance(int with_work) {
    g_sio_counters.advance_called++;
    if (with_work) g_sio_counters.advance_with_work++;
}
void sio_diag_trace_byte(uint8_t tx, uint8_t mc_before, uint8_t dev_before, int card_abort, uint8_t countdown);
void sio_diag_irq_record(uint32_t istat_before, uint32_t istat_after, uint8_t source);
