// Cull and projection evaluators at guest sites: each moves the screen edge of one compare,
// bound or branch outward by the widening margin M, and gives the instruction's own result
// while M is 0. Pure functions of their arguments and the engine state; emulation thread.
#include <cstdint>

#include "gte_nclip_exact.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"
#include "ws_internal.h"
#include "ws_sites_internal.h"

namespace {

// Reads the low halfword as signed: 0xFFF0 becomes -16.
int32_t sext16(uint32_t x) { return (int16_t)(x & 0xFFFFu); }

// value x num / den rounded half away from zero, 64-bit.
int64_t mul_div_round(int64_t value, int64_t num, int64_t den) {
    // den must be positive. Adding half of it away from zero before the truncating division gives
    // 5 x 1 / 2 = 3 and -5 x 1 / 2 = -3.
    const int64_t p = value * num;
    return p >= 0 ? (p + den / 2) / den : (p - den / 2) / den;
}

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

int32_t scale_by_extent(int32_t value, int32_t half_extent, int m320) {
    // half_extent must not be zero; the callers test for a positive one. Value 100 with half
    // extent 160 and margin 53 becomes 100 x 213 / 160 = 133, cut toward zero.
    return clamp32((int64_t)value * (half_extent + (int64_t)m320) / half_extent);
}

}  // namespace

