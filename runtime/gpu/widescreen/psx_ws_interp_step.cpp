// The interpreter's widescreen consultation: for the instruction classes the widescreen engine
// widens (culling compares, bounds, branches, clip loads, backdrop arithmetic and stores), the
// instruction is carried out here with the engine's evaluators asked in a fixed order; other
// words, and these classes away from their sites, go back to the plain step.
#include "pgxp.h"
#include "psx_interp_services.h"
#include "psx_trace_facts.h"
#include "ws_engine.h"
#include "psx_ws_sites.h"

namespace {

template <uint32_t kRole>
void timed(CPUState *cpu, uint32_t word) {
    psx_interp_timing_step(cpu, word, kRole);
}

// At such a site the branch is forced to fall through; with no margin the game's own condition
// stands.
bool keep_branch(uint32_t pc) { return psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0; }

// The automatic screen-cull test shared by SLTI and SLTIU.
bool auto_cull(uint32_t pc, uint32_t imm16) {
    // ws_cull_site comes last because a cache miss there scans a window of code, which the two
    // cheaper tests can spare.
    return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm16) && ws_cull_site(pc);
}

// After a REGIMM branch's own rule: keep, masked reject, nclip.
int regimm_tail(uint32_t pc, uint32_t word, uint32_t value, int cond) {
    // Each rule receives the outcome of the one before it, so a kept branch reaches the other two
    // as not taken.
    if (cond && keep_branch(pc)) cond = 0;
    cond = psx_ws_masked_reject_site(pc, word, value, cond);
    return psx_ws_nclip_branch(pc, word, value, cond);
}

// A return of 0 hands the instruction back to the plain step, so it has to come before the timing
// call and before a register changes. A return of 1 means it is finished and *result is set.
// special, load, store_half and psx_ws_interp_step keep the same contract.
int regimm(CPUState *cpu, uint32_t pc, uint32_t word, int *result) {
    uint32_t *r = cpu->gpr;
    // Read before the link write below, so that a linking branch on r31 tests the old value.
    const uint32_t a = r[(word >> 21) & 31];
    int cond;
    switch ((word >> 16) & 31) {
    case 0x00:
        timed<1>(cpu, word);
        // The order sets the priority: listed sites first, then ws_bltz_site, which may have to
        // scan code, and the plain sign test last.
        if (psx_ws_is_cull_bltz_site(pc)) cond = psx_ws_cull_bltz(a);
        else if (psx_ws_is_cull_screen_x_site(pc)) cond = psx_ws_cull_bltz_hi(a);
        else if (psx_ws_auto_cull_on() && ws_bltz_site(pc)) cond = psx_ws_cull_bltz(a);
        else cond = (int32_t)a < 0;
        break;
    case 0x01:
        timed<1>(cpu, word);
        cond = (int32_t)a >= 0;
        if (psx_ws_is_cull_bgez_site(pc)) cond = psx_ws_cull_bgez(a, cond);
        break;
    // The link is written whether or not the branch is taken, as MIPS defines it.
    case 0x10: timed<9>(cpu, word); cond = (int32_t)a < 0; r[31] = pc + 8; break;
    case 0x11: timed<9>(cpu, word); cond = (int32_t)a >= 0; r[31] = pc + 8; break;
    default: return 0;  // the plain step reports it
    }
    *result = psx_interp_branch(cpu, pc, word, regimm_tail(pc, word, a, cond) != 0);
    return 1;
}

