// Room devices/sio (runtime/devices/sio): the SIO0 port with its pads and memory cards, the byte
// timing and interrupt, the pad and card protocols, card images and their files, snapshots and
// diagnostics. It uses the core (clock, interrupts, the device table), the platform (atomic files,
// file claims) and common helpers; the host's input feeds the pads.
//
// SIO0 port (registers 0x1F801040-0x1F80105F): the two pads and the two memory cards behind
// it, the byte timing and interrupt, the pad and card setters of the host, the snapshot and the
// diagnostic rings the debug server reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_device.h"

extern "C" {
// Bus and scheduler.
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(uint32_t cycles);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
uint32_t sio_cycles_to_irq(uint32_t irq_mask);
void sio_advance(uint32_t cycles);
extern const PsxDevice g_sio_device;

uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
int sio_peek_ack_visible_reads(void);

uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);
void sio_get_freeze_diag(int *irq_pending, int *countdown, uint16_t *stat, uint16_t *ctrl, int *card_busy);

// Pads: port 0 or 1; other ports are ignored or read as neutral values.
void sio_connect_pad(int port);
void sio_set_pad_connected(int port, int on);
void sio_set_pad_config_capable(int port, int on);
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int port, uint8_t first, uint8_t second, uint8_t third);
void sio_set_pad_type(int port, int kind, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int port, int kind);
void sio_set_legacy_cfg(int on);
uint16_t sio_get_pad_buttons(void);
int sio_get_pad_buttons_slot(int port);
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
void sio_get_pad_sticks(int port, uint8_t out[4]);
void sio_get_pad_negcon(int port, uint8_t out[3]);
int sio_get_pad_mode_locked(int port);
int sio_get_pad_rumble(int port, uint8_t *small_motor, uint8_t *large_motor);
int sio_get_pad_jogcon_motor(int port, uint8_t *command, uint8_t *strength);
int sio_get_pad_request(int port);   // pending kind request, -1 none
void sio_netplay_canonicalize_session_pads(void);
void sio_set_multitap(int on);
void sio_set_multitap_port(int port);
int sio_get_multitap(void);
int sio_pad_on_multitap(int port);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);

// Snapshot: the 565-byte layout; 561, 557 and 541 bytes are older layouts that still restore.
struct PsxSioSnapshotSections {
    uint32_t ends[5];
};
size_t sio_snapshot_bytes(void);
int sio_snapshot_write(uint8_t *buffer);
int sio_snapshot_validate(const uint8_t *buffer, size_t size);
int sio_snapshot_read(const uint8_t *buffer, size_t size);
// What the port tells a tracer above it: every register write, and its byte-level events (the
// kind, and the byte with STAT in the high half). The debug server sets them while it traces;
// null entries (and a null table) tell nothing.
struct SioTraceHooks {
    void (*register_write)(uint32_t address, uint32_t value, int size);
    void (*event)(uint32_t kind, uint32_t value);
};
// The device-table forms, with an error text for a refused record.
size_t sio_snapshot_size(void);
int sio_snapshot_write_checked(uint8_t *out, size_t size);
int sio_snapshot_validate_checked(const uint8_t *in, size_t size, char *err, size_t err_size);
int sio_snapshot_read_checked(const uint8_t *in, size_t size, char *err, size_t err_size);

// Diagnostics.
struct SioTraceEntry {
    uint32_t seq;
    uint8_t tx, rx, mc_before, mc_after, dev_before, dev_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t card_abort, countdown, in_exception, ram_7514;
    uint32_t sr;
    uint8_t parked_state[2];
};
struct SioIrqEntry {
    uint32_t seq, byte_seq, istat_before, istat_after, mc_state, device, ctrl, func, ram_7514;
    uint8_t source, slot, delay;
};
struct SioCardArmAudit {
    uint32_t transmits, armed, without_ack, without_irq_enable;
    uint16_t last_ctrl, last_stat_before, last_stat_after;
    uint32_t countdown_after;
};
enum { SIO_TRACE_ENTRIES = 1 << 20, SIO_IRQ_ENTRIES = 1 << 20 };
uint32_t sio_get_trace(const SioTraceEntry **ring, uint32_t *index);
uint32_t sio_get_irq_ring(const SioIrqEntry **ring, uint32_t *index);
void sio_get_card_arm_audit(uint32_t out[21]);
uint32_t sio_get_card_arm_countdown_after(void);
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               uint32_t countdown);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_burst_stats(uint64_t out[10]);
void sio_get_pace_state(uint64_t out[16]);
int sio_get_timing_active(void);   // the port paces a transfer now

// Memory-card protocol diagnostics.
struct SioCardTxn {
    uint32_t seq, trace_seq_open, trace_seq_last, func_open, func_close;
    uint8_t slot, cmd;
    uint16_t sector, probe_answered;
    uint8_t end_state, end_kind;
    uint16_t bytes;
    uint8_t sent[256], received[256];
};
struct SioCardHandoff {
    uint8_t kind, byte;
    uint16_t imask;
    uint32_t last_store, func, ctrl, stat, mc_state;
    uint64_t cycle;
};
enum { SIO_TXN_ENTRIES = 65536, SIO_HANDOFF_ENTRIES = 256 };
enum {
    SIO_TXN_COMPLETED = 1, SIO_TXN_NEW_PROBE = 2, SIO_TXN_RESET = 3, SIO_TXN_OTHER_SLOT = 4, SIO_TXN_REFUSED = 5,
    SIO_TXN_ABORTED = 6,
};
uint32_t sio_get_card_txns(const SioCardTxn **ring, uint32_t *index, int *open);
const SioCardTxn *sio_get_card_txn_live(void);
const SioCardHandoff *sio_get_card_handoff(uint32_t *index, uint32_t *count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
}

// The player's JogCon force-feedback switch, set once at start-up.
void psx_jogcon_ffb_set_player_enabled(int on);
