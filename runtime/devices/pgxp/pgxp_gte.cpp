// PGXP's side of the GTE: precise screen positions pushed into the SXY shadows, the precise
// projection, register-write upkeep, double-precision MVMVA, precise NCLIP and SXY stores.
#include <cmath>
#include <cstring>

#include "gte_hooks.h"
#include "pgxp_gte.h"
#include "pgxp_internal.h"

namespace {
PGXPValue *sxy(uint32_t i) { return &s_pgxp.gte_data[12 + i]; }
void mirror(void) { s_pgxp.gte_data[15] = s_pgxp.gte_data[14]; }
inline int32_t sext16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

void reset_results(const PGXPMvmva *rec) {
    for (int k = 0; k < 3; k++) {
        s_pgxp.gte_data[25 + k] = pgxp_empty(uint32_t(rec->mac[k]));
        s_pgxp.gte_data[9 + k] = pgxp_empty(rec->ir[k]);
        s_pgxp.gte_data_s[9 + k].generation = 0;
        s_pgxp.gte_data_s[25 + k].generation = 0;
    }
}

// A 16-bit half of a register shadow that matches the integer element, in pixels.
bool precise_half(const PGXPValue &s, bool high, int32_t element, double *out) {
    if (!pgxp_current(s) || !(s.flags & (high ? PGXP_FLAG_Y : PGXP_FLAG_X))) return false;
    if (sext16(high ? s.value >> 16 : s.value) != element) return false;
    const int32_t p = high ? s.y : s.x;
    const int64_t d = int64_t(p) - int64_t(element) * 65536;
    const bool loose = (s.flags & (high ? PGXP_FLAG_Y_LOOSE : PGXP_FLAG_X_LOOSE)) != 0;
    if (loose ? !(d > -65536 && d < 131072) : (p >> 16) != element) return false;
    *out = p / 65536.0;
    return true;
}

int64_t floor_clamp(double v) {
    if (v < -268435456.0) return -0x10000000;
    return int64_t(std::floor(std::fmin(v, 268435455.0)));
}

bool nclip_vertex_ok(const PGXPValue &s, uint32_t word) {
    if (!pgxp_current(s) || (s.flags & (PGXP_FLAG_X | PGXP_FLAG_Y)) != (PGXP_FLAG_X | PGXP_FLAG_Y) || s.value != word)
        return false;
    const float tol = s_pgxp.tolerance;
    for (int half = 0; half < 2; half++) {
        const uint32_t h = half ? word >> 16 : word & 0xFFFFu;
        const int32_t n = sext16(h), p = half ? s.y : s.x;
        const bool loose = (s.flags & (half ? PGXP_FLAG_Y_LOOSE : PGXP_FLAG_X_LOOSE)) != 0;
        if (!(s_pgxp.preserve_projection && (s.flags & PGXP_FLAG_UNCLAMPED)) && !pgxp_window_ok(p, n, n, uint16_t(h), loose))
            return false;
        if (!(tol < 0) && !std::isnan(tol)) {
            const float e = float(int64_t(p) - int64_t(n) * 65536) / 65536.0f;
            if (!pgxp_tolerance_ok(e, loose, tol)) return false;
        }
    }
    return true;
}
}  // namespace

void pgxp_gte_push_sxy(int32_t x, int32_t y, int32_t z, uint32_t word) {
    if (!g_pgxp_active) return;
    *sxy(0) = *sxy(1);
    *sxy(1) = *sxy(2);
    PGXPValue &v = *sxy(2);
    v.x = x;
    v.y = y;
    v.z = uint16_t(z);
    v.flags = PGXP_FLAG_X | PGXP_FLAG_Y | (uint16_t(z) ? PGXP_FLAG_Z : 0);
    v.value = word;
    v.generation = s_pgxp.generation;
    mirror();
    s_pgxp.stats.produced++;
}

void pgxp_gte_mark_unclamped(uint32_t depth_bits) {
    if (!g_pgxp_active) return;
    PGXPValue &v = *sxy(2);
    v.flags |= PGXP_FLAG_UNCLAMPED;
    std::memcpy(&v.projection[2], &depth_bits, 4);
    mirror();
}

void pgxp_gte_set_projection(const void *projection) {
    if (!g_pgxp_active || !s_pgxp.projection_tracking || !projection) return;
    PGXPValue &v = *sxy(2);
    std::memcpy(v.projection, projection, sizeof v.projection);
    v.flags |= PGXP_FLAG_PROJ;
    mirror();
}

