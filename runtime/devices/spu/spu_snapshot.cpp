// The SPU's snapshot section: the register file, every voice's decoding and envelope state,
// the global mixing state and, once used, the private voices; flat little-endian records.
// The reader checks every field before it changes anything.
#include <cstring>
#include <vector>

#include "crc32.h"
#include "psx_log.h"
#include "psx_snapshot_sections.h"
#include "spu_internal.h"

namespace {

constexpr size_t kVoiceBytes = 114;
constexpr size_t kBaseBytes = 3312;
constexpr size_t kPrivateBytes = SPU_VOICES * (16 + 1 + kVoiceBytes);
constexpr size_t kPhaseBytes = 4;

struct Out {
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
};

struct In {
    const uint8_t *p;
    uint8_t u8() { return *p++; }
    uint16_t u16() {
        uint16_t v = p[0] | p[1] << 8;
        p += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
        p += 4;
        return v;
    }
    int16_t s16() { return (int16_t)u16(); }
    int32_t s32() { return (int32_t)u32(); }
};

void write_voice(Out &o, const SpuVoice &v, const SpuSweep sw[2]) {
    o.u32((uint32_t)v.on);
    o.u32(v.addr);
    o.u32(v.loop_addr);
    o.u32((uint32_t)v.bank);
    o.u32((uint32_t)v.next_bank);
    for (int i = 0; i < 28; i++) o.u16((uint16_t)v.samples[3 + i]);
    for (int i = 0; i < 3; i++) o.u16((uint16_t)v.samples[i]);
    o.u32((uint32_t)v.index);
    o.u32((uint32_t)v.pitch_counter);
    o.u16((uint16_t)v.hist[0]);
    o.u16((uint16_t)v.hist[1]);
    o.u8(v.flags);
    o.u16((uint16_t)v.env_level);
    o.u32(v.env_counter);
    o.u8(v.env_phase);
    for (int s = 0; s < 2; s++) {
        o.u16((uint16_t)sw[s].level);
        o.u32(sw[s].counter);
    }
}

void read_voice(In &in, SpuVoice *v, SpuSweep sw[2]) {
    v->on = in.s32();
    v->addr = in.u32();
    v->loop_addr = in.u32();
    v->bank = in.s32();
    v->next_bank = in.s32();
    for (int i = 0; i < 28; i++) v->samples[3 + i] = in.s16();
    for (int i = 0; i < 3; i++) v->samples[i] = in.s16();
    v->index = in.s32();
    v->pitch_counter = in.s32();
    v->hist[0] = in.s16();
    v->hist[1] = in.s16();
    v->flags = in.u8();
    v->env_level = in.s16();
    v->env_counter = in.u32();
    v->env_phase = in.u8();
    for (int s = 0; s < 2; s++) {
        sw[s].level = in.s16();
        sw[s].counter = in.u32();
    }
}

// The whole section as decoded; applied only after every field has been checked.
struct Decoded {
    SpuState state;
    bool has_phase;
    uint32_t phase;
};

bool has_private(size_t size) {
    return size == kBaseBytes + kPrivateBytes || size == kBaseBytes + kPrivateBytes + kPhaseBytes;
}

void decode(const uint8_t *buf, size_t size, Decoded *d) {
    SpuState &s = d->state;
    std::memset(&s, 0, sizeof s);
    In in{buf};
    for (int i = 0; i < 256; i++) s.regs[i] = in.u16();
    for (int n = 0; n < SPU_VOICES; n++) read_voice(in, &s.voices[n], s.sweep_voice[n]);
    s.transfer_addr = in.u32();
    s.key_on_count = in.u32();
    s.endx = in.u32();
    s.kon_latch = in.u32();
    s.koff_latch = in.u32();
    s.irq_flag = in.u8();
    s.noise_lfsr = in.u16();
    s.noise_timer = in.s32();
    s.rev_cur = in.u32();
    s.rev_phase = in.u8();
    s.rev_in_hold[0] = in.s32();
    s.rev_in_hold[1] = in.s32();
    s.rev_out[0] = in.s32();
    s.rev_out[1] = in.s32();
    s.capture_pos = in.u32();
    for (int side = 0; side < 2; side++) {
        s.sweep_main[side].level = in.s16();
        s.sweep_main[side].counter = in.u32();
    }
    s.private_enabled = has_private(size);
    if (s.private_enabled) {
        for (int n = 0; n < SPU_VOICES; n++) {
            for (int r = 0; r < 8; r++) s.private_regs[n][r] = in.u16();
            s.private_mode[n] = in.u8();
            read_voice(in, &s.voices[SPU_VOICES + n], s.sweep_voice[SPU_VOICES + n]);
        }
    }
    d->has_phase = size == kBaseBytes + kPhaseBytes || size == kBaseBytes + kPrivateBytes + kPhaseBytes;
    d->phase = d->has_phase ? in.u32() : 0;
}

int check_voice(const SpuVoice &v, int n, char *err, size_t err_size) {
    if (v.bank < 0 || v.bank > 31) return psx_fail(err, err_size, "spu: voice %d bank %d out of range", n, v.bank);
    if (v.next_bank < 0 || v.next_bank > 31)
        return psx_fail(err, err_size, "spu: voice %d next bank %d out of range", n, v.next_bank);
    if (v.index < 0 || v.index > 28)
        return psx_fail(err, err_size, "spu: voice %d sample index %d out of range", n, v.index);
    if (v.env_phase > 3) return psx_fail(err, err_size, "spu: voice %d envelope phase %u out of range", n, v.env_phase);
    if (v.env_level < 0) return psx_fail(err, err_size, "spu: voice %d envelope level %d out of range", n, v.env_level);
    if (v.pitch_counter < 0 || v.pitch_counter > 0xFFFF)
        return psx_fail(err, err_size, "spu: voice %d pitch counter %d out of range", n, v.pitch_counter);
    return 1;
}

int check(const Decoded &d, char *err, size_t err_size) {
    const SpuState &s = d.state;
    const int voices = s.private_enabled ? SPU_ALL_VOICES : SPU_VOICES;
    for (int n = 0; n < voices; n++)
        if (!check_voice(s.voices[n], n, err, err_size)) return 0;
    for (int n = 0; s.private_enabled && n < SPU_VOICES; n++)
        if (s.private_mode[n] > 3)
            return psx_fail(err, err_size, "spu: private voice %d mode %u out of range", n, s.private_mode[n]);
    if (s.transfer_addr > 0x7FFFF)
        return psx_fail(err, err_size, "spu: transfer address 0x%x out of range", s.transfer_addr);
    if (s.capture_pos > 0x3FE || (s.capture_pos & 1))
        return psx_fail(err, err_size, "spu: capture position 0x%x out of range", s.capture_pos);
    // Bounds the mixing sums can reach, so that no later sum overflows.
    if (s.noise_timer < -0x40000 || s.noise_timer > 0x40000)
        return psx_fail(err, err_size, "spu: noise timer %d out of range", s.noise_timer);
    for (int side = 0; side < 2; side++) {
        if (s.rev_in_hold[side] < -0x1000000 || s.rev_in_hold[side] > 0x1000000)
            return psx_fail(err, err_size, "spu: held reverb input %d out of range", s.rev_in_hold[side]);
        if (s.rev_out[side] < -0x8000 || s.rev_out[side] > 0x8000)
            return psx_fail(err, err_size, "spu: reverb output %d out of range", s.rev_out[side]);
    }
    const uint32_t base8 = (uint32_t)s.regs[SPU_R_REV_BASE] * 8;
    if (s.rev_cur < base8 || s.rev_cur >= SPU_RAM_BYTES || (s.rev_cur & 1))
        return psx_fail(err, err_size, "spu: reverb position 0x%x outside the work area from 0x%x", s.rev_cur, base8);
    return 1;
}

std::vector<uint8_t> s_digest_buf;

}  // namespace