int special(CPUState *cpu, uint32_t pc, uint32_t word, int *result) {
    uint32_t *r = cpu->gpr;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t a = r[rs], b = r[rt];
    uint32_t v;
    switch (word & 0x3F) {
    case 0x21: case 0x25:  // ADDU, OR: the backdrop rule only
        // Once timed has run, the instruction can no longer be handed back, so when the rule
        // declines, the ordinary sum or OR is computed below.
        if (!psx_ws_backdrop_preload()) return 0;
        timed<7>(cpu, word);
        if (psx_ws_backdrop_rule(cpu, pc, word)) {
            *result = 0;
            return 1;
        }
        v = (word & 0x3F) == 0x21 ? a + b : a | b;
        break;
    case 0x22: case 0x23:
        // With rs = 0 this is a negation, and the margin is added before the sign change: b = 160
        // with a margin of 53 gives -213 instead of -160.
        if (rs != 0 || !psx_ws_is_cull_negsub_site(pc)) return 0;
        timed<7>(cpu, word);
        v = 0u - (b + (uint32_t)psx_ws_x_margin());
        break;
    case 0x24: {
        if (g_psx_ws_sxy_cull_n <= 0) return 0;
        // d names the vertex register, with 0 for none; the mask keeps it a valid index. The
        // evaluator also gets rt's value when d is rs, otherwise rs's.
        const uint32_t d = psx_ws_sxy_cull_vertex_reg(pc, word, sxy_fold_word) & 31;
        if (d == 0) return 0;
        timed<7>(cpu, word);
        v = psx_ws_cull_sxy_and(rs == d ? b : a, r[d]);
        break;
    }
    case 0x2A:
        timed<7>(cpu, word);
        v = (int32_t)a < (int32_t)b;
        // v starts as the plain comparison. The first evaluator to return nonzero ends the chain,
        // so reordering the calls changes which rule wins.
        if (!psx_ws_cull_scale_site(pc, word, a, b, &v) && !psx_ws_aspect_cone_site(cpu, pc, word, v, &v))
            (void)psx_ws_cull_keep_site(pc, word, v, &v);
        break;
    case 0x2B:
        timed<7>(cpu, word);
        v = a < b;
        if (!psx_ws_cull_packed_x_site(pc, word, a, b, &v) && !psx_ws_cull_scale_site(pc, word, a, b, &v) &&
            !psx_ws_cull_keep_site(pc, word, v, &v) && psx_ws_is_cull_screen_x_site(pc))
            v = psx_ws_cull_sltu_band(a, b);
        break;
    default: return 0;
    }
    // a and b were copied earlier, so the PGXP call gets the original inputs even when rd is also
    // rs or rt. Clearing r0 undoes a write with rd = 0.
    r[rd] = v;
    r[0] = 0;
    if (__builtin_expect(g_pgxp_active, 0)) psx_interp_pgxp_special(cpu, word, a, b);
    *result = 0;
    return 1;
}

uint32_t slti(uint32_t pc, uint32_t word, CPUState *cpu, uint32_t a) {
    const uint32_t imm16 = word & 0xFFFFu;
    const int32_t simm = (int16_t)imm16;
    uint32_t v = (int32_t)a < simm;
    if (psx_ws_aspect_cone_site(cpu, pc, word, v, &v) || psx_ws_cull_keep_site(pc, word, v, &v)) return v;
    if (psx_ws_is_cull_depth_site(pc)) return (int32_t)a < psx_ws_depth_bound(simm);
    // A comparison with 0 is a sign test, so at a screen-x site it shares the evaluator of BLTZ.
    // It has to be caught before the SLTI rules below.
    if (imm16 == 0 && psx_ws_is_cull_screen_x_site(pc)) return (uint32_t)psx_ws_cull_bltz_hi(a);
    if (psx_ws_is_cull_slti_lower_site(pc)) return psx_ws_cull_slti_lower(a, imm16);
    if (psx_ws_is_cull_slti_site(pc) || auto_cull(pc, imm16)) return psx_ws_cull_slti(a, imm16);
    return v;
}

