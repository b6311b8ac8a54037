// SIO0 port: the five registers, the pacing of a byte from TX write to completion and ACK
// edge, the ACK interrupt, and the routing of each byte to the pad or the memory card.
#include <string>

#include "card_trace.h"
#include "event_ring.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_irq.h"
#include "psx_observers.h"
#include "psx_snapshot_sections.h"
#include "sio.h"
#include "sio_diag.h"
#include "sio_internal.h"

// Register access, elapsed cycles and snapshot restore all meet in these two records: g_sio holds
// what the program can read, g_sio_pace the bytes and edges still under way. A TX write only
// queues a byte; sio_advance or sio_tick later walks the counts down, hands the finished byte to
// sio_process_byte and, if the device acknowledged, schedules the ACK edge that raises interrupt
// 7. The optional synchronous pad mode exchanges the byte inside the write and times just the
// edge. CTRL writes can cut this short at any point, so a path that drops bytes must also put STAT
// back to idle.
SioRegs g_sio;
// When timing_active is 0, sio_advance skips the walk and sio_cycles_to_irq ignores the byte and
// ACK counts, so code that starts a count must set it.
SioPace g_sio_pace;

namespace {

constexpr uint32_t kTx = 0x1F801040, kStat = 0x1F801044, kMode = 0x1F801048, kCtrl = 0x1F80104A,
                   kBaud = 0x1F80104E;
// Cycles from the start of a byte's shift to its completion.
constexpr int32_t kByteCycles = 1088;
// Cycles from a byte's completion to its ACK edge. It is shorter than a byte, so the edge of one
// byte fires before a byte promoted behind it completes, and one pending ACK slot is enough.
constexpr int32_t kAckDelay = 170;
// Equals 1088 + 170: in synchronous mode the edge is timed from the TX write, so it lands where
// the paced path would put it.
constexpr int32_t kSyncAckDelay = 1258;

// -1 means not read yet, then 0 or 1 until sio_port_forget_env puts it back to -1.
int s_sync_rx = -1;                 // PSX_SIO_PAD_SYNC_RX, read at the first enabled TX write
uint32_t s_debug_poll_counter = 0;
// Wider than STAT's 16 bits; it lets read_stat report changes instead of every poll of an
// unchanged value.
uint32_t s_last_stat_read = 0xFFFF;
SioTraceHooks s_trace;

// SIO events for the starvation diagnostics: the kind, and the byte with STAT.
void note(int kind, uint8_t byte) {
    // STAT goes in the upper half: byte 0x42 with STAT 0x0085 gives 0x00850042.
    if (s_trace.event) s_trace.event((uint32_t)kind, byte | (uint32_t)g_sio.stat << 16);
}

// A program that spins on the port still lets the host's services run.
void access_head(void) {
    // Runs on one access in 1024. The counter may wrap, since 2^32 is a multiple of 1024.
    if (++s_debug_poll_counter % 1024 == 0) psx_observers_run(PSX_OBSERVE_SERVICE, nullptr, 0);
}

// Forgets the shifting byte, the buffered byte and the pending ACK. STAT, timing_active and the
// bus owner are left alone, so callers settle those themselves.
void clear_pacing(void) {
    SioPace &p = g_sio_pace;
    p.shift_active = 0;
    p.shift_byte = 0;
    p.shift_remaining = 0;
    p.shift_ack_irq_en = 0;
    p.tx_buffered = 0;
    p.tx_buffer = 0;
    p.tx_buffer_ack_irq_en = 0;
    p.pending_ack = 0;
    p.ack_remaining = 0;
    p.pending_ack_irq_en = 0;
}

int anything_paced(void) { return g_sio_pace.shift_active || g_sio_pace.tx_buffered || g_sio_pace.pending_ack; }

// Stores the context of the coming interrupt for raise_irq and the snapshot. Both callers run it
// after sio_process_byte, so irq_byte_seq is already one past the byte concerned.
void record_pending_irq(uint8_t source) {
    SioPace &p = g_sio_pace;
    p.irq_src = source;
    p.irq_slot = (uint8_t)g_sio.selected_slot;
    p.irq_delay = (uint8_t)kAckDelay;
    p.irq_mc_state = (uint8_t)g_mc.state;
    p.irq_byte_seq = g_sio_trace_seq;
}

// detail is 0 for a timed ACK edge and 1 for the access-counted interrupt. I_STAT is sampled
// before the raise so that the diagnostics see both sides of it.
void raise_irq(int detail, uint8_t source) {
    uint32_t before = i_stat;
    psx_irq_raise(7, (uint32_t)detail);
    event_ring_record_aux(10, 28, (uint32_t)detail);
    sio_diag_irq_record(before, i_stat, source);
}

bool countdown_due(void) { return g_sio_pace.irq_pending && g_sio_pace.irq_countdown > 0; }

// One step of the access-counted interrupt (set only by a restored snapshot).
void countdown_step(void) {
    // A count of 2 drops to 1 on the first step and fires on the second. sio_read and sio_write
    // step before they touch the register, so the STAT read that fires the interrupt already
    // returns the new bits.
    SioPace &p = g_sio_pace;
    if (!countdown_due()) return;
    if (--p.irq_countdown != 0) return;
    // Sets ACK (0x80) and IRQ (0x200) along with both TX flags (0x05).
    g_sio.stat |= 0x0285;
    p.irq_pending = 0;
    p.ack_visible_reads = 2;
    raise_irq(1, p.irq_src);
}

// Ends the transfer when SELECT drops. A byte still shifting is discarded, so it can neither reach
// a device nor raise an interrupt after the release.
void select_released(void) {
    mc_select_released();
    g_sio_pace.timing_active = 0;
    g_sio.stat |= 0x0005;
    pad_transfer_idle();
    g_sio.active_device = SIO_DEV_NONE;
    clear_pacing();
    g_sio_pace.bus_owner = 0;
    g_sio_pace.bus_byte_index = 0;
    note(13, 0);
}

void sio_reset_port(uint16_t ctrl_written) {
    // The card code has to hear of the reset while its command state is still intact; the state is
    // zeroed a few lines below.
    if (mc_command_in_progress()) mc_sio_reset(ctrl_written);
    SioPace &p = g_sio_pace;
    // This also wipes the CTRL value that write_ctrl has just stored, so CTRL reads back 0 after a
    // reset.
    g_sio.mode = g_sio.ctrl = g_sio.baud = 0;
    g_sio.stat = 0x0005;
    pad_transfer_idle();
    g_mc.state = 0;
    // Parked commands go too, otherwise the next card access could resume one from before the
    // reset.
    g_mc_parked[0].state = g_mc_parked[1].state = 0;
    g_sio.active_device = SIO_DEV_NONE;
    clear_pacing();
    p.timing_active = 0;
    p.irq_pending = p.irq_countdown = 0;
    p.ack_visible_reads = 0;
    p.bus_owner = p.bus_byte_index = 0;
    note(14, 0);
}

void write_ctrl(uint16_t value) {
    // The decisions below depend on edges between the old and new value. Since old is a copy, they
    // still work after a reset has zeroed g_sio.ctrl.
    const uint16_t old = g_sio.ctrl;
    g_sio.ctrl = value;
    note(4, 0);
    if (value & SIO_CTRL_ACK) {
        // Clears 0x0280, the ACK and IRQ flags. The visible-read count goes with them, as there is
        // no ACK level left to expire.
        g_sio.stat &= 0xFD7F;
        g_sio_pace.ack_visible_reads = 0;
    }
    if (value & SIO_CTRL_RESET) sio_reset_port(value);
    const bool tx_dropped = (old & SIO_CTRL_TX_ENABLE) && !(value & SIO_CTRL_TX_ENABLE);
    if (old & SIO_CTRL_SELECT) {
        // Dropping TX enable abandons bytes in flight. If SELECT stays set, the device and the bus
        // owner survive and the transfer can go on once TX is enabled again; if SELECT falls too,
        // it is a full release.
        if (tx_dropped && anything_paced()) {
            clear_pacing();
            g_sio.stat |= 0x0005;
            g_sio_pace.timing_active = 0;
            if (value & SIO_CTRL_SELECT) return;
            g_sio_pace.bus_owner = g_sio_pace.bus_byte_index = 0;
            select_released();
            return;
        }
        // Rewriting CTRL with SELECT still set does not restart the transfer; only a falling
        // SELECT ends it.
        if (!(value & SIO_CTRL_SELECT)) select_released();
        return;
    }
    if (value & SIO_CTRL_SELECT) {
        // A rising SELECT zeroes the byte index, so write_tx takes the next byte as an address and
        // picks the bus owner from it.
        g_sio_pace.bus_owner = g_sio_pace.bus_byte_index = 0;
        note(12, 0);
    }
    if (tx_dropped && anything_paced()) {
        clear_pacing();
        g_sio_pace.bus_owner = g_sio_pace.bus_byte_index = 0;
        g_sio.stat |= 0x0005;
        g_sio_pace.timing_active = 0;
    }
}

// Synchronous pad mode: the byte is exchanged at once and only its ACK edge is timed.
void tx_sync(uint8_t byte) {
    SioPace &p = g_sio_pace;
    p.bus_byte_index++;
    // Any ACK edge left from the previous byte is dropped here; it must not fire during this one.
    clear_pacing();
    p.bus_owner = 2;
    note(1, byte);
    const uint16_t before = g_sio.stat;
    // The reply is in rx_data as soon as the TX write returns.
    sio_process_byte(byte);
    int armed = 0;
    if ((g_sio.stat & SIO_STAT_ACK) && (g_sio.ctrl & SIO_CTRL_ACK_IRQ)) {
        // sio_process_byte raised ACK at once, so it is hidden again, with both TX flags, until
        // the edge is due. 0xFF7A clears 0x0085.
        g_sio.stat &= 0xFF7A;
        p.pending_ack = 1;
        p.ack_remaining = kSyncAckDelay;
        p.pending_ack_irq_en = 1;
        p.timing_active = 1;
        event_ring_record_aux(9, 28, (uint32_t)kSyncAckDelay);
        record_pending_irq(2);
        armed = 1;
    } else {
        // With no ACK, or with its interrupt disabled, nothing is timed and the port is ready
        // straight away.
        g_sio.stat |= 0x0005;
    }
    sio_card_arm_audit_record(g_sio.active_device, g_sio.ctrl, before, g_sio.stat, armed, (uint32_t)p.irq_countdown);
}

// Accepts at most two bytes: one shifting and one buffered. Writing A, B and C in quick succession
// shifts A, buffers B and drops C.
void write_tx(uint8_t byte) {
    SioPace &p = g_sio_pace;
    sio_diag_tx_write(g_sio.ctrl);
    // Latched even when TX is disabled or the byte is dropped later on.
    g_sio.tx_data = byte;
    mc_handoff_note_tx(byte);
    if (!(g_sio.ctrl & SIO_CTRL_TX_ENABLE)) {
        sio_diag_tx_gated();
        note(1, byte);
        return;
    }
    if (s_sync_rx < 0) {
        const std::string v = psx_env_text("PSX_SIO_PAD_SYNC_RX", "");
        // Looks at the first character alone, so "1" and "10" both turn the mode on.
        s_sync_rx = !v.empty() && v[0] == '1';
    }
    // An active card is excluded first, because 0x01 may be ordinary data inside a card command.
    // The owner test keeps the later bytes of a pad exchange synchronous even if no device is
    // active any more.
    if (s_sync_rx && g_sio.active_device != SIO_DEV_CARD &&
        (g_sio.active_device == SIO_DEV_PAD || byte == 0x01 || p.bus_owner == 2)) {
        tx_sync(byte);
        return;
    }
    note(1, byte);
    // The first byte after select names the owner: 0x81 gives 1 (card), 0x01 gives 2 (pad),
    // anything else 3.
    if (p.bus_byte_index == 0) p.bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
    p.bus_byte_index++;
    if (!p.shift_active) {
        p.shift_byte = byte;
        g_sio.stat &= (uint16_t)~0x0005;
        // The interrupt enable is sampled per byte when written, so a later CTRL write does not
        // cancel the interrupt of a byte already accepted.
        p.shift_ack_irq_en = (g_sio.ctrl & SIO_CTRL_ACK_IRQ) != 0;
        p.shift_active = 1;
        p.shift_remaining = kByteCycles;
        p.timing_active = 1;
        note(7, byte);
    } else if (!p.tx_buffered) {
        p.tx_buffer = byte;
        // Only 0x0004 falls here; 0x0001 was already cleared when the shifting byte started.
        g_sio.stat &= (uint16_t)~0x0004;
        p.tx_buffer_ack_irq_en = (g_sio.ctrl & SIO_CTRL_ACK_IRQ) != 0;
        p.tx_buffered = 1;
        sio_diag_pace_count(SIO_PACE_BUFFERED);
        note(8, byte);
    } else {
        sio_diag_pace_count(SIO_PACE_DROPPED);
        note(9, byte);
    }
}

// Delivers the shifted byte, then rebuilds STAT. The device's ACK is taken out of STAT and turned
// into a timed edge, so a program polling STAT sees the received byte before the ACK.
void byte_complete(void) {
    SioPace &p = g_sio_pace;
    const uint8_t byte = p.shift_byte;
    note(10, byte);
    if (byte == 0x01 && g_mc.state >= 10 && g_mc.state <= 12) sio_diag_pace_count(SIO_PACE_PAD_IN_CARD_DATA);
    sio_process_byte(byte);
    p.shift_active = 0;
    sio_diag_pace_count(SIO_PACE_SHIFT_COMPLETE);
    // Uses the device active after the byte was processed, since an address byte selects its
    // device only during that call.
    record_pending_irq(g_sio.active_device == SIO_DEV_CARD ? 1 : 2);
    const uint16_t u = g_sio.stat & (uint16_t)~SIO_STAT_ACK;
    if (g_sio.stat & SIO_STAT_ACK) {
        p.pending_ack = 1;
        p.ack_remaining = kAckDelay;
        p.pending_ack_irq_en = p.shift_ack_irq_en;
    }
    // The buffered byte starts a full 1088-cycle shift immediately and brings along the interrupt
    // enable sampled when it was written.
    if (p.tx_buffered) {
        p.shift_byte = p.tx_buffer;
        p.shift_remaining = kByteCycles;
        p.shift_ack_irq_en = p.tx_buffer_ack_irq_en;
        p.shift_active = 1;
        p.tx_buffered = 0;
        p.bus_byte_index++;
        sio_diag_pace_count(SIO_PACE_PROMOTED);
        if (p.bus_owner == 1) sio_diag_pace_count(SIO_PACE_PROMOTED_IN_CARD);
        g_sio.stat = (uint16_t)((u & ~SIO_STAT_TX_READY) | 0x0006);   // the promoted byte is shifting
    } else {
        g_sio.stat = u | 0x0007;
        // With no byte shifting and no edge pending, the clock can stop.
        if (!p.pending_ack) p.timing_active = 0;
    }
}

void ack_edge(void) {
    SioPace &p = g_sio_pace;
    g_sio.stat |= SIO_STAT_ACK;
    p.pending_ack = 0;
    // The level survives two STAT reads; read_stat counts them down.
    p.ack_visible_reads = 2;
    note(11, 0);
    // Either the enable latched with the byte or the current CTRL bit is enough to interrupt.
    if (!p.pending_ack_irq_en && !(g_sio.ctrl & SIO_CTRL_ACK_IRQ)) return;
    g_sio.stat |= SIO_STAT_IRQ;
    p.pending_ack_irq_en = 0;
    raise_irq(0, p.irq_src);
    // The card handoff hears of an interrupt that belongs to a card byte or arrives while the card
    // is active.
    if (p.irq_src == 1 || g_sio.active_device == SIO_DEV_CARD) mc_handoff_note_irq(p.irq_src);
    sio_diag_pace_count(SIO_PACE_ACK_FIRE);
    if (!anything_paced()) p.timing_active = 0;
}

// Runs the events due within budget cycles, earliest first (a byte completion before an ACK
// edge of the same cycle), then charges what is left to the pending counts.
void pace_walk(int64_t budget) {
    SioPace &p = g_sio_pace;
    for (;;) {
        const bool shift_due = p.shift_active && p.shift_remaining <= budget;
        const bool ack_due = p.pending_ack && p.ack_remaining <= budget;
        if (!shift_due && !ack_due) {
            // Both live counts exceed the budget here, so it fits in 32 bits and each count stays
            // above zero.
            if (p.shift_active) p.shift_remaining -= (int32_t)budget;
            if (p.pending_ack) p.ack_remaining -= (int32_t)budget;
            return;
        }
        const bool shift_first = shift_due && (!ack_due || p.shift_remaining <= p.ack_remaining);
        const int32_t at = shift_first ? p.shift_remaining : p.ack_remaining;
        // A restored count may be negative; treating it as 0 keeps the budget from growing.
        const int32_t elapsed = at > 0 ? at : 0;
        budget -= elapsed;
        if (shift_first) {
            // The other count must be charged before the handler runs, because the handler may
            // start new counts that have not used any of this time.
            if (p.pending_ack) p.ack_remaining -= elapsed;
            p.shift_remaining = 0;
            byte_complete();
        } else {
            if (p.shift_active) p.shift_remaining -= elapsed;
            p.ack_remaining = 0;
            ack_edge();
        }
    }
}

uint16_t read_stat(void) {
    const uint16_t v = g_sio.stat;
    if (v != s_last_stat_read) {
        s_last_stat_read = v;
        note(3, 0);
    }
    SioPace &p = g_sio_pace;
    // The value was copied first, so with a count of 2 the first and second reads both show ACK
    // and the third does not.
    if (p.ack_visible_reads > 0 && --p.ack_visible_reads == 0) g_sio.stat &= (uint16_t)~SIO_STAT_ACK;
    return v;
}

uint8_t read_rx(void) {
    // Reading clears the ready flag but keeps rx_data, so a second read returns the same byte.
    g_sio.stat &= (uint16_t)~SIO_STAT_RX_READY;
    note(2, g_sio.rx_data);
    if (g_sio.active_device == SIO_DEV_CARD && g_mc.state >= 10 && g_mc.state <= 12)
        card_data_writes_arm(g_sio.rx_data, g_mc.state, g_mc.data_idx, g_mc_slot);
    return g_sio.rx_data;
}

// Width-aware forms for the bus. A halfword or word reaches the register at its address (a
// word store keeps its low halfword, as on the console, so a word at MODE leaves CTRL alone).
// A byte reaches the register under its lane: CTRL and BAUD start on a halfword, not a word,
// so a byte taken to the register at address & ~3 would land CTRL's bytes in MODE and lose
// BAUD's. The console's I/O documentation has a byte store write the register's halfword,
// shifted up by 8 at an odd address; RX is read as a byte at 0x1F801040, STAT's flags sit in
// its low halfword.
uint32_t io_read(uint32_t p, int width) {
    // Unsigned, so an address below the port wraps to a large offset and fails the range test as
    // well.
    const uint32_t off = p - kTx;
    if (off >= 0x10) return width == 1 ? psx_bus_open_read() : 0;   // SIO1 is not emulated
    if (width != 1) return sio_read(p);
    if (off < 4) return off == 0 ? sio_read(kTx) : 0;
    if (off < 6) return sio_read(kStat) >> ((off - 4) * 8);
    // The upper lanes of STAT return 0 without calling sio_read, so they do not use up one of the
    // ACK's visible reads.
    if (off < 8) return 0;
    if (off < 0x0A) return sio_read(kMode) >> ((off - 8) * 8);
    if (off < 0x0C) return sio_read(kCtrl) >> ((off - 0x0A) * 8);
    if (off < 0x0E) return 0;
    return sio_read(kBaud) >> ((off - 0x0E) * 8);
}

void io_write(uint32_t p, uint32_t v, int width) {
    const uint32_t off = p - kTx;
    if (off >= 0x10) return;
    // A byte store to the upper half of a register carries only that byte: it lands there.
    const bool upper_byte = width == 1 && (off == 0x09 || off == 0x0B || off == 0x0F);
    // Storing byte 0x10 at 0x1F80104B writes 0x1000 to CTRL at 0x1F80104A, which zeroes the
    // register's low byte.
    sio_write(upper_byte ? p - 1 : p, upper_byte ? v << 8 : v);
}

// 0x80 is the mask bit of interrupt 7, the line raise_irq uses.
uint32_t cycles_to_event(void) { return sio_cycles_to_irq(0x80); }

constexpr PsxDeviceDma no_dma(void) {
    PsxDeviceDma d{};
    // A zero-initialised descriptor would name channel 0, so -1 has to be set explicitly.
    d.channel = -1;
    return d;
}
size_t snapshot_size(void) { return sio_snapshot_size(); }

}  // namespace

