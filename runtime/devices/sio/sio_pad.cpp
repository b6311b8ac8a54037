// The two controllers behind the SIO0 port: digital pad, analog pad (configuration commands,
// analog-mode lock, two rumble motors), JogCon and NeGcon, with the setters the host drives
// them through.
#include <cstring>

#include "sio.h"
#include "sio_internal.h"

// Answers a controller transfer one byte at a time: pad_process_byte takes the address byte,
// command_byte prepares the reply in g_pad_xfer.response, and response_byte sends the rest while
// reading the guest's bytes as motor values or configuration parameters. These steps finish by
// putting a reply byte and the ACK bit in g_sio. The host's setters change g_pad at once, except
// sio_request_pad_type, whose change waits for a byte that finds the transfer idle. pad_init must
// run first, since a zeroed port would report every button as pressed.
SioPadPort g_pad[2];
uint8_t g_pad_connected = 0;
SioPadXfer g_pad_xfer;

namespace {

int s_legacy_cfg = 0;
int s_multitap_analog_hack = 0;

enum : uint8_t { KIND_DIGITAL = 0, KIND_ANALOG = 1, KIND_JOGCON = 2, KIND_NEGCON = 3 };

bool valid_port(int port) { return port == 0 || port == 1; }
bool connected(int port) { return valid_port(port) && (g_pad_connected >> port & 1); }

void reset_port(SioPadPort &p) {
    // Buttons are active low, so 0xFFFF means nothing is pressed.
    p.buttons = 0xFFFF;
    memset(p.stick, 0x80, sizeof p.stick);
    memset(p.negcon, 0, sizeof p.negcon);
    p.kind = KIND_DIGITAL;
    p.analog_device = KIND_ANALOG;
    p.supports_config = 1;
    p.in_config = 0;
    p.mode_locked = 0;
    p.type_req = -1;
    // 0xFF ties a byte position to no motor; response_byte acts only on 0 (the small motor, or the
    // JogCon's) and 1 (the large one).
    memset(p.rumble_map, 0xFF, sizeof p.rumble_map);
    p.rumble_small = p.rumble_large = 0;
    p.jog_motor_command = p.jog_motor_strength = 0;
    p.jog_last_steering = 0;
}

void zero_jog(SioPadPort &p) {
    p.jog_last_steering = 0;
    p.jog_motor_command = p.jog_motor_strength = 0;
}

// Steps 1 and 2 of a kind change: what leaving or entering a kind takes away.
void kind_leave(SioPadPort &p, uint8_t kind) {
    if (kind != p.kind) zero_jog(p);
    // True only when NeGcon is entered or left. A change between the other kinds keeps
    // configuration mode and the lock, because command 0x44 makes such a change from inside that
    // mode.
    if ((kind == KIND_NEGCON) != (p.kind == KIND_NEGCON)) {
        p.in_config = 0;
        p.mode_locked = 0;
        memset(p.rumble_map, 0xFF, sizeof p.rumble_map);
        p.rumble_small = p.rumble_large = 0;
    }
}

void commit_type(SioPadPort &p, uint8_t kind) {
    // Compares the new kind with the old one, so it must run before p.kind is set.
    kind_leave(p, kind);
    // Remembers what analog mode means for this pad: a JogCon that 0x44 turns digital becomes a
    // JogCon again when 0x44 turns analog mode back on.
    if (kind == KIND_ANALOG || kind == KIND_JOGCON) p.analog_device = kind;
    p.kind = kind;
}

void store_sticks(SioPadPort &p, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    p.stick[0] = lx;
    p.stick[1] = ly;
    p.stick[2] = rx;
    p.stick[3] = ry;
}

// The low digit counts the 16-bit words that follow 0x5A: 0x41 announces 2 bytes, a reply of 4 in
// all, and 0x73 announces 6, a reply of 8.
uint8_t id_of(const SioPadPort &p) {
    if (p.kind == KIND_NEGCON) return 0x23;
    if (p.in_config) return 0xF3;
    return p.kind == KIND_ANALOG ? 0x73 : p.kind == KIND_JOGCON ? 0xE3 : 0x41;
}

void finish(uint8_t rx, int ack) {
    g_sio.rx_data = rx;
    g_sio.stat = (uint16_t)((g_sio.stat & ~SIO_STAT_ACK) | 0x0007 | (ack ? SIO_STAT_ACK : 0));
}

void end_transfer(uint8_t rx) {
    pad_transfer_idle();
    finish(rx, 0);
}

void set_response(const uint8_t *bytes) { memcpy(g_pad_xfer.response, bytes, 8); }

void config_reply(const uint8_t tail[6]) {
    uint8_t r[8] = {0xF3, 0x5A};
    memcpy(r + 2, tail, 6);
    set_response(r);
}

// The 0x42 answer; returns its length.
uint8_t build_poll(SioPadPort &p) {
    uint8_t *r = g_pad_xfer.response;
    r[0] = id_of(p);
    r[1] = 0x5A;
    r[2] = (uint8_t)p.buttons;
    r[3] = (uint8_t)(p.buttons >> 8);
    // A digital pad in configuration mode reports ID 0xF3 and so must send the long form, sticks
    // included.
    if (p.kind == KIND_DIGITAL && !p.in_config) {
        memset(r + 4, 0, 4);
        return 4;
    }
    if (p.kind == KIND_JOGCON) {
        // Steering is the signed distance from the centre, sent low byte first: 0x90 gives 16,
        // sent as 10 00, and 0x70 gives -16, sent as F0 FF. The low bits of byte 6 compare it with
        // the previous poll, so going from -16 to 16 reports 1, the way back 2 and no movement 0.
        const int8_t d = (int8_t)(uint8_t)(p.stick[0] - 0x80);
        const uint16_t wide = (uint16_t)(int16_t)d;
        r[4] = (uint8_t)wide;
        r[5] = (uint8_t)(wide >> 8);
        r[6] = (uint8_t)(p.jog_motor_command << 4 | (d > p.jog_last_steering ? 1 : d < p.jog_last_steering ? 2 : 0));
        r[7] = 0;
        p.jog_last_steering = d;
        return 8;
    }
    // The right stick goes out first, although the array stores the left one first.
    r[4] = p.stick[2];
    r[5] = p.stick[3];
    r[6] = p.stick[0];
    r[7] = p.stick[1];
    return 8;
}

// The fixed configuration answers (bytes 2..7).
bool table_reply(const SioPadPort &p, uint8_t cmd, bool jog) {
    static const uint8_t k45[6] = {0x03, 0x00, 0x01, 0x02, 0x01, 0x00};
    static const uint8_t k45_jog[6] = {0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
    static const uint8_t k46[6] = {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A};
    static const uint8_t k47[6] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
    static const uint8_t k4c[6] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
    static const uint8_t kzero[6] = {0, 0, 0, 0, 0, 0};
    switch (cmd) {
    case 0x45:
        if (jog) {
            config_reply(k45_jog);
        } else {
            uint8_t t[6];
            memcpy(t, k45, 6);
            // Reply byte 3 tells whether an analog kind is active; the local copy leaves the
            // shared table unchanged.
            t[1] = p.kind != KIND_DIGITAL ? 1 : 0;
            config_reply(t);
        }
        return true;
    // The JogCon starts from zeros here and for 0x4C; response_byte fills in the later bytes once
    // the guest's selector has arrived.
    case 0x46: config_reply(jog ? kzero : k46); return true;
    case 0x47: config_reply(k47); return true;
    case 0x4C: config_reply(jog ? kzero : k4c); return true;
    default: return false;
    }
}

void apply_requests(void) {
    for (SioPadPort &p : g_pad) {
        // A request stays pending while the guest is in configuration mode. A locked pad also
        // holds it back, unless the change enters or leaves NeGcon, which drops the lock anyway.
        if (p.type_req < 0 || p.in_config) continue;
        const uint8_t kind = (uint8_t)p.type_req;
        if (p.mode_locked && (kind == KIND_NEGCON) == (p.kind == KIND_NEGCON)) continue;
        commit_type(p, kind);
        p.type_req = -1;
    }
}

void command_byte(uint8_t cmd) {
    SioPadXfer &x = g_pad_xfer;
    x.cmd = cmd;
    // Reply byte 0 goes out with the command byte itself, so response_byte starts at 1.
    x.response_idx = 1;
    if (!connected(x.active_logical)) {
        end_transfer(0xFF);
        return;
    }
    SioPadPort &p = g_pad[x.active_logical];
    static const uint8_t kzero[6] = {0, 0, 0, 0, 0, 0};
    uint8_t len = 8;
    if (p.kind == KIND_NEGCON) {
        const uint8_t r[8] = {0x23, 0x5A, (uint8_t)p.buttons, (uint8_t)(p.buttons >> 8), p.stick[0],
                              p.negcon[0], p.negcon[1], p.negcon[2]};
        set_response(r);
        // NeGcon answers only the poll; any other command gets its ID without an ACK, which ends
        // the transfer.
        if (cmd != 0x42) {
            end_transfer(0x23);
            return;
        }
    } else if (cmd == 0x42) {
        len = build_poll(p);
    } else if (!p.supports_config) {
        end_transfer(p.kind == KIND_DIGITAL ? 0x41 : 0xFF);
        return;
    } else if (cmd == 0x43) {
        // Outside configuration mode 0x43 answers like a poll; the mode changes only when
        // response_byte sees the parameter.
        if (s_legacy_cfg || p.in_config) config_reply(kzero);
        else len = build_poll(p);
    } else if (s_legacy_cfg) {
        // With the legacy setting, configuration commands are answered without entering the mode
        // first.
        if (cmd == 0x4D) config_reply(kzero);
        else if (!table_reply(p, cmd, false)) {
            end_transfer(0xFF);
            return;
        }
    } else {
        const bool jog = p.kind == KIND_JOGCON;
        if (!p.in_config) {
            end_transfer(0xFF);
            return;
        }
        // set_response copies the motor map, so 0x4D returns the old assignment even while
        // response_byte stores the new one.
        if (cmd == 0x44 || cmd == 0x4F) config_reply(kzero);
        else if (cmd == 0x4D) config_reply(p.rumble_map);
        else if (!table_reply(p, cmd, jog)) {
            end_transfer(0xFF);
            return;
        }
    }
    x.response_len = len;
    x.state = 2;
    finish(x.response[0], 1);
}

void response_byte(uint8_t b) {
    SioPadXfer &x = g_pad_xfer;
    if (!valid_port(x.active_logical)) {
        end_transfer(0xFF);
        return;
    }
    SioPadPort &p = g_pad[x.active_logical];
    const int i = x.response_idx;
    // Bytes 2 to 7 of a poll carry motor values, and rumble_map says which motor each position
    // drives. With a map starting 00 01, byte 2 sets the small motor and byte 3 the large one. A
    // JogCon splits the byte mapped to 0: 0x35 is command 3, strength 5.
    if (x.cmd == 0x42 && i >= 2 && i <= 7 && p.kind != KIND_NEGCON) {
        const uint8_t m = p.rumble_map[i - 2];
        if (m == 0 && p.kind == KIND_JOGCON) {
            p.jog_motor_command = b >> 4;
            p.jog_motor_strength = b & 0x0F;
        } else if (m == 0) {
            p.rumble_small = b;
        } else if (m == 1) {
            p.rumble_large = b;
        }
    }
    if (x.cmd == 0x4D && i >= 2 && i <= 7) p.rumble_map[i - 2] = b;
    // The selector arrives with reply byte 2, early enough to change bytes 4 to 7 before they are
    // sent.
    if (p.kind == KIND_JOGCON && i == 2) {
        uint8_t *r = x.response;
        if (x.cmd == 0x46 && b == 0) memcpy(r + 4, "\x01\x02\x00\x0A", 4);
        else if (x.cmd == 0x46 && b == 1) memcpy(r + 4, "\x01\x01\x01\x14", 4);
        else if (x.cmd == 0x47 && b != 0) memset(r + 4, 0, 4);
        else if (x.cmd == 0x4C && b == 0) r[5] = 0x04;
        else if (x.cmd == 0x4C && b == 1) r[4] = 0x03;
    }
    if (!s_legacy_cfg) {
        if (x.cmd == 0x43 && i == 2) p.in_config = b == 1;
        if (x.cmd == 0x44 && i == 2) {
            commit_type(p, b == 1 ? p.analog_device : (uint8_t)KIND_DIGITAL);
            // The guest's own mode switch cancels a host request that is still waiting.
            p.type_req = -1;
        }
        // 3 locks and 2 unlocks; other values leave the lock as it was.
        if (x.cmd == 0x44 && i == 3) {
            if (b == 3) p.mode_locked = 1;
            else if (b == 2) p.mode_locked = 0;
        }
    }
    // Guards the read of response[i], which has 8 entries.
    if (i >= x.response_len || i >= 8) {
        end_transfer(0xFF);
        return;
    }
    const uint8_t rx = x.response[i];
    x.response_idx = (uint8_t)(i + 1);
    // The last byte goes out without an ACK. A digital poll takes five bytes: the guest sends 01
    // 42 and three more, and receives FF 41 5A and the two button bytes; at i = 3, i + 1 equals
    // the length 4.
    if (i + 1 == x.response_len) end_transfer(rx);
    else finish(rx, 1);
}

}  // namespace

// active_logical and the reply bytes are kept; the next accepted address byte and command replace
// them.
void pad_transfer_idle(void) {
    g_pad_xfer.state = 0;
    g_pad_xfer.response_len = 0;
    g_pad_xfer.response_idx = 0;
    g_pad_xfer.cmd = 0;
}

void pad_init(void) {
    for (SioPadPort &p : g_pad) reset_port(p);
    g_pad_connected = 0;
    g_pad_xfer = SioPadXfer{};
    g_pad_xfer.active_logical = -1;
}

void pad_process_byte(uint8_t byte) {
    SioPadXfer &x = g_pad_xfer;
    switch (x.state) {
    case 0: {
        // Done only between transfers, so a requested kind cannot change a reply halfway through.
        apply_requests();
        const int slot = g_sio.selected_slot;
        // An empty port or a foreign address gets 0xFF without an ACK, and the state stays idle.
        if (byte == 0x01 && connected(slot)) {
            x.active_logical = slot;
            x.state = 1;
            finish(0xFF, 1);
        } else {
            finish(0xFF, 0);
        }
        return;
    }
    case 1: command_byte(byte); return;
    case 2: response_byte(byte); return;
    default: end_transfer(0xFF); return;
    }
}

void sio_connect_pad(int port) {
    if (valid_port(port)) g_pad_connected |= (uint8_t)(1u << port);
}

void sio_set_pad_connected(int port, int on) {
    if (!valid_port(port)) return;
    if (on) {
        g_pad_connected |= (uint8_t)(1u << port);
        return;
    }
    g_pad_connected &= (uint8_t)~(1u << port);
    // Motor values are cleared on unplugging so they do not come back with the pad; kind, lock and
    // motor map are kept.
    g_pad[port].rumble_small = g_pad[port].rumble_large = 0;
    zero_jog(g_pad[port]);
}

void sio_set_pad_config_capable(int port, int on) {
    if (!valid_port(port)) return;
    SioPadPort &p = g_pad[port];
    p.supports_config = on ? 1 : 0;
    if (!on) {
        // Without configuration support command_byte refuses 0x43, so the guest could no longer
        // leave the mode by itself.
        p.in_config = 0;
        p.rumble_small = p.rumble_large = 0;
    }
}

void sio_set_pad_state_slot(int port, uint16_t buttons) {
    if (valid_port(port)) g_pad[port].buttons = buttons;
}

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (valid_port(port)) store_sticks(g_pad[port], lx, ly, rx, ry);
}

