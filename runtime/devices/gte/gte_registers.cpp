// GTE register file: read and write rules, canonical form, working-copy pack and unpack.
#include <bit>

#include "gte.h"
#include "gte_hooks.h"

using PSXZorvek::GTE::GTEState;

namespace {

enum : uint32_t {
    D_VZ0 = 1, D_VZ1 = 3, D_VZ2 = 5, D_OTZ = 7, D_IR0 = 8, D_IR1 = 9, D_IR3 = 11,
    D_SXY0 = 12, D_SXY1 = 13, D_SXY2 = 14, D_SXYP = 15, D_SZ0 = 16, D_SZ3 = 19,
    D_IRGB = 28, D_ORGB = 29, D_LZCS = 30, D_LZCR = 31,
    C_FLAG = 31,
};

inline uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(v))); }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFF; }

inline bool data_is_signed(uint32_t n) {
    return n == D_VZ0 || n == D_VZ1 || n == D_VZ2 || (n >= D_IR0 && n <= D_IR3);
}
inline bool data_is_unsigned(uint32_t n) { return n == D_OTZ || (n >= D_SZ0 && n <= D_SZ3); }
inline bool ctrl_is_signed(uint32_t n) {
    return n == 4 || n == 12 || n == 20 || n == 26 || n == 27 || n == 29 || n == 30;
}

// Leading bits equal to bit 31; 32 for 0 and 0xFFFFFFFF.
inline uint32_t lzc_count(uint32_t lzcs) {
    uint32_t x = lzcs ^ uint32_t(int32_t(lzcs) >> 31);
    return uint32_t(std::countl_zero(x));
}


inline uint32_t flag_write_value(uint32_t v) {
    uint32_t f = v & 0x7FFFF000u;
    return (f & GTE_FLAG_ERROR_MASK) ? f | GTE_FLAG_ERROR : f;
}

inline int32_t pack_pair(int16_t lo, int16_t hi) {
    return int32_t(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16));
}

// The signed control words (4, 12, 20, 26, 27, 29, 30) in canonical form.
inline void canonicalize_ctrl(uint32_t *c) {
    c[4] = sext16(c[4]);
    c[12] = sext16(c[12]);
    c[20] = sext16(c[20]);
    c[26] = sext16(c[26]);
    c[27] = sext16(c[27]);
    c[29] = sext16(c[29]);
    c[30] = sext16(c[30]);
}

// Every move runs it, so it is written out word by word.
void gte_cpu_canonicalize_backing(CPUState *cpu) {
    uint32_t *d = cpu->gte_data;
    d[D_OTZ] = zext16(d[D_OTZ]);
    d[D_SZ0] = zext16(d[D_SZ0]);
    d[D_SZ0 + 1] = zext16(d[D_SZ0 + 1]);
    d[D_SZ0 + 2] = zext16(d[D_SZ0 + 2]);
    d[D_SZ3] = zext16(d[D_SZ3]);
    d[D_VZ0] = sext16(d[D_VZ0]);
    d[D_VZ1] = sext16(d[D_VZ1]);
    d[D_VZ2] = sext16(d[D_VZ2]);
    d[D_IR0] = sext16(d[D_IR0]);
    d[D_IR1] = sext16(d[D_IR1]);
    d[D_IR1 + 1] = sext16(d[D_IR1 + 1]);
    d[D_IR3] = sext16(d[D_IR3]);
    d[D_SXYP] = d[D_SXY2];
    d[D_IRGB] = d[D_ORGB] = gte_irgb_of_words(d);
    d[D_LZCR] = lzc_count(d[D_LZCS]);
    canonicalize_ctrl(cpu->gte_ctrl);
    g_gte_words_raw = 0;
}

void unpack_matrix(const uint32_t *c, int16_t m[9]) {
    for (int k = 0; k < 4; ++k) {
        m[2 * k] = int16_t(c[k]);
        m[2 * k + 1] = int16_t(c[k] >> 16);
    }
    m[8] = int16_t(c[4]);
}

void pack_matrix(const int16_t m[9], uint32_t *c) {
    for (int k = 0; k < 4; ++k) c[k] = uint32_t(pack_pair(m[2 * k], m[2 * k + 1]));
    c[4] = uint32_t(int32_t(m[8]));
}

}  // namespace

uint32_t gte_read_data(const CPUState *cpu, uint32_t n) {
    n &= 0xFF;
    if (n >= 32) return 0;
    const uint32_t *d = cpu->gte_data;
    if (data_is_signed(n)) return sext16(d[n]);
    if (data_is_unsigned(n)) return zext16(d[n]);
    switch (n) {
    case D_SXYP: return d[D_SXY2];
    case D_IRGB:
    case D_ORGB: return gte_irgb_of_words(d);
    case D_LZCR: return lzc_count(d[D_LZCS]);
    default: return d[n];
    }
}