void sio_port_forget_env(void) { s_sync_rx = -1; }

// Hands one byte to the pad or the card. With no active device the byte is an address and the port
// is latched from CTRL; afterwards the active device receives the bytes until it is released or
// its card command has ended.
void sio_process_byte(uint8_t byte) {
    const uint8_t mc_before = (uint8_t)g_mc.state, dev_before = (uint8_t)g_sio.active_device;
    // Only a probe can abort a card command here.
    const uint32_t aborts_before = byte == 0x81 ? sio_get_mc_abort_count() : 0;
    const uint8_t port = (g_sio.ctrl & SIO_CTRL_PORT2) ? 1 : 0;
    if (g_sio.active_device == SIO_DEV_NONE) {
        g_sio.selected_slot = port;
        if (byte == 0x01) {
            // A card command may be unfinished on this port; it is parked before the pad takes
            // over, and the other branch restores it.
            mc_park_for_pad();
            g_sio.active_device = SIO_DEV_PAD;
            pad_process_byte(byte);
        } else {
            mc_restore_parked(g_sio.selected_slot);
            if (byte == 0x81) {
                mc_start_probe(byte);
            } else if (!mc_continue_other_byte(byte)) {
                // Nobody answered: the program reads 0xFF, and no ACK is set here.
                g_sio.stat |= 0x0005;
                g_sio.rx_data = 0xFF;
            }
        }
    } else if (g_sio.active_device == SIO_DEV_PAD) {
        pad_process_byte(byte);
    } else if (g_mc.state != 0) {
        mc_process_byte(byte);
    } else if (byte == 0x81) {
        // The card is still active but its command has ended, so a new 0x81 may start another
        // without a fresh select.
        mc_start_probe(byte);
    } else {
        // Any other byte counts as a new address. Parking is not needed on this path because the
        // card state is 0.
        g_sio.active_device = SIO_DEV_NONE;
        g_sio.selected_slot = port;
        if (byte == 0x01) {
            g_sio.active_device = SIO_DEV_PAD;
            pad_process_byte(byte);
        } else {
            g_sio.stat |= 0x0005;
            g_sio.rx_data = 0xFF;
        }
    }
    sio_diag_trace_byte(byte, mc_before, dev_before, byte == 0x81 && sio_get_mc_abort_count() != aborts_before,
                        (uint8_t)(g_sio_pace.irq_countdown > 255 ? 255 : g_sio_pace.irq_countdown < 0 ? 0 : g_sio_pace.irq_countdown));
    g_sio_trace_seq++;
}

