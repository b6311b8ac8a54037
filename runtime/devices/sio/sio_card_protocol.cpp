// The memory card as the guest sees it on the SIO0 port: the read ('R'), write ('W') and
// identify ('S') commands, the per-card FLAG, the parking of a command cut by a pad access,
// aborts, the transaction ring and the card hand-off trace, and the present hold at VBlank.
#include <cstring>

#include "card_trace.h"
#include "memcard.h"
#include "psx_clock.h"
#include "psx_demand_zero.h"
#include "psx_irq.h"
#include "psx_trace_facts.h"
#include "sio.h"
#include "sio_internal.h"

// Runs a memory card command as a state machine: each guest byte goes through mc_process_byte,
// which picks a reply byte and an ACK by g_mc.state and writes both to g_sio. A new command enters
// by mc_start_probe, a parked one by mc_restore_parked and then mc_continue_other_byte. A pad
// access moves the live command to g_mc_parked; releasing the select line drops it there, but each
// slot's flag survives. The transaction ring and the hand-off trace only observe. The present hold
// depends on whether a command is live or parked.
SioCardCmd g_mc;
int32_t g_mc_slot = 0;
SioCardCmd g_mc_parked[2];

namespace {

constexpr uint64_t kPresentHoldCycles = 5644800;   // a sixth of a second

uint32_t s_probe_count, s_ack_count, s_cmd_count, s_read_count, s_read_done, s_last_caller;
uint32_t s_abort_count, s_abort_state, s_abort_ctrl, s_max_state;

SioCardTxn (&s_txn_buf)[SIO_TXN_ENTRIES] = psx_zero_table<SioCardTxn[SIO_TXN_ENTRIES]>();
uint32_t s_txn_idx = 0, s_txn_seq = 0;
SioCardTxn s_txn_cur;
int s_txn_open = 0;

SioCardHandoff s_handoff[SIO_HANDOFF_ENTRIES];
uint32_t s_handoff_idx = 0, s_handoff_count = 0;
int s_handoff_armed = 0;

int s_hold_armed = 0;
uint32_t s_hold_seq = 0;
uint64_t s_hold_cycle = 0;

// Kinds: 1 a read cut after three bytes, 2 and 3 interrupt mask bit 7 turned on and off, 4 a sent
// byte, 5 an interrupt. A full ring overwrites its oldest entry, while s_handoff_count keeps the
// running total.
void handoff_add(uint8_t kind, uint8_t byte) {
    SioCardHandoff &e = s_handoff[s_handoff_idx];
    s_handoff_idx = (s_handoff_idx + 1) % SIO_HANDOFF_ENTRIES;
    s_handoff_count++;
    e.kind = kind;
    e.byte = byte;
    e.imask = (uint16_t)(i_mask & 0x7FF);
    e.last_store = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ctrl = g_sio.ctrl;
    e.stat = g_sio.stat;
    e.mc_state = (uint32_t)g_mc.state;
    e.cycle = psx_get_cycle_count();
}

void txn_open(void) {
    // A record already open is kept, so a command resumed after a pad access goes on in the record
    // it began.
    if (s_txn_open) return;
    memset(&s_txn_cur, 0, sizeof s_txn_cur);
    s_txn_cur.seq = s_txn_seq;
    s_txn_cur.trace_seq_open = g_sio_trace_seq;
    s_txn_cur.slot = (uint8_t)g_mc_slot;
    s_txn_cur.func_open = g_debug_current_func_addr;
    s_txn_cur.sector = 0xFFFF;
    s_txn_open = 1;
}

void txn_close(uint8_t kind, int32_t end_state) {
    if (!s_txn_open) return;
    SioCardTxn &t = s_txn_cur;
    t.end_kind = kind;
    t.end_state = (uint8_t)end_state;
    t.func_close = g_debug_current_func_addr;
    s_txn_buf[s_txn_idx] = t;
    // Number and index move together from 0, so record n lies at n % SIO_TXN_ENTRIES until the
    // ring comes round.
    s_txn_seq++;
    s_txn_idx = (s_txn_idx + 1) % SIO_TXN_ENTRIES;
    s_txn_open = 0;
    // A read cut after its third byte: from here on the hand-off trace follows the card.
    if (kind == SIO_TXN_ABORTED && t.bytes == 3 && t.sent[0] == 0x81 && t.sent[1] == 0x52) {
        s_handoff_armed = 1;
        handoff_add(1, 0x52);
    }
}

void count_abort(uint16_t ctrl) {
    s_abort_state = (uint32_t)g_mc.state;
    s_abort_count++;
    s_abort_ctrl = ctrl;
}

// XOR of both sector bytes and the data. An even count of 0xFF bytes cancels out, so sector 0x0405
// filled with 0xFF gives 0x04 ^ 0x05 = 0x01.
uint8_t sector_checksum(const SioCardCmd &c) {
    uint8_t x = c.sector_msb ^ c.sector_lsb;
    for (uint8_t b : c.data) x ^= b;
    return x;
}

void fetch_sector(void) {
    // The range test comes first, so memcard_read_sector is not called for a sector past the end;
    // that case and a failed read both give 0xFF data.
    if (g_mc.sector >= MEMCARD_SECTORS || memcard_read_sector(g_mc_slot, g_mc.sector, g_mc.data) != 0)
        memset(g_mc.data, 0xFF, sizeof g_mc.data);
    g_mc.data_idx = 0;
    g_mc.checksum = sector_checksum(g_mc);
}

// The result byte of a write; a good write is published before the guest sees 'G'.
uint8_t write_result(uint8_t received_checksum) {
    // The card is written only after the range and checksum tests pass, so a garbled transfer
    // leaves the stored sector as it was.
    if (g_mc.sector >= MEMCARD_SECTORS) return 0xFF;
    if (received_checksum != sector_checksum(g_mc)) return 'N';
    if (memcard_write_sector(g_mc_slot, g_mc.sector, g_mc.data) != 0) return 'N';
    memcard_flush(g_mc_slot);
    return memcard_last_flush_result(g_mc_slot) == 0 ? 'G' : 'N';
}

}  // namespace