uint32_t sltiu(uint32_t pc, uint32_t word, uint32_t a) {
    const uint32_t imm16 = word & 0xFFFFu;
    // SLTIU sign-extends its immediate but compares unsigned: 0xFFF0 becomes 0xFFFFFFF0.
    const uint32_t simm = (uint32_t)(int32_t)(int16_t)imm16;
    uint32_t v = a < simm;
    if (psx_ws_cull_keep_site(pc, word, v, &v)) return v;
    if (psx_ws_is_cull_depth_site(pc)) return a < (uint32_t)psx_ws_depth_bound((int32_t)simm);
    if (psx_ws_is_cull_vxrange_site(pc)) return psx_ws_cull_vxrange(a, imm16);
    // Two margins make up for the one a bias site adds in add_immediate. With bias 32, limit 384
    // and margin 40, x + 72 < 464 accepts -72 to 391 where the plain code accepts -32 to 351, so
    // both edges move out by 40.
    if (psx_ws_is_cull_range_site(pc)) return a < simm + 2u * (uint32_t)psx_ws_activation_margin();
    if (psx_ws_is_cull_screen_x_site(pc) || auto_cull(pc, imm16)) return psx_ws_cull_sltiu(a, imm16);
    return v;
}

uint32_t add_immediate(uint32_t pc, uint32_t word, uint32_t a) {
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    const uint32_t simm = (uint32_t)(int32_t)(int16_t)word;
    uint32_t v;
    if (psx_ws_angle_site(pc, word, &v)) return v;
    // ADDIU from r0 loads a constant, so the whole bound goes through the evaluator instead of an
    // addition.
    if ((word >> 26) == 0x09 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, word))
        return (uint32_t)psx_ws_screen_x_bound((int32_t)simm);
    v = a + simm;
    // A pc on both bias lists takes the lower rule.
    if (psx_ws_is_cull_bias_lower_site(pc)) v -= (uint32_t)psx_ws_activation_margin();
    else if (psx_ws_is_cull_bias_site(pc)) v += (uint32_t)psx_ws_activation_margin();
    return v;
}

// LW, LH, LHU at a load site: the plain load, then the site's evaluator on the loaded value.
int load(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t op, int *result) {
    // Stays 0 at an ordinary load, which is then handed back. The first three kinds apply to LW
    // alone, the clip-edge kind to LH and LHU too.
    int kind = 0;
    if (op == 0x23) {
        if (psx_ws_is_local_viewport_width_site(pc)) kind = 1;
        else if (psx_ws_is_cull_plane_nx_site(pc)) kind = 2;
        else if (psx_ws_is_cull_xclip_load_site(pc)) kind = 3;
    }
    if (!kind && psx_ws_is_cull_clip_edge_x_load_site(pc)) kind = 4;
    if (!kind) return 0;
    uint32_t *r = cpu->gpr;
    const uint32_t rt = (word >> 16) & 31;
    // Settled before the load, as is old, because psx_interp_memory may overwrite r[rt].
    const bool ld_emul = psx_interp_load_delay_applies(pc, op, rt) != 0;
    const uint32_t old = r[rt];
    *result = psx_interp_memory(cpu, pc, word, op);
    // The evaluator is skipped when the load returns nonzero, and for rt = 0, since r0 must stay
    // zero.
    if (*result == 0 && rt != 0) {
        switch (kind) {
        case 1: r[rt] = psx_ws_local_viewport_width(r[rt]); break;
        case 2: r[rt] = psx_ws_plane_nx(r[rt]); break;
        case 3: r[rt] = psx_ws_xclip_bound(r[rt]); break;
        default: r[rt] = psx_ws_clip_edge_x(r[rt], psx_ws_clip_edge_width()); break;
        }
    }
    // Runs after the evaluator, so r[rt] already holds the widened value when the load delay is
    // settled with old.
    if (ld_emul) psx_interp_load_delay_finish(cpu, rt, old);
    return 1;
}