uint32_t sio_read(uint32_t address) {
    psx_devices_events_changed();
    access_head();
    countdown_step();
    switch (address) {
    case kTx: return read_rx();
    case kStat: return read_stat();
    case kMode: return g_sio.mode;
    case kCtrl: return g_sio.ctrl;
    case kBaud: return g_sio.baud;
    default: return 0;
    }
}

void sio_write(uint32_t address, uint32_t value) {
    psx_devices_events_changed();
    access_head();
    if (s_trace.register_write) s_trace.register_write(address, value, 4);
    countdown_step();
    switch (address) {
    case kTx: write_tx((uint8_t)value); break;
    case kMode:
        g_sio.mode = (uint16_t)value;
        note(5, 0);
        break;
    case kCtrl: write_ctrl((uint16_t)value); break;
    case kBaud:
        g_sio.baud = (uint16_t)value;
        note(6, 0);
        break;
    default: break;
    }
}

// Leaves the access-counted interrupt alone, as that one counts accesses and not cycles.
void sio_advance(uint32_t cycles) {
    if (cycles == 0) return;
    sio_diag_advance(g_sio_pace.timing_active);
    if (g_sio_pace.timing_active) pace_walk(cycles);
}

// Unlike sio_advance, it walks without checking timing_active and also takes one countdown step,
// even for 0 cycles.
void sio_tick(uint32_t cycles) {
    if (cycles > 0) pace_walk(cycles);
    countdown_step();
}