void mc_init(void) {
    g_mc.state = 0;
    for (SioCardCmd &p : g_mc_parked) {
        p = SioCardCmd{};
        // The guest gets this as the reply to its command byte, until a write has run to its last
        // byte. The live g_mc receives it through mc_restore_parked.
        p.flag = 0x08;
    }
    s_txn_open = 0;
}

int mc_command_in_progress(void) { return g_mc.state != 0; }

// States 0 to 3 serve all three commands, 4 and 5 take the sector number, 6 to 12 finish a read,
// 13 to 18 a write and 19 to 22 an identify. A whole read takes 140 bytes: 10 up to the echoed
// sector number, 128 of data, the checksum and the end byte.
void mc_process_byte(uint8_t b) {
    SioCardCmd &c = g_mc;
    if ((uint32_t)c.state > s_max_state) s_max_state = (uint32_t)c.state;
    const int32_t prev = c.state;
    const uint32_t acks_before = s_ack_count;
    uint8_t rx = 0xFF;
    int ack = 1;
    switch (c.state) {
    case 0:
        g_mc_slot = g_sio.selected_slot;
        ack = b == 0x81 && memcard_is_present(g_mc_slot);
        if (ack) s_ack_count++;
        c.state = ack ? 1 : 0;
        break;
    case 1:
        s_cmd_count++;
        if (b == 'R' || b == 'S' || b == 'W') {
            if (b == 'R') s_read_count++;
            c.cmd = b;
            rx = c.flag;
            c.state = 2;
        } else {
            ack = 0;
            c.state = 0;
        }
        break;
    case 2: rx = 0x5A; c.state = 3; break;
    case 3: rx = 0x5D; c.state = c.cmd == 'S' ? 19 : 4; break;
    case 4: c.sector_msb = b; rx = 0x00; c.state = 5; break;
    case 5:
        c.sector_lsb = b;
        c.sector = (uint16_t)(c.sector_msb << 8 | b);
        if (c.cmd == 'R') {
            rx = 0x00;
            fetch_sector();
            c.state = 6;
        } else {
            rx = c.sector_msb;
            c.state = 13;
        }
        break;
    case 6: rx = 0x5C; c.state = 7; break;
    case 7: rx = 0x5D; c.state = 8; break;
    case 8: rx = c.sector_msb; c.state = 9; break;
    case 9: rx = c.sector_lsb; c.data_idx = 0; c.state = 10; break;
    case 10:
        rx = c.data[c.data_idx & 127];
        if (++c.data_idx >= 128) c.state = 11;
        break;
    case 11: rx = c.checksum; c.state = 12; break;
    case 12:
        rx = c.sector >= MEMCARD_SECTORS ? 0xFF : 'G';
        ack = 0;
        c.state = 0;
        s_read_done++;
        card_read_summary_record(g_mc_slot, c.cmd, c.sector, c.checksum, c.data_idx, c.data);
        break;
    // This first data byte arrives while the low sector byte is echoed, so state 14 takes the
    // other 127.
    case 13: c.data[0] = b; c.data_idx = 1; rx = c.sector_lsb; c.state = 14; break;
    case 14:
        c.data[c.data_idx & 127] = b;
        rx = 0x00;
        if (++c.data_idx >= 128) c.state = 15;
        break;
    // The result is worked out and the card flushed here; checksum then holds the result byte
    // until state 18 sends it three bytes later.
    case 15: rx = 0x00; c.checksum = write_result(b); c.state = 16; break;
    case 16: rx = 0x5C; c.state = 17; break;
    case 17: rx = 0x5D; c.state = 18; break;
    case 18: rx = c.checksum; ack = 0; c.state = 0; c.flag = 0x00; break;
    case 19: rx = 0x04; c.state = 20; break;
    case 20: rx = 0x00; c.state = 21; break;
    case 21: rx = 0x00; c.state = 22; break;
    case 22: rx = 0x80; ack = 0; c.state = 0; break;
    default: ack = 0; c.state = 0; break;
    }
    g_sio.rx_data = rx;
    // The low three bits are TX ready, RX ready and TX done. ACK is cleared first so that a
    // refused or final byte does not keep the one before.
    g_sio.stat = (uint16_t)((g_sio.stat & ~SIO_STAT_ACK) | 0x0007 | (ack ? SIO_STAT_ACK : 0));
    if (!s_txn_open) return;
    SioCardTxn &t = s_txn_cur;
    if (t.bytes <= 255) {
        t.sent[t.bytes] = b;
        t.received[t.bytes] = rx;
    }
    t.bytes++;
    t.trace_seq_last = g_sio_trace_seq;
    if (!t.cmd && prev == 1) t.cmd = b;
    if (c.state >= 6 && t.sector == 0xFFFF) t.sector = c.sector;
    if (s_ack_count != acks_before) t.probe_answered++;
    if (c.state == 0) {
        // Judged by the state the byte found: 1 means an unknown command, while 12, 18 and 22 are
        // the last bytes of the three commands. An unanswered address byte (state 0) counts as
        // aborted.
        const uint8_t kind = prev == 1 ? SIO_TXN_REFUSED
                             : (prev == 12 || prev == 18 || prev == 22) ? SIO_TXN_COMPLETED
                                                                        : SIO_TXN_ABORTED;
        txn_close(kind, kind == SIO_TXN_REFUSED ? 1 : 0);
    }
}