extern "C" {

int psx_ws_x_margin(void) {
    WS_FAKE(x_margin);
    return ws_margin();
}
// Kept for the interpreter's cull sites, which take it once the guest's cull results are written through the evaluators.
int psx_ws_x_margin_320(void) { return ws_margin_320(ws_margin()); }
int psx_ws_activation_margin(void) {
    WS_FAKE(activation_margin);
    const int m = ws_margin();
    return m > 0 ? m + g_ws_cfg.activation_guard : 0;
}
int psx_ws_auto_cull_on(void) {
    WS_FAKE(auto_cull_on);
    return g_ws_cfg.auto_cull;
}

uint32_t psx_ws_cull_slti(uint32_t value, uint32_t imm) {
    WS_FAKE(cull_slti, value, imm);
    // The sum is formed in 64 bits, so a bound near the int32 limit cannot wrap. With bound 320
    // and M 53, 372 still passes and 373 does not.
    return (int64_t)(int32_t)value < (int64_t)(int32_t)imm + ws_margin();
}
uint32_t psx_ws_cull_slti_lower(uint32_t value, uint32_t imm) {
    WS_FAKE(cull_slti_lower, value, imm);
    // The lower edge moves the other way: with bound 0 and M 53, -53 gives 0 and -54 gives 1.
    return (int64_t)(int32_t)value < (int64_t)sext16(imm) - ws_margin();
}
int psx_ws_cull_bltz(uint32_t value) {
    WS_FAKE(cull_bltz, value);
    return (int64_t)(int32_t)value < -(int64_t)ws_margin();
}
int psx_ws_cull_bgez(uint32_t value, int plain) {
    WS_FAKE(cull_bgez, value, plain);
    const int m = ws_margin();
    // The counterpart of psx_ws_cull_bltz: with M 53 the branch is taken at -53 and not at -54.
    return (int32_t)value >= -(m > 0 ? m : 0);
}
int psx_ws_cull_bltz_hi(uint32_t value) {
    WS_FAKE(cull_bltz_hi, value);
    const int m = ws_margin();
    // The coordinate sits in the upper halfword, so the margin is scaled by 65536 to the same
    // position.
    return (int64_t)(int32_t)value < -((int64_t)(m > 0 ? m : 0) * 65536);
}
uint32_t psx_ws_cull_sltiu(uint32_t value, uint32_t imm) {
    WS_FAKE(cull_sltiu, value, imm);
    const int m = ws_margin();
    // One unsigned compare tests both edges, because a negative sum wraps to a huge number. Adding
    // M to the value and 2M to the limit accepts -M up to limit + M - 1: for limit 320 and M 53,
    // -53 becomes 0 and 372 becomes 425, both below 426.
    return (uint32_t)(sext16(value) + m) < (uint32_t)((int32_t)imm + 2 * m);
}
uint32_t psx_ws_cull_vxrange(uint32_t value, uint32_t imm) {
    WS_FAKE(cull_vxrange, value, imm);
    const int m = ws_margin();
    return (uint32_t)((int32_t)(value & 0xFFFFu) + m) < (uint32_t)(sext16(imm) + 2 * m);
}
uint32_t psx_ws_cull_sltu_band(uint32_t value, uint32_t bound) {
    WS_FAKE(cull_sltu_band, value, bound);
    const int m = ws_margin();
    // The plain unsigned compare fails for a negative x. While widening, x is read as signed and
    // accepted down to -4M, -212 for M 53; the upper bound does not move.
    if (m > 0) return sext16(value) < (int32_t)bound && (int64_t)sext16(value) >= -4 * (int64_t)m;
    return value < bound;
}
uint32_t psx_ws_cull_lui_hi(uint32_t imm) {
    WS_FAKE(cull_lui_hi, imm);
    const int m = ws_margin();
    if (m <= 0) return (imm & 0xFFFFu) << 16;
    // The immediate is an edge in the upper halfword and moves away from zero by its sign: with M
    // 53, 320 becomes 373 and -16 becomes -69. Zero has no outward side and stays.
    const int32_t s = sext16(imm);
    if (s == 0) return 0;
    return (uint32_t)((s > 0 ? s + m : s - m) * 65536u);
}
int32_t psx_ws_screen_x_bound(int32_t value) {
    WS_FAKE(screen_x_bound, value);
    const int m = ws_margin();
    return value < 0 ? value - m : value > 0 ? value + m : 0;
}
uint32_t psx_ws_xclip_bound(uint32_t value) {
    WS_FAKE(xclip_bound, value);
    // The largest positive int32 replaces the bound while widening, so no signed x lies beyond it.
    return ws_margin() > 0 ? 0x7FFFFFFFu : value;
}
uint32_t psx_ws_clip_edge_width(void) {
    WS_FAKE(clip_edge_width);
    return g_ws_sites.clip_edge_width;
}
// Only values exactly on an edge move: with right edge 320 and M 53, 0 becomes -53 and 320 becomes
// 373. Points between them keep their place.
uint32_t psx_ws_clip_edge_x(uint32_t value, uint32_t right_edge) {
    WS_FAKE(clip_edge_x, value, right_edge);
    const int m = ws_margin();
    if (m <= 0) return value;
    if (value == 0) return (uint32_t)-m;
    return value == right_edge ? right_edge + (uint32_t)m : value;
}
int32_t psx_ws_depth_bound(int32_t value) {
    WS_FAKE(depth_bound, value);
    const int64_t num = g_ws_cfg.cfg_num, den = g_ws_cfg.cfg_den;
    if (ws_margin() <= 0 || 4 * den <= 0) return value;
    // Scales by the configured aspect relative to 4:3. For 16:9 the factor is 48/36, so 300
    // becomes 400. The test above keeps the divisor positive, as mul_div_round needs.
    return clamp32(mul_div_round(value, 3 * num, 4 * den));
}
uint32_t psx_ws_plane_nx(uint32_t value) {
    WS_FAKE(plane_nx, value);
    const int64_t num = g_ws_cfg.cfg_num, den = g_ws_cfg.cfg_den;
    if (ws_margin() <= 0 || 3 * num <= 0) return value;
    // The inverse factor of psx_ws_depth_bound: at 16:9 a component of 400 becomes 300.
    return (uint32_t)clamp32(mul_div_round((int32_t)value, 4 * den, 3 * num));
}
uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b) {
    WS_FAKE(cull_sxy_and, a, b);
    uint32_t r = a & b;
    const int m = ws_margin();
    // Bit 15 survives the AND only if both packed points have a negative x. It is cleared when b's
    // x is still inside the margin, for example -20 with M 53; the other bits are left alone.
    if (m > 0 && (r & 0x8000u) && sext16(b) >= -m) r &= ~0x8000u;
    return r;
}
// Kept for the interpreter's cull sites, which take it once the guest's cull results are written through the evaluators.
int psx_ws_masked_reject(uint32_t value, uint32_t mask) {
    // While widening, only the reject bits named in the mask count; otherwise a nonzero value
    // rejects as a whole.
    return ws_margin() > 0 ? (value & mask) != 0 : value != 0;
}
// Kept for the interpreter's cull sites, which take it once the guest's cull results are written through the evaluators.
int psx_ws_cull_keep_result(int vanilla, int keep) { return ws_margin() > 0 ? keep != 0 : vanilla; }
uint32_t psx_ws_player_x_bound(uint32_t bound) {
    WS_FAKE(player_x_bound, bound);
    const int m320 = ws_margin_320(ws_margin());
    if (m320 <= 0) return bound;
    // Scales by the widened width over 320: with a 320-based margin of 53, a bound of 160 becomes
    // 160 x 426 / 320 = 213.
    return (uint32_t)(int32_t)((int64_t)(int32_t)bound * (320 + 2 * (int64_t)m320) / 320);
}
int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent) {
    const int m320 = ws_margin_320(ws_margin());
    return m320 > 0 && half_extent > 0 ? scale_by_extent(value, half_extent, m320) : value;
}

int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int vanilla) {
    WS_FAKE(masked_reject_site, pc, word, value, vanilla);
    const WsSiteTables &t = g_ws_sites;
    if (t.masked_reject_n == 0) return vanilla;
    // Dropping the top three address bits makes the cached and uncached mirrors of an address
    // compare equal, so table entries must hold the masked form. The instruction word is compared
    // as well, since other code may be loaded at the same address.
    pc &= 0x1FFFFFFFu;
    for (int i = 0; i < t.masked_reject_n; i++) {
        const WsMaskedReject &s = t.masked_reject[i];
        if (s.pc == pc && s.word == word) return ws_margin() > 0 ? (value & s.mask) != 0 : vanilla;
    }
    return vanilla;
}