int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int32_t shift, int32_t ir1, int32_t ir2, int32_t sz,
                         uint32_t h, int32_t ofx, int32_t ofy, int64_t num, int64_t den, int32_t *out_x, int32_t *out_y) {
    if (shift != 12 || den <= 0 || (mac3 >> 12) <= 0) return 0;
    const int64_t lim = int64_t(1) << 43;
    int kind;
    int64_t szp;
    if (ir1 == (mac1 >> 12) && ir2 == (mac2 >> 12) && (mac3 >> 12) <= 0xFFFF) {
        kind = 1;
        szp = mac3 >> 12;
    } else {
        if (!s_pgxp.preserve_projection) return 0;
        if (mac1 < -lim || mac1 >= lim || mac2 < -lim || mac2 >= lim || mac3 < -lim || mac3 >= lim) return 0;
        auto clamp = [](int64_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; };
        if (ir1 != clamp(mac1 >> 12) || ir2 != clamp(mac2 >> 12)) return 0;
        kind = 2;
        szp = (mac3 >> 12) < 0xFFFF ? (mac3 >> 12) : 0xFFFF;
    }
    if (sz != szp || !(int64_t(h) < 2 * (mac3 >> 12))) return 0;
    const double k = double(h) * 65536.0 / double(mac3);
    const double x = double(mac1) * k * double(num) / double(den) + ofx;
    const double y = double(mac2) * k + ofy;
    *out_x = int32_t(floor_clamp(x));
    *out_y = int32_t(floor_clamp(y));
    return kind;
}

int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t word) {
    const int32_t sx = sext16(word), sy = sext16(word >> 16);
    bool ok;
    if (!s_pgxp.preserve_projection) {
        ok = (x >> 16) == sx && (y >> 16) == sy;
    } else {
        auto pass = [](int32_t p, int32_t n) {
            if (n < -1023 || n > 1022) return (p >> 16) == n;
            const int64_t d = int64_t(p) - int64_t(n) * 65536;
            return d >= -0x3FFFF && d <= 0x4FFFF;
        };
        ok = pass(x, sx) && pass(y, sy);
    }
    if (ok) s_pgxp.stats.ppp_produced++;
    else s_pgxp.stats.ppp_window_fallback++;
    return ok;
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (reg > 31 || !g_pgxp_active) return;
    if (reg == 15) {
        *sxy(0) = *sxy(1);
        *sxy(1) = *sxy(2);
        *sxy(2) = pgxp_empty(value);
        mirror();
        return;
    }
    s_pgxp.gte_data[reg] = pgxp_empty(value);
    if (reg == 14) mirror();
}

void pgxp_gte_op_end(uint32_t opcode) {
    if (!g_pgxp_active) return;
    s_pgxp.gte_data_s[24].generation = 0;
    if (opcode == 0x06 || opcode == 0x12 || opcode == 0x2D || opcode == 0x2E) return;
    for (int r = 8; r <= 11; r++) s_pgxp.gte_data_s[r].generation = 0;
    for (int r = 25; r <= 27; r++) s_pgxp.gte_data_s[r].generation = 0;
}

