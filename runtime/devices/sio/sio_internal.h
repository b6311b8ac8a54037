// State shared by the SIO0 port, the pad protocol, the memory-card protocol and the SIO
// snapshot. Each struct is owned (defined and reset) by one file; the others read and write it
// through these declarations.
#pragma once
#include <cstdint>

enum : int32_t { SIO_DEV_NONE = 0, SIO_DEV_PAD = 1, SIO_DEV_CARD = 2 };

enum : uint16_t {
    SIO_STAT_TX_READY = 0x0001,
    SIO_STAT_RX_READY = 0x0002,
    SIO_STAT_TX_DONE = 0x0004,
    SIO_STAT_ACK = 0x0080,
    SIO_STAT_IRQ = 0x0200,
    SIO_CTRL_TX_ENABLE = 0x0001,
    SIO_CTRL_SELECT = 0x0002,
    SIO_CTRL_ACK = 0x0010,
    SIO_CTRL_RESET = 0x0040,
    SIO_CTRL_ACK_IRQ = 0x1000,
    SIO_CTRL_PORT2 = 0x2000,
};

// Registers and routing (sio_port.cpp).
struct SioRegs {
    uint8_t tx_data, rx_data;
    uint16_t stat, mode, ctrl, baud;
    int32_t active_device;   // SIO_DEV_*
    int32_t selected_slot;   // port of the transfer, from CTRL bit 13 at its first byte
};
extern SioRegs g_sio;

// Byte pacing (sio_port.cpp).
struct SioPace {
    int32_t timing_active;
    int32_t shift_active;
    uint8_t shift_byte;
    int32_t shift_remaining;
    int32_t shift_ack_irq_en;
    int32_t tx_buffered;
    uint8_t tx_buffer;
    int32_t tx_buffer_ack_irq_en;
    int32_t pending_ack;
    int32_t ack_remaining;
    int32_t pending_ack_irq_en;
    int32_t bus_owner;       // 0 none, 1 card, 2 pad, 3 other
    int32_t bus_byte_index;
    int32_t ack_visible_reads;
    int32_t irq_pending;     // access-counted interrupt (only a restored snapshot sets it)
    int32_t irq_countdown;
    uint8_t irq_src, irq_slot, irq_delay, irq_mc_state;
    uint32_t irq_byte_seq;
};
extern SioPace g_sio_pace;
extern uint32_t g_sio_trace_seq;

// Pads (sio_pad.cpp).
struct SioPadPort {
    uint16_t buttons;
    uint8_t stick[4];          // lx, ly, rx, ry
    uint8_t negcon[3];
    uint8_t kind;              // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint8_t analog_device;     // kind that analog mode turns on (1 or 2)
    uint8_t supports_config;
    uint8_t in_config;
    uint8_t mode_locked;
    int8_t type_req;           // -1 none
    uint8_t rumble_map[6];
    uint8_t rumble_small, rumble_large;
    uint8_t jog_motor_command, jog_motor_strength;
    int8_t jog_last_steering;
};
struct SioPadXfer {
    int32_t state;             // 0 idle, 1 waiting for the command, 2 sending the response
    int32_t active_logical;    // port being served, -1 none
    uint8_t cmd;
    uint8_t response_idx, response_len;
    uint8_t response[8];
};
extern SioPadPort g_pad[2];
extern uint8_t g_pad_connected;   // bit per port
extern SioPadXfer g_pad_xfer;

void pad_init(void);
void pad_process_byte(uint8_t byte);
void pad_transfer_idle(void);

// Memory-card protocol (sio_card_protocol.cpp).
struct SioCardCmd {
    int32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t sector_msb, sector_lsb;
    uint8_t data[128];
    int32_t data_idx;
    uint8_t checksum;          // read: the checksum sent; write: the result byte
    uint8_t flag;
};
extern SioCardCmd g_mc;           // the live command (its flag is the served card's FLAG)
extern int32_t g_mc_slot;
extern SioCardCmd g_mc_parked[2];

void mc_init(void);
void mc_process_byte(uint8_t byte);
// Byte dispatch of the first byte of a transfer.
void mc_park_for_pad(void);
void mc_restore_parked(int slot);
void mc_start_probe(uint8_t byte);
int mc_continue_other_byte(uint8_t byte);   // 1 when the restored command took the byte
void mc_select_released(void);
void mc_sio_reset(uint16_t ctrl_written);
int mc_command_in_progress(void);
void mc_handoff_note_tx(uint8_t byte);
void mc_handoff_note_irq(uint8_t pending_source);

// Port (sio_port.cpp).
void sio_process_byte(uint8_t byte);
void sio_port_forget_env(void);   // tests: PSX_SIO_PAD_SYNC_RX is read again at the next TX write

// Snapshot (sio_snapshot.cpp): the end offsets of the record's parts (registers, pads, card,
// pacing, tail), at most max of them; their count.
uint32_t sio_snapshot_parts(uint32_t *ends, uint32_t max);