void mc_park_for_pad(void) {
    if (g_mc.state == 0) return;
    if (g_mc_slot == 0 || g_mc_slot == 1) g_mc_parked[g_mc_slot] = g_mc;
    g_mc.state = 0;
}

// Overwrites the live command and its flag, so a running one must be parked first or it is lost.
// g_mc_slot is not changed here.
void mc_restore_parked(int slot) {
    if (slot == 0 || slot == 1) g_mc = g_mc_parked[slot];
}

void mc_start_probe(uint8_t byte) {
    if (g_mc.state != 0) {
        // Both calls read g_mc.state, so they come before it is cleared.
        count_abort(g_sio.ctrl);
        txn_close(SIO_TXN_NEW_PROBE, g_mc.state);
    }
    s_probe_count++;
    g_mc_slot = g_sio.selected_slot;
    s_last_caller = g_debug_current_func_addr;
    g_sio.active_device = SIO_DEV_CARD;
    g_mc.state = 0;
    txn_open();
    mc_process_byte(byte);
}

int mc_continue_other_byte(uint8_t byte) {
    if (g_mc.state != 0 && g_sio.selected_slot == g_mc_slot) {
        g_sio.active_device = SIO_DEV_CARD;
        txn_open();
        mc_process_byte(byte);
        return 1;
    }
    txn_close(SIO_TXN_OTHER_SLOT, g_mc.state);
    g_mc.state = 0;
    return 0;
}

