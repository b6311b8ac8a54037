// Hand-written translations of testgame.S in the translated shape: every guest register lives
// in CPUState, each block is charged n + 2 * loads before it runs, every block end flushes the
// batch and passes the interrupt safe point, calls and register jumps leave to the dispatcher,
// and the fall-through into tg_tail is a direct chain behind the native-text check. Loads and
// stores take the direct-RAM paths of the helpers where they can; tg_sum's loop first tries its
// iterations as repeated blocks, as the loops of testgame_loops.cpp do.
#include <cstdint>

#include "psx_dispatch.h"
#include "psx_mod_points.h"
#include "psx_syscall.h"
#include "psx_translated_shape.h"
#include "psx_traps.h"
#include "testgame.h"
#include "testgame_shape.h"

using namespace tg;


namespace {
// tg_chain's last pass of tg_tail's text check.
PsxChainMemo s_tail_chain;

// tg_sum's loop as repeated blocks: true when it ran to the loop's end (a1 reached 0); else
// what is left runs block by block from the loop head.
inline bool sum_repeat(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    PsxRepeat q;
    const uint8_t *src;
    uint64_t n;
    if (!psx_repeat_begin(cpu, &q) || !(n = psx_repeat_loads(r[T0], psx_repeat_room(&q, 7, count_left(r[A1])), 4, &src)))
        return false;
    uint32_t w = 0, sum = r[V0];
    for (uint64_t i = 0; i < n; i++) {
        w = psx_repeat_word(src + 4 * i);
        sum += w;
    }
    r[T1] = w;
    r[V0] = sum;
    r[A1] -= (uint32_t)n;
    r[T0] += 4 * (uint32_t)n;
    psx_repeat_blocks(&q, n, 7);
    psx_repeat_end(&q, 0);
    return r[A1] == 0;
}
}  // namespace