size_t spu_snapshot_bytes(void) { return (g_spu.private_enabled ? kBaseBytes + kPrivateBytes : kBaseBytes) + kPhaseBytes; }

int spu_snapshot_len_ok(size_t size) {
    return size == kBaseBytes || size == kBaseBytes + kPhaseBytes || has_private(size);
}

int spu_snapshot_write(uint8_t *buffer) {
    if (!buffer) return 0;
    spu_catch_up();
    const SpuState &s = g_spu;
    Out o{buffer};
    for (int i = 0; i < 256; i++) o.u16(s.regs[i]);
    for (int n = 0; n < SPU_VOICES; n++) write_voice(o, s.voices[n], s.sweep_voice[n]);
    o.u32(s.transfer_addr);
    o.u32(s.key_on_count);
    o.u32(s.endx);
    o.u32(s.kon_latch);
    o.u32(s.koff_latch);
    o.u8(s.irq_flag);
    o.u16(s.noise_lfsr);
    o.u32((uint32_t)s.noise_timer);
    o.u32(s.rev_cur);
    o.u8(s.rev_phase);
    o.u32((uint32_t)s.rev_in_hold[0]);
    o.u32((uint32_t)s.rev_in_hold[1]);
    o.u32((uint32_t)s.rev_out[0]);
    o.u32((uint32_t)s.rev_out[1]);
    o.u32(s.capture_pos);
    for (int side = 0; side < 2; side++) {
        o.u16((uint16_t)s.sweep_main[side].level);
        o.u32(s.sweep_main[side].counter);
    }
    if (s.private_enabled) {
        for (int n = 0; n < SPU_VOICES; n++) {
            for (int r = 0; r < 8; r++) o.u16(s.private_regs[n][r]);
            o.u8(s.private_mode[n]);
            write_voice(o, s.voices[SPU_VOICES + n], s.sweep_voice[SPU_VOICES + n]);
        }
    }
    o.u32((uint32_t)spu_clock_phase());
    return 1;
}