void sio_set_pad_negcon(int port, uint8_t first, uint8_t second, uint8_t third) {
    if (!valid_port(port)) return;
    g_pad[port].negcon[0] = first;
    g_pad[port].negcon[1] = second;
    g_pad[port].negcon[2] = third;
}

// Takes effect at once, even in configuration mode or with the lock set, and drops a waiting
// request. An unknown kind becomes digital.
void sio_set_pad_type(int port, int kind, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_port(port)) return;
    SioPadPort &p = g_pad[port];
    if (kind < 0 || kind > 3) kind = KIND_DIGITAL;
    if (kind == KIND_JOGCON) p.supports_config = 1;
    commit_type(p, (uint8_t)kind);
    p.type_req = -1;
    store_sticks(p, lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_port(port)) return;
    SioPadPort &p = g_pad[port];
    const uint8_t kind = analog ? KIND_ANALOG : KIND_DIGITAL;
    kind_leave(p, kind);
    if (analog) p.analog_device = KIND_ANALOG;
    p.kind = kind;
    p.type_req = -1;
    store_sticks(p, lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int kind) {
    if (!valid_port(port)) return;
    SioPadPort &p = g_pad[port];
    if (kind < 0 || kind > 3) kind = KIND_DIGITAL;
    if (kind == KIND_JOGCON) p.supports_config = 1;
    // Asking for the current kind cancels a waiting request: on a digital pad, a request for 1
    // followed by one for 0 leaves -1.
    p.type_req = kind == p.kind ? -1 : (int8_t)kind;
}