// Returns 1 when the instruction is a listed site, even if the margin is 0 and out just receives
// the vanilla result. On 0, out is left untouched.
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t *out) {
    WS_FAKE(cull_keep_site, pc, word, vanilla, out);
    const WsSiteTables &t = g_ws_sites;
    pc &= 0x1FFFFFFFu;
    for (int i = 0; i < t.cull_keep_n; i++) {
        const WsCullKeep &s = t.cull_keep[i];
        if (s.pc == pc && s.word == word) {
            if (out) *out = ws_margin() > 0 ? s.result : vanilla;
            return 1;
        }
    }
    return 0;
}

int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t *out) {
    WS_FAKE(cull_packed_x_site, pc, word, a, b, out);
    const WsSiteTables &t = g_ws_sites;
    pc &= 0x1FFFFFFFu;
    for (int i = 0; i < t.packed_x_n; i++) {
        if (t.packed_x[i].pc != pc || t.packed_x[i].word != word) continue;
        if (out) {
            const int m = ws_margin();
            // Widening applies only when both operands are pure upper-halfword coordinates and the
            // limit is at most 1024. Other operands get the ordinary unsigned compare.
            if (m > 0 && (a & 0xFFFFu) == 0 && (b & 0xFFFFu) == 0 && b <= 0x0400FFFFu) {
                // Nothing is below an unsigned limit of 0, and widening must not open a band of 2M
                // there. For limit 320 and M 53, x -53 gives 0 < 426 and passes, while -54 wraps
                // to a huge number and fails.
                if (b == 0) *out = 0;
                else *out = (uint64_t)((int64_t)sext16(a >> 16) + m) < (uint64_t)(b >> 16) + 2 * (uint64_t)m;
            } else {
                *out = a < b;
            }
        }
        return 1;
    }
    return 0;
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *out) {
    WS_FAKE(cull_scale_site, pc, word, rs, rt, out);
    const WsSiteTables &t = g_ws_sites;
    pc &= 0x1FFFFFFFu;
    for (int i = 0; i < t.cull_scale_n; i++) {
        const WsCullScale &s = t.cull_scale[i];
        if (s.pc != pc || s.word != word) continue;
        const int m320 = ws_margin_320(ws_margin());
        if (m320 > 0 && s.half_extent > 0) {
            // The entry says which operand is scaled. The reference changes this function's own
            // copy, which the compare below then reads.
            uint32_t &op = s.operand ? rt : rs;
            op = (uint32_t)scale_by_extent((int32_t)op, s.half_extent, m320);
        }
        // Function code 0x2A is the signed SLT; a site with another code is compared unsigned.
        if (out) *out = (word & 0x3F) == 0x2A ? (int32_t)rs < (int32_t)rt : rs < rt;
        return 1;
    }
    return 0;
}

int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int vanilla) {
    WS_FAKE(nclip_branch, pc, word, value, vanilla);
    WsSiteTables &t = g_ws_sites;
    // Without listed sites, with the option off or with no margin, the guest's own branch result
    // stands and no lookup is made.
    if ((t.nclip_zero_n == 0 && t.nclip_branch_n == 0) || !g_ws_cfg.precise_nclip || ws_margin() <= 0)
        return vanilla;
    pc &= 0x1FFFFFFFu;
    for (int i = 0; i < t.nclip_zero_n; i++) {
        if (t.nclip_zero[i].pc != pc || t.nclip_zero[i].word != word) continue;
        // At these sites a product of exactly zero can still belong to a front-facing triangle. If
        // the helper reports it as positive, the branch result becomes 0. A listed site returns
        // from this loop, so the second table is not searched for it.
        if (value == 0 && gte_nclip_zero_positive(0, pc)) {
            t.nclip_rescues++;
            return 0;
        }
        return vanilla;
    }
    for (int i = 0; i < t.nclip_branch_n; i++) {
        const WsNclipSite &s = t.nclip_branch[i];
        if (s.pc != pc || s.word != word) continue;
        int32_t sign = 0;
        const int ok = s.previous ? gte_nclip_native_wide_previous_sign((int32_t)value, &sign)
                                  : gte_nclip_native_wide_sign((int32_t)value, &sign);
        // Without a sign from the helper there is nothing better to judge by, so the guest's
        // result is kept.
        if (!ok) return vanilla;
        const uint32_t op = word >> 26;
        int r;
        // The branch is evaluated again on the new sign by its opcode: 6 is BLEZ, 7 is BGTZ, and
        // for the rest bit 16 tells BGEZ from BLTZ.
        if (op == 6) r = sign <= 0;
        else if (op == 7) r = sign > 0;
        else r = (word >> 16 & 1) ? sign >= 0 : sign < 0;
        // Only outcomes that differ from the guest's are counted, so the counter shows real
        // changes and not visits.
        if (r != (vanilla != 0)) t.nclip_rescues++;
        return r;
    }
    return vanilla;
}

}  // extern "C"

// The same option and margin test that psx_ws_nclip_branch makes, without looking at whether sites
// are listed.
int gpu_ws_precise_nclip_enabled(void) { return g_ws_cfg.precise_nclip && ws_margin() > 0; }
