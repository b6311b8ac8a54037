// SIO snapshot: a flat little-endian record of the port registers, the pad transfer, the card
// protocol with both parked commands, the byte pacing, and the rumble and JogCon state. Three
// older, shorter layouts still restore. A record is checked whole before anything is applied.
#include <cstring>

#include "psx_log.h"
#include "sio.h"
#include "sio_internal.h"

namespace {

// Each layout adds a tail to the one before: 541 + 16 bytes of rumble = 557, + 4 of JogCon = 561,
// + 4 of mode lock and analog device = 565. The size alone tells which layout a record has, so new
// fields belong at the end and must change the total.
constexpr size_t kSize = 565, kSizeNoLock = 561, kSizeNoJog = 557, kSizeNoRumble = 541;
// Fixed positions that let validation look into a record without parsing it. They must follow the
// write order: the live command takes 147 bytes from 38, which puts the parked ones at 185, and
// each of those takes 143.
constexpr size_t kCardOffset = 38, kParkedOffset = 185, kParkedSize = 143, kPadIdxOffset = 30;

// Emits bytes low end first whatever the host's order: 0x11223344 becomes 44 33 22 11. It does no
// bounds checking, so the buffer must hold the full record.
struct Writer {
    uint8_t *p;
    void u8(uint8_t v) { *p++ = v; }
    void u16(uint16_t v) {
        u8((uint8_t)v);
        u8((uint8_t)(v >> 8));
    }
    void u32(uint32_t v) {
        u16((uint16_t)v);
        u16((uint16_t)(v >> 16));
    }
    void bytes(const uint8_t *v, size_t n) {
        memcpy(p, v, n);
        p += n;
    }
};

// Mirror of Writer, equally unchecked; the size has to be validated before reading starts.
struct Reader {
    const uint8_t *p;
    uint8_t u8() { return *p++; }
    uint16_t u16() {
        // The low byte is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated.
        const uint16_t lo = u8();
        return (uint16_t)(lo | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (uint32_t)u16() << 16;
    }
    int32_t i32() { return (int32_t)u32(); }
    void bytes(uint8_t *v, size_t n) {
        memcpy(v, p, n);
        p += n;
    }
};

// The top byte is cast first, since shifting a promoted int by 24 could run into the sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

bool size_known(size_t size) {
    return size == kSize || size == kSizeNoLock || size == kSizeNoJog || size == kSizeNoRumble;
}

// A card command; the live one carries its slot after the state.
void write_cmd(Writer &w, const SioCardCmd &c, bool live) {
    w.u32((uint32_t)c.state);
    // The slot lives outside SioCardCmd, so only the live command writes it. Those 4 bytes shift
    // the fields behind it: data_idx sits at 141 in the live command and at 137 in a parked one.
    if (live) w.u32((uint32_t)g_mc_slot);
    w.u8(c.cmd);
    w.u16(c.sector);
    w.u8(c.sector_msb);
    w.u8(c.sector_lsb);
    w.bytes(c.data, 128);
    w.u32((uint32_t)c.data_idx);
    w.u8(c.checksum);
    w.u8(c.flag);
}

// Must take the fields in exactly write_cmd's order, with the same live flag.
void read_cmd(Reader &r, SioCardCmd &c, bool live) {
    c.state = r.i32();
    if (live) g_mc_slot = r.i32();
    c.cmd = r.u8();
    c.sector = r.u16();
    c.sector_msb = r.u8();
    c.sector_lsb = r.u8();
    r.bytes(c.data, 128);
    c.data_idx = r.i32();
    c.checksum = r.u8();
    c.flag = r.u8();
}

// A card command's data index must stay inside its 128-byte buffer; the states that index it
// next (10 sends, 13 and 14 store) need one below 128.
int check_card_index(const uint8_t *cmd, int32_t state, const char *which, char *err, size_t err_size) {
    // Read as signed, so a stored 0xFFFFFFFF becomes -1 and is refused.
    const int32_t idx = (int32_t)le32(cmd);
    // 128 means the buffer is used up. That is valid in a state such as 11, but in 10, 13 or 14
    // the next access would land one past the end.
    if (idx < 0 || idx > 128 || (idx == 128 && (state == 10 || state == 13 || state == 14)))
        return psx_fail(err, err_size, "sio: snapshot %s card data index %d out of range in state %d", which, idx,
                        state);
    return 1;
}

}  // namespace

size_t sio_snapshot_bytes(void) { return kSize; }
size_t sio_snapshot_size(void) { return kSize; }

static void sio_snapshot_section_ends(PsxSioSnapshotSections *out) {
    if (!out) return;
    // End offsets in the 565-byte layout: registers 10, pad transfer 38, card commands and active
    // device 475, pacing 533, then the interrupt record, rumble, JogCon and mode fields.
    const uint32_t ends[5] = {10, 38, 475, 533, 565};
    memcpy(out->ends, ends, sizeof ends);
}

// Fills at most max entries but returns 5 regardless, so a caller can ask for the count with max
// 0.
uint32_t sio_snapshot_parts(uint32_t *ends, uint32_t max) {
    PsxSioSnapshotSections e;
    sio_snapshot_section_ends(&e);
    for (uint32_t i = 0; i < max && i < 5; i++) ends[i] = e.ends[i];
    return 5;
}

// Needs room for 565 bytes and cannot check that itself; sio_snapshot_write_checked does. The
// order of the calls is the file format, so moving one breaks the offsets above and existing
// records.
int sio_snapshot_write(uint8_t *buffer) {
    if (!buffer) return 0;
    Writer w{buffer};
    w.u8(g_sio.tx_data);
    w.u8(g_sio.rx_data);
    w.u16(g_sio.stat);
    w.u16(g_sio.mode);
    w.u16(g_sio.ctrl);
    w.u16(g_sio.baud);

    w.u8(g_pad[0].kind);
    w.u8(g_pad[1].kind);
    w.u8(g_pad_connected);
    w.u32((uint32_t)g_pad_xfer.state);
    w.u32((uint32_t)g_sio.selected_slot);
    w.bytes(g_pad_xfer.response, 8);
    w.u8(g_pad_xfer.response_len);
    w.u8(g_pad_xfer.response_idx);
    w.u8(g_pad_xfer.cmd);
    w.u8(g_pad[0].in_config);
    w.u8(g_pad[1].in_config);
    // Sign-extended to 16 bits: -1 is stored as 0xFFFF, and the reader gets -1 back from the low
    // byte.
    w.u16((uint16_t)(int16_t)g_pad[0].type_req);
    w.u16((uint16_t)(int16_t)g_pad[1].type_req);

    write_cmd(w, g_mc, true);
    write_cmd(w, g_mc_parked[0], false);
    write_cmd(w, g_mc_parked[1], false);
    w.u32((uint32_t)g_sio.active_device);

    const SioPace &p = g_sio_pace;
    w.u32((uint32_t)p.timing_active);
    w.u32((uint32_t)p.shift_active);
    w.u8(p.shift_byte);
    w.u32((uint32_t)p.shift_remaining);
    w.u32((uint32_t)p.tx_buffered);
    w.u8(p.tx_buffer);
    w.u32((uint32_t)p.shift_ack_irq_en);
    w.u32((uint32_t)p.tx_buffer_ack_irq_en);
    w.u32((uint32_t)p.pending_ack);
    w.u32((uint32_t)p.ack_remaining);
    w.u32((uint32_t)p.pending_ack_irq_en);
    w.u32((uint32_t)p.bus_owner);
    w.u32((uint32_t)p.bus_byte_index);
    w.u32((uint32_t)p.irq_pending);
    w.u32((uint32_t)p.irq_countdown);
    w.u32((uint32_t)p.ack_visible_reads);

    w.u8(p.irq_src);
    w.u8(p.irq_slot);
    w.u8(p.irq_delay);
    w.u8(p.irq_mc_state);
    w.u32(p.irq_byte_seq);
    w.bytes(g_pad[0].rumble_map, 6);
    w.bytes(g_pad[1].rumble_map, 6);
    w.u8(g_pad[0].rumble_small);
    w.u8(g_pad[1].rumble_small);
    w.u8(g_pad[0].rumble_large);
    w.u8(g_pad[1].rumble_large);
    w.u8((uint8_t)g_pad[0].jog_last_steering);
    w.u8((uint8_t)g_pad[1].jog_last_steering);
    w.u8(g_pad[0].jog_motor_command);
    w.u8(g_pad[1].jog_motor_command);
    w.u8(g_pad[0].mode_locked);
    w.u8(g_pad[1].mode_locked);
    w.u8(g_pad[0].analog_device);
    w.u8(g_pad[1].analog_device);
    return 1;
}

// Changes no state and reads nothing from the record until its size is known to be valid. The
// indexes checked here would otherwise reach 8-byte and 128-byte buffers after a restore.
int sio_snapshot_validate_checked(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in) return psx_fail(err, err_size, "sio: no snapshot record");
    if (!size_known(size))
        return psx_fail(err, err_size, "sio: snapshot size %zu, want 565 (or 561, 557, 541)", size);
    if (in[kPadIdxOffset] > 8)
        return psx_fail(err, err_size, "sio: snapshot pad response index %u out of range", in[kPadIdxOffset]);
    // 141 is the offset of data_idx within the live command, counted from its state field.
    if (!check_card_index(in + kCardOffset + 141, (int32_t)le32(in + kCardOffset), "live", err, err_size)) return 0;
    for (int s = 0; s < 2; s++) {
        const uint8_t *rec = in + kParkedOffset + s * kParkedSize;
        // Without the slot field the index sits at 137, so the two parked indexes are read at 322
        // and 465.
        if (!check_card_index(rec + 137, (int32_t)le32(rec), s ? "parked slot 1" : "parked slot 0", err, err_size))
            return 0;
    }
    return 1;
}

