// The MDEC snapshot section (version 2; version 1 is read too):
//   0 version, 4 command, 8 expected, 12 last status, 16 units, 20 blocks, 24 result,
//   28 consumed, 32 given, 36 DMA-in words, 40 words read, 44 underruns, 48 output position,
//   52 and 56 reserved, 60 eight flag bytes, 68 luminance table, 132 chrominance table,
//   196 scale table (64 x int16), 324 parameter count, 328 output length, 332 age (int64),
//   340 the parameter halfwords, then the output bytes (including those already read).
// All little-endian. The reader checks everything, allocations included, before it changes state.
#include <cstdlib>
#include <cstring>

#include "mdec.h"
#include "mdec_internal.h"
#include "psx_clock.h"
#include "psx_log.h"

namespace {

constexpr uint32_t kHeader = 340;
constexpr uint32_t kMaxHalfwords = 0x400000, kMaxOutput = 0x800000;
constexpr int64_t kV1NoDecode = 1000;

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

uint32_t *u32_fields(MdecState &m, int i) {
    uint32_t *const f[12] = {&m.command, &m.expected, &m.last_status, &m.units_decoded, &m.blocks_decoded,
                             &m.decode_result, &m.halfwords_consumed, &m.halfwords_given, &m.dma_in_words,
                             &m.words_read, &m.underruns, &m.output_position};
    return f[i];
}
uint8_t *flag_fields(MdecState &m, int i) {
    uint8_t *const f[8] = {&m.bit15, &m.is_signed, &m.depth, &m.current_block,
                           &m.active, &m.reserved_flag, &m.dma_in_enable, &m.dma_out_enable};
    return f[i];
}

int64_t color_age(void) {
    const int64_t stamp = mdec_last_color_decode_cycle;
    if (stamp == MDEC_NO_COLOR_DECODE || (uint64_t)stamp > psx_cycle_count) return -1;
    return (int64_t)(psx_cycle_count - (uint64_t)stamp);
}

// What a section holds once checked, ready to apply.
struct Parsed {
    MdecState state;       // fields of the section; buffers not yet set
    uint32_t count, length;
    int64_t age;
    bool v1;
};

int parse(const uint8_t *in, uint32_t size, Parsed *out, char *err, size_t err_size) {
    if (!in) return psx_fail(err, err_size, "mdec: snapshot: no data");
    if (size < kHeader) return psx_fail(err, err_size, "mdec: snapshot: %u bytes, want at least %u", size, kHeader);
    const uint32_t version = get32(in);
    if (version != 1 && version != 2) return psx_fail(err, err_size, "mdec: snapshot: version %u, want 1 or 2", version);
    MdecState &s = out->state;
    std::memset(&s, 0, sizeof s);
    for (int i = 0; i < 12; i++) *u32_fields(s, i) = get32(in + 4 + 4 * i);
    for (int i = 0; i < 8; i++) *flag_fields(s, i) = in[60 + i];
    std::memcpy(s.quant_y, in + 68, 64);
    std::memcpy(s.quant_c, in + 132, 64);
    for (int i = 0; i < 64; i++) s.scale[i] = (int16_t)(in[196 + 2 * i] | in[197 + 2 * i] << 8);
    out->count = get32(in + 324);
    out->length = get32(in + 328);
    uint64_t age = 0;
    for (int i = 0; i < 8; i++) age |= (uint64_t)in[332 + i] << (8 * i);
    out->age = (int64_t)age;
    out->v1 = version == 1;

    if (out->count > kMaxHalfwords) return psx_fail(err, err_size, "mdec: snapshot: parameter count %u over %u", out->count, kMaxHalfwords);
    if (s.expected > kMaxHalfwords) return psx_fail(err, err_size, "mdec: snapshot: expected count %u over %u", s.expected, kMaxHalfwords);
    if (out->length > kMaxOutput) return psx_fail(err, err_size, "mdec: snapshot: output length %u over %u", out->length, kMaxOutput);
    if (out->length < s.output_position)
        return psx_fail(err, err_size, "mdec: snapshot: output length %u below position %u", out->length, s.output_position);
    if ((uint64_t)size - kHeader < 2ull * out->count + out->length)
        return psx_fail(err, err_size, "mdec: snapshot: %u bytes, want %llu", size,
                        (unsigned long long)(kHeader + 2ull * out->count + out->length));
    if (s.depth > 3) return psx_fail(err, err_size, "mdec: snapshot: depth %u over 3", s.depth);
    if (s.current_block > 7) return psx_fail(err, err_size, "mdec: snapshot: current block %u over 7", s.current_block);
    static const char *const flag_names[8] = {"bit-15", "signed", "", "", "active", "reserved", "DMA-in", "DMA-out"};
    for (int i = 0; i < 8; i++)
        if (i != 2 && i != 3 && *flag_fields(s, i) > 1)
            return psx_fail(err, err_size, "mdec: snapshot: %s flag %u, want 0 or 1", flag_names[i], *flag_fields(s, i));
    // A waiting command has its own parameter count and misses some of it; otherwise none wait.
    if (s.active) {
        const uint32_t want = mdec_command_halfwords(s.command);
        if (!want || s.expected != want)
            return psx_fail(err, err_size, "mdec: snapshot: command 0x%08X wants %u halfwords, section says %u", s.command, want, s.expected);
        if (out->count >= s.expected)
            return psx_fail(err, err_size, "mdec: snapshot: %u of %u parameter halfwords received", out->count, s.expected);
        if (s.halfwords_consumed > out->count)
            return psx_fail(err, err_size, "mdec: snapshot: %u halfwords decoded of %u received", s.halfwords_consumed, out->count);
    } else if (out->count || s.expected) {
        return psx_fail(err, err_size, "mdec: snapshot: %u of %u parameter halfwords with no command waiting", out->count, s.expected);
    }
    if (out->age < -1) return psx_fail(err, err_size, "mdec: snapshot: colour decode age %lld", (long long)out->age);
    return 1;
}

// A buffer of at least need elements, from first by doubling; null when the current one fits.
template <class T>
int fresh_buffer(T *cur, uint32_t cap, uint32_t need, uint32_t first, T **out, uint32_t *out_cap) {
    *out = nullptr;
    *out_cap = cap;
    if (cur && cap >= need) return 1;
    uint64_t n = cur && cap ? cap : first;
    while (n < need) n *= 2;
    *out = (T *)std::malloc((size_t)n * sizeof(T));
    if (!*out) return 0;
    *out_cap = (uint32_t)n;
    return 1;
}

}  // namespace