// Returns the nearest positive count, or 0xFFFFFFFF if none is running. With 1088 left on a byte
// and 170 on an ACK it gives 170. A byte's completion raises no interrupt itself, but it may
// schedule an edge, so it counts as a stop too.
uint32_t sio_cycles_to_irq(uint32_t irq_mask) {
    if (!(irq_mask & 0x80)) return 0xFFFFFFFFu;
    const SioPace &p = g_sio_pace;
    uint32_t best = 0xFFFFFFFFu;
    if (p.irq_pending && p.irq_countdown > 0 && (uint32_t)p.irq_countdown < best) best = (uint32_t)p.irq_countdown;
    if (p.timing_active) {
        if (p.pending_ack && p.ack_remaining > 0 && (uint32_t)p.ack_remaining < best) best = (uint32_t)p.ack_remaining;
        if (p.shift_active && p.shift_remaining > 0 && (uint32_t)p.shift_remaining < best)
            best = (uint32_t)p.shift_remaining;
    }
    return best;
}

static void sio_init(void) {
    g_sio.tx_data = 0x00;
    g_sio.rx_data = 0xFF;
    g_sio.stat = 0x0005;
    g_sio.mode = g_sio.ctrl = g_sio.baud = 0;
    g_sio.active_device = SIO_DEV_NONE;
    g_sio.selected_slot = 0;
    // Clears more than a port reset does: the recorded interrupt source, slot and sequence go as
    // well.
    g_sio_pace = SioPace{};
    pad_init();
    mc_init();
}