uint32_t gte_read_ctrl(const CPUState *cpu, uint32_t n) {
    n &= 0xFF;
    if (n >= 32) return 0;
    return ctrl_is_signed(n) ? sext16(cpu->gte_ctrl[n]) : cpu->gte_ctrl[n];
}

namespace {
// The register-file side of a data register write, in canonical form.
void store_data(uint32_t *d, uint32_t n, uint32_t value) {
    if (data_is_signed(n)) {
        d[n] = sext16(value);
        if (n >= D_IR1) d[D_IRGB] = d[D_ORGB] = gte_irgb_of_words(d);
        return;
    }
    if (data_is_unsigned(n)) {
        d[n] = zext16(value);
        return;
    }
    switch (n) {
    case D_SXY2:
        d[D_SXY2] = d[D_SXYP] = value;
        return;
    case D_SXYP:
        d[D_SXY0] = d[D_SXY1];
        d[D_SXY1] = d[D_SXY2];
        d[D_SXY2] = d[D_SXYP] = value;
        return;
    case D_IRGB:
        d[D_IR1] = (value & 0x1F) << 7;
        d[D_IR1 + 1] = ((value >> 5) & 0x1F) << 7;
        d[D_IR3] = ((value >> 10) & 0x1F) << 7;
        d[D_IRGB] = d[D_ORGB] = value & 0x7FFF;
        return;
    case D_ORGB:
        d[D_IRGB] = d[D_ORGB] = gte_irgb_of_words(d);
        return;
    case D_LZCS:
        d[D_LZCS] = value;
        d[D_LZCR] = lzc_count(value);
        return;
    case D_LZCR:
        d[D_LZCR] = lzc_count(d[D_LZCS]);
        return;
    default:
        d[n] = value;
        return;
    }
}
}  // namespace

void gte_write_data_canonical(CPUState *cpu, uint32_t n, uint32_t value) {
    n &= 0xFF;
    if (n >= 32) return;
    gte_nclip_clear_zero_safe();
    store_data(cpu->gte_data, n, value);
    pgxp_gte_reg_written(n, value);   // every data register: its shadow no longer holds
}

void gte_write_data(CPUState *cpu, uint32_t n, uint32_t value) {
    if ((n & 0xFF) < 32) gte_cpu_canonicalize_backing(cpu);   // repairs words translated code stored raw
    gte_write_data_canonical(cpu, n, value);
}

void gte_write_ctrl(CPUState *cpu, uint32_t n, uint32_t value) {
    n &= 0xFF;
    if (n >= 32) return;
    gte_nclip_clear_zero_safe();
    gte_cpu_canonicalize_backing(cpu);
    if (n == C_FLAG) cpu->gte_ctrl[n] = flag_write_value(value);
    else cpu->gte_ctrl[n] = ctrl_is_signed(n) ? sext16(value) : value;
}

void gte_repair_words(CPUState *cpu) { gte_cpu_canonicalize_backing(cpu); }

void gte_canonicalize_cpu_state(CPUState *cpu) {
    gte_cpu_canonicalize_backing(cpu);
    gte_precision_timeline_invalidate();
}

void gte_mtc2(GTEState *g, uint8_t n, uint32_t value) {
    switch (n) {
    case 0: case 2: case 4:
        g->v[n / 2][0] = int16_t(value);
        g->v[n / 2][1] = int16_t(value >> 16);
        break;
    case 1: case 3: case 5: g->v[n / 2][2] = int16_t(value); break;
    case 6: g->rgbc = value; break;
    case 7: g->otz = uint16_t(value); break;
    case 8: case 9: case 10: case 11: g->ir[n - 8] = int16_t(value); break;
    case 12: case 13: g->sxy[n - 12] = value; break;
    case 14: g->sxy[2] = g->sxy[3] = value; break;
    case 15:
        g->sxy[0] = g->sxy[1];
        g->sxy[1] = g->sxy[2];
        g->sxy[2] = g->sxy[3] = value;
        break;
    case 16: case 17: case 18: case 19: g->sz[n - 16] = uint16_t(value); break;
    case 20: case 21: case 22: g->rgb[n - 20] = value; break;
    case 23: g->res1 = value; break;
    case 24: case 25: case 26: case 27: g->mac[n - 24] = int32_t(value); break;
    case 28:
        g->ir[1] = int16_t((value & 0x1F) << 7);
        g->ir[2] = int16_t(((value >> 5) & 0x1F) << 7);
        g->ir[3] = int16_t(((value >> 10) & 0x1F) << 7);
        break;
    case 30: g->lzcs = value; g->lzcr = lzc_count(value); break;
    default: break;   // 29, 31 and out of range: ignored
    }
}