void sio_set_legacy_cfg(int on) {
    s_legacy_cfg = on ? 1 : 0;
    // With the legacy setting response_byte no longer changes in_config, so a pad left in the mode
    // would keep answering with ID 0xF3.
    g_pad[0].in_config = g_pad[1].in_config = 0;
}

uint16_t sio_get_pad_buttons(void) { return g_pad[0].buttons; }
int sio_get_pad_buttons_slot(int port) { return valid_port(port) ? g_pad[port].buttons : -1; }
int sio_get_pad_connected(int port) { return connected(port) ? 1 : 0; }
// Returns the kind, 0 to 3, not a yes or no; a bad port reads as digital.
int sio_get_pad_analog(int port) { return valid_port(port) ? g_pad[port].kind : 0; }
int sio_get_pad_request(int port) { return valid_port(port) ? g_pad[port].type_req : -1; }

void sio_get_pad_sticks(int port, uint8_t out[4]) {
    if (!out) return;
    if (valid_port(port)) memcpy(out, g_pad[port].stick, 4);
    else memset(out, 0x80, 4);
}

void sio_get_pad_negcon(int port, uint8_t out[3]) {
    if (!out) return;
    if (valid_port(port)) memcpy(out, g_pad[port].negcon, 3);
    else memset(out, 0, 3);
}