void mc_select_released(void) {
    if (g_sio.active_device == SIO_DEV_CARD) {
        if (g_mc.state != 0) txn_close(SIO_TXN_ABORTED, g_mc.state);
        // Must come before the loop, which wipes the parked commands but keeps their flags;
        // without it a flag cleared by a write would return at the next restore.
        if (g_mc_slot == 0 || g_mc_slot == 1) g_mc_parked[g_mc_slot].flag = g_mc.flag;
    }
    g_mc.state = 0;
    for (SioCardCmd &p : g_mc_parked) {
        const uint8_t flag = p.flag;
        p = SioCardCmd{};
        p.flag = flag;
    }
}

void mc_sio_reset(uint16_t ctrl_written) {
    if (g_mc.state == 0) return;
    count_abort(ctrl_written);
    // Only the record is closed; g_mc.state stays as it is. A later txn_close finds nothing open
    // and does nothing, so the reset remains the recorded reason.
    txn_close(SIO_TXN_RESET, g_mc.state);
}

void mc_handoff_note_tx(uint8_t byte) {
    if (byte == 0x81 && (g_sio.ctrl & SIO_CTRL_SELECT)) s_handoff_armed = 1;
    if (!s_handoff_armed) return;
    if (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57) handoff_add(4, byte);
}

void mc_handoff_note_irq(uint8_t) {
    if (s_handoff_armed) handoff_add(5, 0);
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_handoff_armed) return;
    // Bit 7 is the SIO0 interrupt; a mask write that leaves it unchanged is not recorded.
    if (!(old_mask & 0x80) && (new_mask & 0x80)) handoff_add(2, 0);
    else if ((old_mask & 0x80) && !(new_mask & 0x80)) handoff_add(3, 0);
}

int sio_card_protocol_active(void) {
    return g_mc.state != 0 || g_mc_parked[0].state != 0 || g_mc_parked[1].state != 0;
}

// Holds while bytes keep moving, and for less than kPresentHoldCycles after the last call that saw
// a new one. If sequence 40 is first seen at cycle 1000000, a call at 6644799 still returns 1 and
// one at 6644800 returns 0. It then stays 0 until another byte changes the sequence and restarts
// the wait.
int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_hold_armed = 0;
        return 0;
    }
    const uint32_t seq = g_sio_trace_seq;
    const uint64_t now = psx_get_cycle_count();
    if (s_hold_armed && seq == s_hold_seq) return now - s_hold_cycle < kPresentHoldCycles ? 1 : 0;
    s_hold_cycle = now;
    s_hold_seq = seq;
    s_hold_armed = 1;
    return 1;
}

// Returns how many transactions were closed; index is the slot the next one will take.
uint32_t sio_get_card_txns(const SioCardTxn **ring, uint32_t *index, int *open) {
    if (ring) *ring = s_txn_buf;
    if (index) *index = s_txn_idx;
    if (open) *open = s_txn_open;
    return s_txn_seq;
}

// Kept for the debug server's card_txn_dump command.
const SioCardTxn *sio_get_card_txn_live(void) { return s_txn_open ? &s_txn_cur : nullptr; }

const SioCardHandoff *sio_get_card_handoff(uint32_t *index, uint32_t *count) {
    if (index) *index = s_handoff_idx;
    if (count) *count = s_handoff_count;
    return s_handoff;
}

// Kept for the debug server's card_handoff command.
uint32_t sio_card_handoff_cap(void) { return SIO_HANDOFF_ENTRIES; }
int sio_card_handoff_armed(void) { return s_handoff_armed; }
// Kept for the debug server's SIO status commands (sio_state).
uint32_t sio_get_mc_probe_count(void) { return s_probe_count; }
uint32_t sio_get_mc_ack_count(void) { return s_ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return s_cmd_count; }
uint32_t sio_get_mc_read_count(void) { return s_read_count; }
uint32_t sio_get_mc_read_done(void) { return s_read_done; }
uint32_t sio_get_mc_last_caller(void) { return s_last_caller; }
uint32_t sio_get_mc_abort_count(void) { return s_abort_count; }
uint32_t sio_get_mc_abort_state(void) { return s_abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return s_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return s_max_state; }