uint32_t gte_mfc2(const GTEState *g, uint8_t n) {
    switch (n) {
    case 0: case 2: case 4: return uint32_t(pack_pair(g->v[n / 2][0], g->v[n / 2][1]));
    case 1: case 3: case 5: return uint32_t(int32_t(g->v[n / 2][2]));
    case 6: return g->rgbc;
    case 7: return g->otz;
    case 8: case 9: case 10: case 11: return uint32_t(int32_t(g->ir[n - 8]));
    case 12: case 13: case 14: return g->sxy[n - 12];
    case 15: return g->sxy[2];
    case 16: case 17: case 18: case 19: return g->sz[n - 16];
    case 20: case 21: case 22: return g->rgb[n - 20];
    case 23: return g->res1;
    case 24: case 25: case 26: case 27: return uint32_t(g->mac[n - 24]);
    case 28: case 29: return gte_irgb_pack(g->ir[1], g->ir[2], g->ir[3]);
    case 30: return g->lzcs;
    case 31: return g->lzcr;
    default: return 0;
    }
}

void gte_ctc2(GTEState *g, uint8_t n, uint32_t value) {
    auto set_pair = [&](int16_t *m, uint32_t k) {
        m[2 * k] = int16_t(value);
        m[2 * k + 1] = int16_t(value >> 16);
    };
    switch (n) {
    case 0: case 1: case 2: case 3: set_pair(g->rt, n); break;
    case 4: g->rt[8] = int16_t(value); break;
    case 5: case 6: case 7: g->tr[n - 5] = int32_t(value); break;
    case 8: case 9: case 10: case 11: set_pair(g->l, n - 8); break;
    case 12: g->l[8] = int16_t(value); break;
    case 13: case 14: case 15: g->bk[n - 13] = int32_t(value); break;
    case 16: case 17: case 18: case 19: set_pair(g->lc, n - 16); break;
    case 20: g->lc[8] = int16_t(value); break;
    case 21: case 22: case 23: g->fc[n - 21] = int32_t(value); break;
    case 24: g->ofx = int32_t(value); break;
    case 25: g->ofy = int32_t(value); break;
    case 26: g->h = uint16_t(value); break;
    case 27: g->dqa = int16_t(value); break;
    case 28: g->dqb = int32_t(value); break;
    case 29: g->zsf3 = int16_t(value); break;
    case 30: g->zsf4 = int16_t(value); break;
    case 31: g->flag = flag_write_value(value); break;
    default: break;
    }
}

uint32_t gte_cfc2(const GTEState *g, uint8_t n) {
    auto pair = [](const int16_t *m, uint32_t k) { return uint32_t(pack_pair(m[2 * k], m[2 * k + 1])); };
    switch (n) {
    case 0: case 1: case 2: case 3: return pair(g->rt, n);
    case 4: return uint32_t(int32_t(g->rt[8]));
    case 5: case 6: case 7: return uint32_t(g->tr[n - 5]);
    case 8: case 9: case 10: case 11: return pair(g->l, n - 8);
    case 12: return uint32_t(int32_t(g->l[8]));
    case 13: case 14: case 15: return uint32_t(g->bk[n - 13]);
    case 16: case 17: case 18: case 19: return pair(g->lc, n - 16);
    case 20: return uint32_t(int32_t(g->lc[8]));
    case 21: case 22: case 23: return uint32_t(g->fc[n - 21]);
    case 24: return uint32_t(g->ofx);
    case 25: return uint32_t(g->ofy);
    case 26: return sext16(g->h);
    case 27: return uint32_t(int32_t(g->dqa));
    case 28: return uint32_t(g->dqb);
    case 29: return uint32_t(int32_t(g->zsf3));
    case 30: return uint32_t(int32_t(g->zsf4));
    case 31: return g->flag;
    default: return 0;
    }
}

void gte_unpack(const CPUState *cpu, GTEState *g) {
    const uint32_t *d = cpu->gte_data;
    const uint32_t *c = cpu->gte_ctrl;
    for (int k = 0; k < 3; ++k) {
        g->v[k][0] = int16_t(d[2 * k]);
        g->v[k][1] = int16_t(d[2 * k] >> 16);
        g->v[k][2] = int16_t(d[2 * k + 1]);
    }
    g->sxy[0] = d[D_SXY0];
    g->sxy[1] = d[D_SXY1];
    g->sxy[2] = g->sxy[3] = d[D_SXY2];
    for (int k = 0; k < 4; ++k) g->sz[k] = uint16_t(d[D_SZ0 + k]);
    g->rgbc = d[6];
    for (int k = 0; k < 3; ++k) g->rgb[k] = d[20 + k];
    g->res1 = d[23];
    unpack_matrix(c + 0, g->rt);
    unpack_matrix(c + 8, g->l);
    unpack_matrix(c + 16, g->lc);
    for (int k = 0; k < 3; ++k) {
        g->tr[k] = int32_t(c[5 + k]);
        g->bk[k] = int32_t(c[13 + k]);
        g->fc[k] = int32_t(c[21 + k]);
    }
    g->ofx = int32_t(c[24]);
    g->ofy = int32_t(c[25]);
    g->h = uint16_t(c[26]);
    g->dqa = int16_t(c[27]);
    g->dqb = int32_t(c[28]);
    g->zsf3 = int16_t(c[29]);
    g->zsf4 = int16_t(c[30]);
    for (int k = 0; k < 4; ++k) {
        g->ir[k] = int16_t(d[D_IR0 + k]);
        g->mac[k] = int32_t(d[24 + k]);
    }
    g->otz = uint16_t(d[D_OTZ]);
    g->lzcs = d[D_LZCS];
    g->lzcr = lzc_count(g->lzcs);
    g->flag = 0;
}