// SH at a backdrop-X site stores the remapped X.
int store_half(CPUState *cpu, uint32_t pc, uint32_t word, int *result) {
    if (!psx_ws_is_backdrop_site(pc)) return 0;
    uint32_t *r = cpu->gpr;
    const uint32_t rt = (word >> 16) & 31;
    const uint32_t address = r[(word >> 21) & 31] + (uint32_t)(int32_t)(int16_t)word;
    timed<3>(cpu, word);
    // SH needs an even address. 5 is the MIPS exception code for a store address error, and
    // nothing is written in that case.
    if (address & 1) {
        *result = psx_interp_address_error(cpu, pc, address, 5);
        return 1;
    }
    g_debug_last_store_pc = pc;
    // The low half is taken as a signed X, so 0xFFF0 enters the remap as -16. r[rt] itself keeps
    // its value, so later code still sees the unwidened X.
    cpu->write_half(address, psx_ws_backdrop_x((int16_t)(r[rt] & 0xFFFFu)) & 0xFFFFu);
    r[0] = 0;
    if (__builtin_expect(g_pgxp_active, 0)) psx_interp_pgxp_memory(cpu, word, address);
    *result = 0;
    return 1;
}

}  // namespace

int psx_ws_interp_step(CPUState *cpu, uint32_t pc, uint32_t word, int *result) {
    uint32_t *r = cpu->gpr;
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    // Copied ahead of the handlers' writes. For opcodes where these bits are not registers the
    // read is harmless, as a 5-bit index is always in range.
    const uint32_t a = r[rs], b = r[rt];
    const uint32_t imm16 = word & 0xFFFFu;
    uint32_t v;
    switch (op) {
    case 0x00: return special(cpu, pc, word, result);
    case 0x01: return regimm(cpu, pc, word, result);
    case 0x04:
        timed<3>(cpu, word);
        *result = psx_interp_branch(cpu, pc, word, a == b && !keep_branch(pc));
        return 1;
    case 0x05: {
        timed<3>(cpu, word);
        // The keep rule is applied first and its outcome passed on, so the masked reject has the
        // final say on BNE.
        const int cond = a != b && !keep_branch(pc);
        *result = psx_interp_branch(cpu, pc, word, psx_ws_masked_reject_site(pc, word, a, cond) != 0);
        return 1;
    }
    case 0x06: case 0x07: {
        timed<1>(cpu, word);
        int cond = op == 0x06 ? (int32_t)a <= 0 : (int32_t)a > 0;
        if (cond && keep_branch(pc)) cond = 0;
        *result = psx_interp_branch(cpu, pc, word, psx_ws_nclip_branch(pc, word, a, cond) != 0);
        return 1;
    }
    case 0x08: case 0x09:
        timed<3>(cpu, word);
        // Timing is charged once, ahead of the rule, because both outcomes complete the
        // instruction here.
        if (psx_ws_backdrop_preload() && psx_ws_backdrop_rule(cpu, pc, word)) {
            *result = 0;
            return 1;
        }
        v = add_immediate(pc, word, a);
        break;
    case 0x0A: timed<3>(cpu, word); v = slti(pc, word, cpu, a); break;
    case 0x0B: timed<3>(cpu, word); v = sltiu(pc, word, a); break;
    case 0x0D:
        // ORI from r0 loads a constant without sign extension, so 0x8000 is the bound 32768 here
        // but -32768 through ADDIU.
        if (rs != 0 || rt == 0 || !psx_ws_is_signed_x_bound_site(pc, word)) return 0;
        timed<3>(cpu, word);
        v = (uint32_t)psx_ws_screen_x_bound((int32_t)imm16);
        break;
    case 0x0F:
        // The site checks precede timed, so a LUI at neither kind of site goes back uncharged.
        if (psx_ws_is_signed_x_bound_site(pc, word)) v = psx_ws_player_x_bound(imm16 << 16);
        else if (psx_ws_is_cull_screen_x_site(pc)) v = psx_ws_cull_lui_hi(imm16);
        else return 0;
        timed<2>(cpu, word);
        break;
    case 0x21: case 0x23: case 0x25: return load(cpu, pc, word, op, result);
    case 0x29: return store_half(cpu, pc, word, result);
    default: return 0;
    }
    // Shared end of the cases that leave a value in v; the others have returned by now. a still
    // holds the input if rt is also rs.
    r[rt] = v;
    r[0] = 0;
    if (__builtin_expect(g_pgxp_active, 0)) psx_interp_pgxp_immediate(cpu, word, a);
    *result = 0;
    return 1;
}