uint32_t mdec_snapshot_bytes(void) {
    const uint64_t n = kHeader + 2ull * g_mdec.received + g_mdec.output_length;
    return n > 0xFFFFFFFFu ? 0 : (uint32_t)n;
}

int mdec_snapshot_write(void *buffer) {
    const uint32_t size = mdec_snapshot_bytes();
    if (!buffer || !size) return 0;
    MdecState &m = g_mdec;
    uint8_t *out = (uint8_t *)buffer;
    std::memset(out, 0, kHeader);
    put32(out, 2);
    for (int i = 0; i < 12; i++) put32(out + 4 + 4 * i, *u32_fields(m, i));
    for (int i = 0; i < 8; i++) out[60 + i] = *flag_fields(m, i);
    std::memcpy(out + 68, m.quant_y, 64);
    std::memcpy(out + 132, m.quant_c, 64);
    for (int i = 0; i < 64; i++) {
        out[196 + 2 * i] = (uint8_t)m.scale[i];
        out[197 + 2 * i] = (uint8_t)((uint16_t)m.scale[i] >> 8);
    }
    put32(out + 324, m.received);
    put32(out + 328, m.output_length);
    const uint64_t age = (uint64_t)color_age();
    for (int i = 0; i < 8; i++) out[332 + i] = (uint8_t)(age >> (8 * i));
    uint8_t *p = out + kHeader;
    for (uint32_t i = 0; i < m.received; i++, p += 2) {
        p[0] = (uint8_t)m.params[i];
        p[1] = (uint8_t)((uint16_t)m.params[i] >> 8);
    }
    if (m.output_length) std::memcpy(p, m.output, m.output_length);
    return 1;
}

int mdec_snapshot_validate(const void *data, uint32_t size, char *err, size_t err_size) {
    Parsed p;
    return parse((const uint8_t *)data, size, &p, err, err_size);
}

int mdec_snapshot_read(const void *data, uint32_t size, char *err, size_t err_size) {
    Parsed p;
    if (!parse((const uint8_t *)data, size, &p, err, err_size)) return 0;
    MdecState &m = g_mdec;
    const uint32_t need_params = p.count > p.state.expected ? p.count : p.state.expected;
    int16_t *params;
    uint8_t *output;
    uint32_t param_cap, output_cap;
    if (!fresh_buffer(m.params, m.param_capacity, need_params, 256, &params, &param_cap))
        return psx_fail(err, err_size, "mdec: snapshot: cannot hold %u parameter halfwords", need_params);
    if (!fresh_buffer(m.output, m.output_capacity, p.length ? p.length : 1, 4096, &output, &output_cap)) {
        std::free(params);
        return psx_fail(err, err_size, "mdec: snapshot: cannot hold %u output bytes", p.length);
    }
    // Nothing can fail from here on.
    MdecState next = p.state;
    next.params = params ? params : m.params;
    next.param_capacity = params ? param_cap : m.param_capacity;
    next.output = output ? output : m.output;
    next.output_capacity = output ? output_cap : m.output_capacity;
    if (params) std::free(m.params);
    if (output) std::free(m.output);
    next.received = p.count;
    next.output_length = p.length;
    const uint8_t *src = (const uint8_t *)data + kHeader;
    for (uint32_t i = 0; i < p.count; i++, src += 2) next.params[i] = (int16_t)(src[0] | src[1] << 8);
    if (p.length) std::memcpy(next.output, src, p.length);
    m = next;
    if (m.active && m.command >> 29 == 1) mdec_decode_resume();   // the decode goes on from its last unit
    if (p.age == -1 || (p.v1 && p.age == kV1NoDecode) || (uint64_t)p.age > psx_cycle_count)
        mdec_last_color_decode_cycle = MDEC_NO_COLOR_DECODE;
    else
        mdec_last_color_decode_cycle = (int64_t)(psx_cycle_count - (uint64_t)p.age);
    return 1;
}