namespace {
void pack_data(const GTEState *g, uint32_t *d) {
    for (int k = 0; k < 3; ++k) {
        d[2 * k] = uint32_t(pack_pair(g->v[k][0], g->v[k][1]));
        d[2 * k + 1] = uint32_t(int32_t(g->v[k][2]));
    }
    d[6] = g->rgbc;
    d[D_OTZ] = g->otz;
    for (int k = 0; k < 4; ++k) {
        d[D_IR0 + k] = uint32_t(int32_t(g->ir[k]));
        d[24 + k] = uint32_t(g->mac[k]);
        d[D_SZ0 + k] = g->sz[k];
    }
    d[D_SXY0] = g->sxy[0];
    d[D_SXY1] = g->sxy[1];
    d[D_SXY2] = d[D_SXYP] = g->sxy[2];
    for (int k = 0; k < 3; ++k) d[20 + k] = g->rgb[k];
    d[23] = g->res1;
    d[D_IRGB] = d[D_ORGB] = gte_irgb_pack(g->ir[1], g->ir[2], g->ir[3]);
    d[D_LZCS] = g->lzcs;
    d[D_LZCR] = lzc_count(g->lzcs);
}
}  // namespace

void gte_pack(const GTEState *g, CPUState *cpu) {
    pack_data(g, cpu->gte_data);
    uint32_t *c = cpu->gte_ctrl;
    pack_matrix(g->rt, c + 0);
    pack_matrix(g->l, c + 8);
    pack_matrix(g->lc, c + 16);
    for (int k = 0; k < 3; ++k) {
        c[5 + k] = uint32_t(g->tr[k]);
        c[13 + k] = uint32_t(g->bk[k]);
        c[21 + k] = uint32_t(g->fc[k]);
    }
    c[24] = uint32_t(g->ofx);
    c[25] = uint32_t(g->ofy);
    c[26] = sext16(g->h);
    c[27] = uint32_t(int32_t(g->dqa));
    c[28] = uint32_t(g->dqb);
    c[29] = uint32_t(int32_t(g->zsf3));
    c[30] = uint32_t(int32_t(g->zsf4));
    c[C_FLAG] = g->flag;
}

// No command changes a control register but FLAG, and unpacking then packing any other gives
// its canonical form: the matrices' pairs and the 32-bit words as they are, the signed halves
// sign-extended.
void gte_pack_results(const GTEState *g, CPUState *cpu) {
    pack_data(g, cpu->gte_data);
    canonicalize_ctrl(cpu->gte_ctrl);
    cpu->gte_ctrl[C_FLAG] = g->flag;
}

void gte_unpack_screen(const CPUState *cpu, GTEState *g) {
    const uint32_t *d = cpu->gte_data;
    g->sxy[0] = d[D_SXY0];
    g->sxy[1] = d[D_SXY1];
    g->sxy[2] = g->sxy[3] = d[D_SXY2];
    for (int k = 0; k < 4; ++k) g->sz[k] = uint16_t(d[D_SZ0 + k]);
    g->zsf3 = int16_t(cpu->gte_ctrl[29]);
    g->zsf4 = int16_t(cpu->gte_ctrl[30]);
    g->h = uint16_t(cpu->gte_ctrl[26]);   // exact NCLIP's wide test reads it
    g->mac[0] = int32_t(d[24]);
    g->otz = uint16_t(d[D_OTZ]);
    g->flag = 0;
}

// Unpacking and packing the whole file would leave every other word in canonical form.
void gte_pack_screen_results(const GTEState *g, CPUState *cpu) {
    gte_cpu_canonicalize_backing(cpu);
    cpu->gte_data[24] = uint32_t(g->mac[0]);
    cpu->gte_data[D_OTZ] = g->otz;
    cpu->gte_ctrl[C_FLAG] = g->flag;
}