// The peeks have no side effects, whereas sio_read would use up an ACK read or clear the RX flag.
uint16_t sio_peek_stat(void) { return g_sio.stat; }
uint16_t sio_peek_ctrl(void) { return g_sio.ctrl; }
uint8_t sio_peek_rx_data(void) { return g_sio.rx_data; }
int sio_peek_ack_visible_reads(void) { return g_sio_pace.ack_visible_reads; }

void sio_get_freeze_diag(int *irq_pending, int *countdown, uint16_t *stat, uint16_t *ctrl, int *card_busy) {
    // A caller may pass null for a value it does not want.
    if (irq_pending) *irq_pending = g_sio_pace.irq_pending;
    if (countdown) *countdown = g_sio_pace.irq_countdown;
    if (stat) *stat = g_sio.stat;
    if (ctrl) *ctrl = g_sio.ctrl;
    if (card_busy) *card_busy = sio_card_protocol_active();
}

namespace {
// An I_STAT read sees the port's countdowns brought up to now.
void irq_status_read(void) { sio_tick(0); }
// Tells the caller whether an I_STAT read would change anything here.
int irq_status_read_due(void) { return countdown_due(); }
}  // namespace

// The 0x20-byte window also covers 0x10 to 0x1F, which io_read and io_write answer without
// touching the port.
const PsxDevice g_sio_device = {
    .name = "sio", .reset = sio_init, .io_base = 0x1F801040, .io_size = 0x20, .io_read = io_read,
    .io_write = io_write, .cycles_to_event = cycles_to_event, .cycles_to_irq = sio_cycles_to_irq,
    .cycles_to_observable = nullptr, .advance = sio_advance, .dma = {no_dma(), no_dma()},
    .snapshot = {.size = snapshot_size, .write = sio_snapshot_write_checked, .validate = sio_snapshot_validate_checked,
                 .read = sio_snapshot_read_checked, .parts = sio_snapshot_parts},
    .irq_status_read = irq_status_read, .irq_status_read_due = irq_status_read_due,
    .irq_mask_written = sio_card_handoff_on_imask,
    .transfer_busy = sio_card_protocol_active, .transfer_seq = sio_get_seq,
    .section_id = BS_SIO,
};