int sio_snapshot_validate(const uint8_t *buffer, size_t size) {
    return sio_snapshot_validate_checked(buffer, size, nullptr, 0);
}

int sio_snapshot_read_checked(const uint8_t *in, size_t size, char *err, size_t err_size) {
    // Nothing is assigned before this passes, so a refused record leaves the running state
    // untouched.
    if (!sio_snapshot_validate_checked(in, size, err, err_size)) return 0;
    Reader r{in};
    g_sio.tx_data = r.u8();
    g_sio.rx_data = r.u8();
    g_sio.stat = r.u16();
    g_sio.mode = r.u16();
    g_sio.ctrl = r.u16();
    g_sio.baud = r.u16();

    // The pad kinds are kept because layouts without an analog device field derive it from them
    // below.
    uint8_t kinds[2];
    kinds[0] = g_pad[0].kind = r.u8();
    kinds[1] = g_pad[1].kind = r.u8();
    // Two ports, so only the low two bits count.
    g_pad_connected = r.u8() & 3;
    g_pad_xfer.state = r.i32();
    g_sio.selected_slot = r.i32();
    r.bytes(g_pad_xfer.response, 8);
    g_pad_xfer.response_len = r.u8();
    g_pad_xfer.response_idx = r.u8();
    g_pad_xfer.cmd = r.u8();
    g_pad[0].in_config = r.u8();
    g_pad[1].in_config = r.u8();
    g_pad[0].type_req = (int8_t)(uint8_t)r.u16();
    g_pad[1].type_req = (int8_t)(uint8_t)r.u16();
    // Not stored in the record; it is derived from the slot, and any slot other than 0 or 1 gives
    // -1.
    g_pad_xfer.active_logical = (g_sio.selected_slot == 0 || g_sio.selected_slot == 1) ? g_sio.selected_slot : -1;
    // An oversized response length does not reject the record; the pad transfer is idled instead.
    if (g_pad_xfer.response_len > 8) pad_transfer_idle();

    read_cmd(r, g_mc, true);
    read_cmd(r, g_mc_parked[0], false);
    read_cmd(r, g_mc_parked[1], false);
    g_sio.active_device = r.i32();

    SioPace &p = g_sio_pace;
    p.timing_active = r.i32();
    p.shift_active = r.i32();
    p.shift_byte = r.u8();
    p.shift_remaining = r.i32();
    p.tx_buffered = r.i32();
    p.tx_buffer = r.u8();
    p.shift_ack_irq_en = r.i32();
    p.tx_buffer_ack_irq_en = r.i32();
    p.pending_ack = r.i32();
    p.ack_remaining = r.i32();
    p.pending_ack_irq_en = r.i32();
    p.bus_owner = r.i32();
    p.bus_byte_index = r.i32();
    p.irq_pending = r.i32();
    p.irq_countdown = r.i32();
    p.ack_visible_reads = r.i32();

    p.irq_src = r.u8();
    p.irq_slot = r.u8();
    p.irq_delay = r.u8();
    p.irq_mc_state = r.u8();
    p.irq_byte_seq = r.u32();
    // The running byte counter resumes from the sequence number stored with the last recorded
    // interrupt.
    g_sio_trace_seq = p.irq_byte_seq;

    // Gives fields missing from older layouts a defined value, so nothing from the session before
    // the restore shows through.
    for (SioPadPort &pad : g_pad) {
        if (size == kSizeNoRumble) {
            static const uint8_t kDefaultMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
            memcpy(pad.rumble_map, kDefaultMap, 6);
            pad.rumble_small = pad.rumble_large = 0;
        }
        // Both the 557-byte and the 541-byte layout end before the JogCon fields.
        if (size <= kSizeNoJog) {
            pad.jog_last_steering = 0;
            pad.jog_motor_command = pad.jog_motor_strength = 0;
        }
    }
    // The tail tests use >= because each longer layout contains the shorter ones' fields at the
    // same place.
    if (size >= kSizeNoJog) {
        r.bytes(g_pad[0].rumble_map, 6);
        r.bytes(g_pad[1].rumble_map, 6);
        g_pad[0].rumble_small = r.u8();
        g_pad[1].rumble_small = r.u8();
        g_pad[0].rumble_large = r.u8();
        g_pad[1].rumble_large = r.u8();
    }
    if (size >= kSizeNoLock) {
        g_pad[0].jog_last_steering = (int8_t)r.u8();
        g_pad[1].jog_last_steering = (int8_t)r.u8();
        g_pad[0].jog_motor_command = r.u8();
        g_pad[1].jog_motor_command = r.u8();
    }
    for (int i = 0; i < 2; i++) {
        if (size == kSize) {
            g_pad[i].mode_locked = r.u8() ? 1 : 0;
        } else {
            g_pad[i].mode_locked = 0;
            // Kind 2 becomes analog device 2, any other kind 1.
            g_pad[i].analog_device = kinds[i] == 2 ? 2 : 1;
        }
    }
    // This needs a loop of its own: the record holds both lock bytes before both device bytes, so
    // reading them pairwise would mix them up.
    if (size == kSize)
        for (SioPadPort &pad : g_pad) pad.analog_device = r.u8() == 2 ? 2 : 1;
    return 1;
}

int sio_snapshot_read(const uint8_t *buffer, size_t size) { return sio_snapshot_read_checked(buffer, size, nullptr, 0); }

int sio_snapshot_write_checked(uint8_t *out, size_t size) {
    // A larger buffer is accepted; exactly 565 bytes are written.
    if (!out || size < kSize) return 0;
    return sio_snapshot_write(out);
}