void pgxp_gte_mvmva(const PGXPMvmva *rec) {
    if (!g_pgxp_active || !rec) return;
    if (!s_pgxp.cpu_mode || rec->matrix == 3 || rec->translation == 2) {
        reset_results(rec);
        return;
    }
    static const uint32_t kBase[3] = {0, 8, 16};
    bool any = false;
    double m[9], v[3], t[3];
    for (int i = 0; i < 9; i++) {
        const PGXPValue &c = s_pgxp.gte_ctrl[kBase[rec->matrix] + i / 2];
        const bool ok = precise_half(c, i & 1, rec->m[i], &m[i]);
        if (!ok) m[i] = rec->m[i];
        any |= ok;
    }
    for (int k = 0; k < 3; k++) {
        v[k] = rec->v[k];
        if (rec->vector == 3) {
            const PgxpScalar &s = s_pgxp.gte_data_s[9 + k];
            const PGXPValue &p = s_pgxp.gte_data[9 + k];
            const uint32_t w = uint32_t(int32_t(rec->v[k]));
            if (pgxp_scalar_current(s) && s.word == w) v[k] = s.value, any = true;
            else if (pgxp_current(p) && p.value == w && (p.flags & 3) == 3 && p.y == (rec->v[k] < 0 ? -65536 : 0))
                v[k] = p.x / 65536.0, any = true;
        } else {
            const uint32_t r = 2 * rec->vector + (k == 2);
            const bool ok = precise_half(s_pgxp.gte_data[r], k == 1, rec->v[k], &v[k]);
            if (!ok) v[k] = rec->v[k];
            any |= ok;
        }
    }
    for (int k = 0; k < 3; k++) {
        t[k] = double(rec->t[k]);
        if (rec->translation > 1) continue;
        const uint32_t reg = (rec->translation == 0 ? 5 : 13) + k;
        const int64_t r = rec->t[k] >> 12;
        const PgxpScalar &s = s_pgxp.gte_ctrl_s[reg];
        const PGXPValue &p = s_pgxp.gte_ctrl[reg];
        if (pgxp_scalar_current(s) && s.word == uint32_t(r)) {
            t[k] = s.value * 4096.0;
            any = true;
        } else if (pgxp_current(p) && p.value == uint32_t(r) && (p.flags & 3) == 3 && r >= -0x8000 && r <= 0xFFFF &&
                   p.y == int32_t(uint32_t(r) & 0xFFFF0000u)) {
            t[k] = (p.x / 65536.0 + ((r >= 0x8000 && r <= 0xFFFF) ? 65536.0 : 0.0)) * 4096.0;
            any = true;
        }
    }
    reset_results(rec);
    if (!any) return;
    static const uint32_t kOverflow[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
    static const uint32_t kIrSat[3] = {1u << 24, 1u << 23, 1u << 22};
    for (int k = 0; k < 3; k++) {
        if (rec->flag & kOverflow[k]) continue;
        int64_t sum = rec->t[k];
        for (int j = 0; j < 3; j++) sum += int64_t(rec->m[3 * k + j]) * rec->v[j];
        if (int64_t(rec->mac[k]) != (sum >> rec->shift)) continue;
        double P = t[k];
        for (int j = 0; j < 3; j++) P += m[3 * k + j] * v[j];
        if (rec->shift) P /= 4096.0;
        s_pgxp.gte_data_s[25 + k] = PgxpScalar{P, uint32_t(rec->mac[k]), s_pgxp.generation};
        if (!(rec->flag & kIrSat[k]) && int32_t(rec->ir[k]) == rec->mac[k])
            s_pgxp.gte_data_s[9 + k] = PgxpScalar{P, rec->ir[k], s_pgxp.generation};
    }
}

int pgxp_gte_nclip_precise(const uint32_t words[3], int64_t *out) {
    if (!g_pgxp_active) return 0;
    for (int i = 0; i < 3; i++)
        if (!nclip_vertex_ok(*sxy(i), words[i])) return 0;
    s_pgxp.stats.nclip_precise++;
    const int64_t x0 = sxy(0)->x, y0 = sxy(0)->y, x1 = sxy(1)->x, y1 = sxy(1)->y, x2 = sxy(2)->x, y2 = sxy(2)->y;
    const __int128 v = __int128(x1 - x0) * (y2 - y0) - __int128(y1 - y0) * (x2 - x0);
    if (out) *out = int64_t(v);
    return 1;
}

void pgxp_note_nclip(int32_t disagree, int32_t corrected) {
    if (disagree) s_pgxp.stats.nclip_disagree++;
    if (corrected) s_pgxp.stats.nclip_corrected++;
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active) return;
    PGXPValue *m = pgxp_locate(address);
    if (!m) return;
    pgxp_journal(m);
    const PGXPValue &r = s_pgxp.gte_data[reg & 31];
    if (!pgxp_current(r)) return;
    s_pgxp.stats.swc2_stores++;
    *m = r;
}

int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int32_t check, int32_t *x, int32_t *y) {
    if (index > 3) return 0;
    const PGXPValue &s = *sxy(index);
    if (!pgxp_current(s) || (s.flags & 3) != 3 || (check && s.value != value)) return 0;
    if (x) *x = s.x;
    if (y) *y = s.y;
    return 1;
}

int pgxp_get_gte_sxy(uint32_t index, int32_t *x, int32_t *y) { return pgxp_get_gte_sxy_checked(index, 0, 0, x, y); }

int pgxp_get_gte_projection(uint32_t index, uint32_t value, void *out) {
    if (index > 3 || !s_pgxp.enabled || !s_pgxp.projection_tracking) return 0;
    const PGXPValue &s = *sxy(index);
    if (!pgxp_current(s) || s.value != value || (s.flags & (3 | PGXP_FLAG_PROJ)) != (3 | PGXP_FLAG_PROJ)) return 0;
    if (out) std::memcpy(out, s.projection, sizeof s.projection);
    return 1;
}