int spu_snapshot_validate(const uint8_t *buffer, size_t size, char *err, size_t err_size) {
    if (!buffer) return psx_fail(err, err_size, "spu: no snapshot section");
    if (!spu_snapshot_len_ok(size))
        return psx_fail(err, err_size, "spu: snapshot section is %zu bytes, want 3312, 3316, 6456 or 6460", size);
    static Decoded d;
    decode(buffer, size, &d);
    return check(d, err, err_size);
}

int spu_device_snapshot_read(const uint8_t *buffer, size_t size, char *err, size_t err_size) {
    if (!spu_snapshot_validate(buffer, size, err, err_size)) return 0;
    static Decoded d;
    decode(buffer, size, &d);
    g_spu = d.state;
    spu_output_flush();
    spu_clock_anchor(d.phase);
    return 1;
}

int spu_snapshot_read(const uint8_t *buffer, size_t size) { return spu_device_snapshot_read(buffer, size, nullptr, 0); }

size_t spu_device_snapshot_size(void) { return spu_snapshot_bytes(); }

int spu_device_snapshot_write(uint8_t *out, size_t size) {
    if (size != spu_snapshot_bytes()) return 0;
    return spu_snapshot_write(out);
}

void spu_snapshot_part_digests(uint32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    const size_t n = spu_snapshot_bytes();
    if (s_digest_buf.size() < n) {
        try {
            s_digest_buf.resize(n);
        } catch (...) {
            return;
        }
    }
    spu_snapshot_write(s_digest_buf.data());
    out[0] = crc32_compute(s_digest_buf.data(), 512);
    out[1] = crc32_compute(s_digest_buf.data() + 512, 3248 - 512);
    out[2] = crc32_compute(s_digest_buf.data() + 3248, n - 3248);
}

namespace {

size_t ram_size(void) { return spu_get_ram_bytes(); }
const uint8_t *ram_view(void) { return spu_get_ram_ptr(); }
int ram_write(uint8_t *out, size_t size) {
    if (size != spu_get_ram_bytes() || (size && !spu_get_ram_ptr())) return 0;
    if (size) std::memcpy(out, spu_get_ram_ptr(), size);
    return 1;
}
int ram_read(const uint8_t *in, size_t size, char *, size_t) {
    if (size) std::memcpy(spu_get_ram_ptr(), in, size);
    return 1;
}

// A frame count, then that many stereo frames; the ring's reader judges the contents.
size_t cd_size(void) { return spu_cd_snapshot_bytes(); }
int cd_write(uint8_t *out, size_t size) {
    if (size != spu_cd_snapshot_bytes()) return 0;
    spu_cd_snapshot_write(out);
    return 1;
}
int cd_validate(const uint8_t *in, size_t size, char *, size_t) {
    if (size < 4 || size % 4 || size > 0xFFFFFFFFu) return 0;
    const uint32_t frames = in[0] | in[1] << 8 | in[2] << 16 | (uint32_t)in[3] << 24;
    return (uint64_t)frames * 4 + 4 == size;
}
int cd_read(const uint8_t *in, size_t size, char *, size_t) { return spu_cd_snapshot_read(in, (uint32_t)size); }

}  // namespace

const PsxSnapshotSection g_spu_snapshot_sections[PSX_SPU_SNAPSHOT_SECTIONS] = {
    {.id = BS_SPU_RAM, .flags = PSX_SECTION_REQUIRED,
     .hooks = {.size = ram_size, .write = ram_write, .read = ram_read, .view = ram_view, .max_size = ram_size}},
    {.id = BS_CD_AUDIO, .flags = 0, .hooks = {.size = cd_size, .write = cd_write, .validate = cd_validate, .read = cd_read}},
};