extern "C" {

// tg_main: five calls, two system calls.
void func_80010000(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_MAIN_R1: goto b_80010018;
        case TG_MAIN_R2: goto b_8001002C;
        case TG_MAIN_R3: goto b_80010050;
        case TG_MAIN_R4: goto b_80010060;
        case TG_MAIN_R5: goto b_8001006C;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_MAIN;
    TG_BLOCK(0x80010000u, 6, 6);
    r[SP] += 0xFFFFFFE8u;
    psx_native_store_word(cpu, 0x80010004u, r[SP] + 20, r[RA]);
    psx_native_store_word(cpu, 0x80010008u, r[SP] + 16, r[S0]);
    r[S0] = r[A0];
    r[RA] = TG_MAIN_R1;
    r[A1] = 8;
    exit_to(cpu, TG_SUM);
    goto leave;
b_80010018:
    TG_BLOCK(0x80010018u, 5, 5);
    psx_native_store_word(cpu, 0x80010018u, r[S0] + 0, r[V0]);
    r[V0] = 100;
    r[T0] = r[S0];
    r[RA] = TG_MAIN_R2;
    r[A1] = 2;
    exit_to(cpu, TG_SUM_LOOP);
    goto leave;
b_8001002C:
    TG_BLOCK(0x8001002Cu, 9, 9);
    psx_native_store_word(cpu, 0x8001002Cu, r[S0] + 4, r[V0]);
    r[A0] = 1;
    cpu->pc = 0x80010034u;
    if (psx_native_syscall(cpu)) goto leave;
    psx_native_store_word(cpu, 0x80010038u, r[S0] + 8, r[V0]);
    r[A0] = 2;
    cpu->pc = 0x80010040u;
    if (psx_native_syscall(cpu)) goto leave;
    r[A0] = r[S0];
    r[RA] = TG_MAIN_R3;
    exit_to(cpu, TG_MIX);
    goto leave;
b_80010050:
    TG_BLOCK(0x80010050u, 4, 4);
    psx_native_store_word(cpu, 0x80010050u, r[S0] + 12, r[V0]);
    r[A0] = r[S0];
    r[RA] = TG_MAIN_R4;
    exit_to(cpu, TG_CHAIN);
    goto leave;
b_80010060:
    TG_BLOCK(0x80010060u, 3, 3);
    psx_native_store_word(cpu, 0x80010060u, r[S0] + 16, r[V0]);
    r[RA] = TG_MAIN_R5;
    r[A0] = r[S0];
    exit_to(cpu, TG_VENEER);
    goto leave;
b_8001006C:
    TG_BLOCK(0x8001006Cu, 5, 9);
    psx_native_store_word(cpu, 0x8001006Cu, r[S0] + 20, r[V0]);
    r[S0] = psx_native_span_word(cpu, r[SP] + 16);
    r[RA] = psx_native_span_word(cpu, r[SP] + 20);
    {
        uint32_t t = r[RA];
        r[SP] += 24;
        exit_to(cpu, t);
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_sum: the entry block falls into the loop; the loop's second translation is the alias body.
void func_80010080(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_SUM_LOOP: goto b_80010088;
        case TG_SUM_EXIT: goto b_8001009C;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_SUM;
    TG_BLOCK(0x80010080u, 2, 2);
    r[V0] = 0;
    r[T0] = r[A0];
    edge(cpu, TG_SUM_LOOP);
b_80010088:
    if (sum_repeat(cpu)) goto b_8001009C;
    TG_BLOCK(0x80010088u, 5, 7);
    r[T1] = psx_native_span_word(cpu, r[T0]);
    r[A1] += 0xFFFFFFFFu;
    r[V0] += r[T1];
    {
        bool taken = r[A1] != 0;
        r[T0] += 4;
        if (taken) {
            edge(cpu, TG_SUM_LOOP);
            goto b_80010088;
        }
    }
    edge(cpu, TG_SUM_EXIT);
b_8001009C:
    TG_BLOCK(0x8001009Cu, 2, 2);
    {
        uint32_t t = r[RA];
        exit_to(cpu, t);
    }
leave:
    psx_cyc_bb_defer_end();
}

void psx_alias_body_80010080(CPUState *cpu, uint32_t entry) {
    uint32_t *r = cpu->gpr;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_SUM_LOOP: goto b_80010088;
        case TG_SUM_EXIT: goto b_8001009C;
        default: break;
        }
    }
    switch (entry) {
    case TG_SUM_LOOP: goto b_80010088;
    default: return;
    }
b_80010088:
    if (sum_repeat(cpu)) goto b_8001009C;
    TG_BLOCK(0x80010088u, 5, 7);
    r[T1] = psx_native_span_word(cpu, r[T0]);
    r[A1] += 0xFFFFFFFFu;
    r[V0] += r[T1];
    {
        bool taken = r[A1] != 0;
        r[T0] += 4;
        if (taken) {
            edge(cpu, TG_SUM_LOOP);
            goto b_80010088;
        }
    }
    edge(cpu, TG_SUM_EXIT);
b_8001009C:
    TG_BLOCK(0x8001009Cu, 2, 2);
    {
        uint32_t t = r[RA];
        exit_to(cpu, t);
    }
leave:
    return;
}

void func_80010088(CPUState *cpu) {
    g_psx_last_fn_entry = TG_SUM_LOOP;
    psx_alias_body_80010080(cpu, TG_SUM_LOOP);
}

// tg_mix: one long block, then a branch whose delay slot overwrites its source.
void func_800100A4(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_MIX_NOT_TAKEN: goto b_800100E4;
        case TG_MIX_TAKEN: goto b_800100F0;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_MIX;
    TG_BLOCK(0x800100A4u, 16, 22);
    r[T0] = psx_native_span_word(cpu, r[A0] + 16);
    r[T1] = psx_native_span_word(cpu, r[A0] + 20);
    div_signed(cpu, r[T0], r[T1]);
    psx_native_muldiv_stall(cpu);
    r[T2] = cpu->lo;
    psx_native_muldiv_stall(cpu);
    r[T3] = cpu->hi;
    psx_native_store_word(cpu, 0x800100B8u, r[A0] + 24, r[T2]);
    psx_native_store_word(cpu, 0x800100BCu, r[A0] + 28, r[T3]);
    {
        uint64_t p = (uint64_t)r[T0] * (uint64_t)r[T0];
        cpu->lo = (uint32_t)p;
        cpu->hi = (uint32_t)(p >> 32);
        psx_native_muldiv_set(cpu, psx_mult_latency_u(r[T0]));
    }
    psx_native_muldiv_stall(cpu);
    r[T4] = cpu->lo;
    psx_native_store_half(cpu, 0x800100C8u, r[A0] + 32, r[T4]);
    r[T5] = (uint32_t)(int32_t)(int8_t)psx_native_span_byte(cpu, r[A0] + 33);
    g_debug_last_store_pc = 0x800100D0u;
    psx_swl(cpu, r[A0] + 37, r[T0]);
    r[T6] = 0x1F800000u;
    psx_native_store_byte(cpu, 0x800100D8u, r[T6] + 0x2023, r[T5]);
    {
        bool taken = r[T5] == 0;
        r[T5] = 0;
        if (taken) {
            edge(cpu, TG_MIX_TAKEN);
            goto b_800100F0;
        }
    }
    edge(cpu, TG_MIX_NOT_TAKEN);
b_800100E4:
    TG_BLOCK(0x800100E4u, 3, 3);
    r[V0] = r[T5] + 3;
    {
        uint32_t t = r[RA];
        exit_to(cpu, t);
    }
    goto leave;
b_800100F0:
    TG_BLOCK(0x800100F0u, 3, 3);
    r[V0] = r[T5] + 5;
    {
        uint32_t t = r[RA];
        exit_to(cpu, t);
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_chain: falls off its end into tg_tail, run directly while tg_tail's text is intact.
void func_800100FC(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    g_psx_last_fn_entry = TG_CHAIN;
    TG_BLOCK(0x800100FCu, 2, 2);
    r[V0] = 0x55;
    psx_native_store_word(cpu, 0x80010100u, r[A0] + 40, r[V0]);
    if (psx_chain_text_ok(TG_TAIL, &s_tail_chain)) func_80010104(cpu);
    else cpu->pc = TG_TAIL;
leave:
    psx_cyc_bb_defer_end();
}

void func_80010104(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    g_psx_last_fn_entry = TG_TAIL;
    TG_BLOCK(0x80010104u, 3, 5);
    r[V1] = psx_native_span_word(cpu, r[A0] + 40);
    {
        uint32_t t = r[RA];
        r[V0] = r[V0] + r[V1];
        exit_to(cpu, t);
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_veneer has no translation.
void func_80010110(CPUState *cpu) { psx_unknown_dispatch(cpu, TG_VENEER, TG_VENEER & 0x1FFFFFFFu); }

void func_80010118(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    g_psx_last_fn_entry = TG_BADSP;
    TG_BLOCK(0x80010118u, 3, 3);
    r[SP] += 0xFFFFFFF0u;
    exit_to(cpu, 0);
leave:
    psx_cyc_bb_defer_end();
}

void func_8001012C(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        if (resume == TG_BAIL_MAIN_R1) goto b_8001013C;
    }
    g_psx_last_fn_entry = TG_BAIL_MAIN;
    TG_BLOCK(0x8001012Cu, 4, 4);
    r[SP] += 0xFFFFFFF8u;
    psx_native_store_word(cpu, 0x80010130u, r[SP] + 4, r[RA]);
    r[RA] = TG_BAIL_MAIN_R1;
    exit_to(cpu, TG_HOOKED);
    goto leave;
b_8001013C:
    TG_BLOCK(0x8001013Cu, 3, 5);
    r[RA] = psx_native_span_word(cpu, r[SP] + 4);
    {
        uint32_t t = r[RA];
        r[SP] += 8;
        exit_to(cpu, t);
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_probe: an entry hook point before its one block, and its load's address as the mod
// runtime gives it.
void func_80010148(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    g_psx_last_fn_entry = TG_PROBE;
    if (psx_mod_function_entry(cpu, TG_PROBE)) goto leave;
    TG_BLOCK(0x80010148u, 3, 5);
    r[V0] = psx_native_span_word(cpu, psx_mod_memory_address(cpu, TG_PROBE, TG_PROBE_LOAD, r[A0] + 8));
    {
        uint32_t t = r[RA];
        r[V0] += 1;
        exit_to(cpu, t);
    }
leave:
    psx_cyc_bb_defer_end();
}

}  // extern "C"