int sio_get_pad_mode_locked(int port) { return valid_port(port) ? g_pad[port].mode_locked : 0; }

// Returns the large motor's value; an unconnected or invalid port gives 0 for both motors.
int sio_get_pad_rumble(int port, uint8_t *small_motor, uint8_t *large_motor) {
    const bool on = connected(port);
    if (small_motor) *small_motor = on ? g_pad[port].rumble_small : 0;
    if (large_motor) *large_motor = on ? g_pad[port].rumble_large : 0;
    return on ? g_pad[port].rumble_large : 0;
}

int sio_get_pad_jogcon_motor(int port, uint8_t *command, uint8_t *strength) {
    const bool on = connected(port) && g_pad[port].kind == KIND_JOGCON;
    if (command) *command = on ? g_pad[port].jog_motor_command : 0;
    if (strength) *strength = on ? g_pad[port].jog_motor_strength : 0;
    return on ? g_pad[port].jog_motor_strength : 0;
}

// Brings both ports to one fixed state: connected, digital, sticks centred, nothing pressed, no
// request waiting. A transfer in progress is dropped, and the bus is released only if a pad held
// it, so a card keeps its place.
void sio_netplay_canonicalize_session_pads(void) {
    SioPadXfer &x = g_pad_xfer;
    x = SioPadXfer{};
    x.active_logical = 0;
    g_sio.selected_slot = 0;
    if (g_sio.active_device == SIO_DEV_PAD) g_sio.active_device = SIO_DEV_NONE;
    for (int port = 0; port < 2; port++) {
        SioPadPort &p = g_pad[port];
        g_pad_connected |= (uint8_t)(1u << port);
        commit_type(p, KIND_DIGITAL);
        reset_port(p);
    }
}

// Kept for the netplay session's multitap request.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
void sio_set_multitap_analog(int on) { s_multitap_analog_hack = on ? 1 : 0; }
// Kept for the netplay session's pad set-up.
int sio_get_multitap_analog(void) { return s_multitap_analog_hack; }
