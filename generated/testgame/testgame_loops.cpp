// Hand-written translations of testgame_loops.S in the translated shape of testgame_game.cpp.
// The head of each loop whose body reaches only RAM first tries to run the loop's iterations
// as repeated blocks (psx_repeat_begin): the registers the loop uses in host locals, its loads
// and stores proven to take the direct-RAM paths before an iteration starts, its charges, safe
// points and stores accounted at the run's end. What the run leaves, the block-by-block form
// below it runs, one iteration at a time, back to the head.
#include <cstdint>
#include <cstring>

#include "gte_compiled.h"
#include "psx_translated_shape.h"
#include "testgame.h"
#include "testgame_shape.h"

using namespace tg;

namespace {
// A row of tg_matvec, block by block: four products of the matrix row and the vector summed
// into t5, shifted, stored at the row's word of the output.
inline void matvec_row(CPUState *cpu, uint32_t row, uint32_t store_pc) {
    uint32_t *r = cpu->gpr;
    for (uint32_t k = 0; k < 4; k++) {
        r[T4] = psx_native_span_word(cpu, r[A0] + 16 * row + 4 * k);
        mult_signed(cpu, r[T4], r[T0 + k]);
        psx_native_muldiv_set(cpu, psx_mult_latency_s((int32_t)r[T4]));
        psx_native_muldiv_stall(cpu);
        if (k == 0) {
            r[T5] = cpu->lo;
        } else {
            r[T6] = cpu->lo;
            r[T5] += r[T6];
        }
    }
    r[T5] = (uint32_t)((int32_t)r[T5] >> 12);
    psx_native_store_word(cpu, store_pc, r[A2] + 4 * row, r[T5]);
}

// LWC2, MFC2 and SWC2 with their interlocks, and a command that waits for the one before it.
// An LWC2 or a command that follows another GTE move or command of its block writes without
// the repair: nothing between them stores a word raw.
template <uint32_t Reg, bool Repair = true> inline void lwc2(CPUState *cpu, uint32_t address) {
    psx_native_gte_stall(cpu);
    gte_compiled_write_data<Reg, Repair>(cpu, psx_native_span_word(cpu, address));
}
template <uint32_t Reg> inline void mfc2(CPUState *cpu, uint32_t rt) {
    psx_native_gte_read(cpu, rt);
    cpu->gpr[rt] = gte_compiled_read_data<Reg>(cpu);
}
template <uint32_t Reg> inline void swc2(CPUState *cpu, uint32_t pc, uint32_t address) {
    psx_native_gte_stall(cpu);
    psx_native_store_word(cpu, pc, address, gte_compiled_read_data<Reg>(cpu));
    gte_compiled_note_store<Reg>(address);
}
// LWC2 of V0-V2 from six words at address. Once the first has waited for the GTE, a load from
// direct RAM moves neither the clock nor the GTE's ready cycle, so with all six there the
// other waits are for nothing and the words are read at once; else one LWC2 at a time.
inline void lwc2_vertices(CPUState *cpu, uint32_t address) {
    psx_native_gte_stall(cpu);
    const int64_t off = psx_helper_span_offset(address, 24);
    if (__builtin_expect(off >= 0, 1)) {
        uint32_t w[6];
        std::memcpy(w, g_psx_ram + off, sizeof w);
        gte_compiled_write_vertices(cpu, w);
        return;
    }
    gte_compiled_write_data<0>(cpu, psx_native_span_word(cpu, address));
    lwc2<1, false>(cpu, address + 4);
    lwc2<2, false>(cpu, address + 8);
    lwc2<3, false>(cpu, address + 12);
    lwc2<4, false>(cpu, address + 16);
    lwc2<5, false>(cpu, address + 20);
}
// SWC2 of SXY0-SXY2 to three consecutive words from address, the first at pc, whose wait for
// the GTE the caller has made. Once the first has waited, a store to direct RAM moves neither
// the clock nor the GTE's ready cycle, so with all three there the other waits are for nothing
// and the words are stored at once; else one SWC2 at a time.
inline void swc2_screen_waited(CPUState *cpu, uint32_t pc, uint32_t address) {
    const uint32_t w[3] = {gte_compiled_read_data<12>(cpu), gte_compiled_read_data<13>(cpu),
                           gte_compiled_read_data<14>(cpu)};
    if (__builtin_expect(!psx_native_store_words_at_once<3>(cpu, {pc, pc + 4, pc + 8}, address, w), 0)) {
        psx_native_store_word(cpu, pc, address, w[0]);
        gte_compiled_note_store<12>(address);
        swc2<13>(cpu, pc + 4, address + 4);
        swc2<14>(cpu, pc + 8, address + 8);
        return;
    }
    gte_compiled_note_store<12>(address);
    gte_compiled_note_store<13>(address + 4);
    gte_compiled_note_store<14>(address + 8);
}
// The first SWC2's wait, the three, then MFC2 of OTZ into rt and its SW at sw_pc to the word
// after them: the move reads no memory and the stores no GTE word, so with all four words in
// direct RAM the four stores are made at once before the move (which waits for nothing after
// the first SWC2); else one instruction after the other.
inline void swc2_screen_otz(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t rt, uint32_t sw_pc) {
    psx_native_gte_stall(cpu);
    const uint32_t w[4] = {gte_compiled_read_data<12>(cpu), gte_compiled_read_data<13>(cpu),
                           gte_compiled_read_data<14>(cpu), gte_compiled_read_data<7>(cpu)};
    if (__builtin_expect(!psx_native_store_words_at_once<4>(cpu, {pc, pc + 4, pc + 8, sw_pc}, address, w), 0)) {
        swc2_screen_waited(cpu, pc, address);
        mfc2<7>(cpu, rt);
        psx_native_store_word(cpu, sw_pc, address + 12, cpu->gpr[rt]);
        return;
    }
    gte_compiled_note_store<12>(address);
    gte_compiled_note_store<13>(address + 4);
    gte_compiled_note_store<14>(address + 8);
    mfc2<7>(cpu, rt);
}
template <uint32_t Instruction, bool Repair = true> inline void gte_command(CPUState *cpu) {
    gte_compiled<Instruction, Repair>(cpu);
    psx_native_gte_set(cpu, PSX_GTE_LAT_M1[Instruction & 0x3F]);
}
// Two commands back to back where the second reads only GTE words, then MFC2 of a result into
// rt: both run, then their waits follow as the interlocks give them (the second waits out the
// first's latency, the move the second's), with nothing between them to load the clock again.
// On the plain clock, with the GTE idle when the first starts and the move's wait ending before
// the device deadline, the three waits are one: the clock moves on by both latencies, where the
// GTE becomes ready, and the load delay is the second's latency. Else one wait after the other.
template <uint32_t First, uint32_t Second, uint32_t Reg> inline void gte_command_pair_mfc2(CPUState *cpu, uint32_t rt) {
    gte_compiled<First, false>(cpu);
    gte_compiled<Second, false>(cpu);
    const uint32_t first = PSX_GTE_LAT_M1[First & 0x3F], second = PSX_GTE_LAT_M1[Second & 0x3F];
    const uint64_t now = psx_cycle_count, ready = now + first + second;
    if (__builtin_expect((g_psx_clock_slow | g_psx_cyc_batch) == 0 && now >= cpu->gte_ready_cycle &&
                             ready < psx_next_service_cycle, 1)) {
        psx_cycle_count = ready;
        cpu->gte_ready_cycle = ready;
        cpu->pending_load_latency = second;
        cpu->pending_load_reg = (uint8_t)rt;
        cpu->gpr[rt] = gte_compiled_read_data<Reg>(cpu);
        return;
    }
    psx_native_gte_set(cpu, first);
    psx_native_gte_set(cpu, second);
    mfc2<Reg>(cpu, rt);
}
}  // namespace

extern "C" {

// tg_memset: one store per iteration.
void func_80010180(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_MEMSET_LOOP: goto b_80010188;
        case TG_MEMSET_EXIT: goto b_80010198;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_MEMSET;
    TG_BLOCK(0x80010180u, 2, 2);
    if (r[A2] == 0) {
        edge(cpu, TG_MEMSET_EXIT);
        goto b_80010198;
    }
    edge(cpu, TG_MEMSET_LOOP);
b_80010188:
    {
        PsxRepeat q;
        uint8_t *dst;
        uint64_t n;
        if (psx_repeat_begin(cpu, &q) &&
            (n = psx_repeat_stores(cpu, r[A0], psx_repeat_room(&q, 4, count_left(r[A2])), 4, 0x80010188u, &dst))) {
            const uint32_t v = r[A1];
            for (uint64_t i = 0; i < n; i++) psx_repeat_put_word(dst + 4 * i, v);
            r[A2] -= (uint32_t)n;
            r[A0] += 4 * (uint32_t)n;
            q.stores = n;
            psx_repeat_blocks(&q, n, 4);
            psx_repeat_end(&q, 0x80010188u);
            if (r[A2] == 0) goto b_80010198;
        }
    }
    TG_BLOCK(0x80010188u, 4, 4);
    psx_native_store_word(cpu, 0x80010188u, r[A0], r[A1]);
    r[A2] += 0xFFFFFFFFu;
    {
        bool taken = r[A2] != 0;
        r[A0] += 4;
        if (taken) {
            edge(cpu, TG_MEMSET_LOOP);
            goto b_80010188;
        }
    }
    edge(cpu, TG_MEMSET_EXIT);
b_80010198:
    TG_BLOCK(0x80010198u, 2, 2);
    {
        uint32_t t = r[RA];
        edge(cpu, t);
        cpu->pc = t;
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_memcpy: a load and a store per iteration, in that order (overlapping copies included).
void func_800101A0(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_MEMCPY_LOOP: goto b_800101A8;
        case TG_MEMCPY_EXIT: goto b_800101C0;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_MEMCPY;
    TG_BLOCK(0x800101A0u, 2, 2);
    if (r[A2] == 0) {
        edge(cpu, TG_MEMCPY_EXIT);
        goto b_800101C0;
    }
    edge(cpu, TG_MEMCPY_LOOP);
b_800101A8:
    {
        PsxRepeat q;
        const uint8_t *src;
        uint8_t *dst;
        uint64_t n;
        if (psx_repeat_begin(cpu, &q) &&
            (n = psx_repeat_loads(r[A1], psx_repeat_room(&q, 8, count_left(r[A2])), 4, &src)) &&
            (n = psx_repeat_stores(cpu, r[A0], n, 4, 0x800101B4u, &dst))) {
            uint32_t w = 0;
            for (uint64_t i = 0; i < n; i++) {
                w = psx_repeat_word(src + 4 * i);
                psx_repeat_put_word(dst + 4 * i, w);
            }
            r[T0] = w;
            r[A1] += 4 * (uint32_t)n;
            r[A2] -= (uint32_t)n;
            r[A0] += 4 * (uint32_t)n;
            q.stores = n;
            psx_repeat_blocks(&q, n, 8);
            psx_repeat_end(&q, 0x800101B4u);
            if (r[A2] == 0) goto b_800101C0;
        }
    }
    TG_BLOCK(0x800101A8u, 6, 8);
    r[T0] = psx_native_span_word(cpu, r[A1]);
    r[A1] += 4;
    r[A2] += 0xFFFFFFFFu;
    psx_native_store_word(cpu, 0x800101B4u, r[A0], r[T0]);
    {
        bool taken = r[A2] != 0;
        r[A0] += 4;
        if (taken) {
            edge(cpu, TG_MEMCPY_LOOP);
            goto b_800101A8;
        }
    }
    edge(cpu, TG_MEMCPY_EXIT);
b_800101C0:
    TG_BLOCK(0x800101C0u, 2, 2);
    {
        uint32_t t = r[RA];
        edge(cpu, t);
        cpu->pc = t;
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_checksum: a load, a sum and an XOR per iteration.
void func_800101C8(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_CHECKSUM_LOOP: goto b_800101D0;
        case TG_CHECKSUM_EXIT: goto b_800101E8;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_CHECKSUM;
    TG_BLOCK(0x800101C8u, 2, 2);
    r[V0] = 0;
    r[V1] = 0;
    edge(cpu, TG_CHECKSUM_LOOP);
b_800101D0:
    {
        PsxRepeat q;
        const uint8_t *src;
        uint64_t n;
        if (psx_repeat_begin(cpu, &q) &&
            (n = psx_repeat_loads(r[A0], psx_repeat_room(&q, 8, count_left(r[A1])), 4, &src))) {
            uint32_t w = 0, sum = r[V0], x = r[V1];
            for (uint64_t i = 0; i < n; i++) {
                w = psx_repeat_word(src + 4 * i);
                sum += w;
                x ^= w;
            }
            r[T0] = w;
            r[V0] = sum;
            r[V1] = x;
            r[A1] -= (uint32_t)n;
            r[A0] += 4 * (uint32_t)n;
            psx_repeat_blocks(&q, n, 8);
            psx_repeat_end(&q, 0);
            if (r[A1] == 0) goto b_800101E8;
        }
    }
    TG_BLOCK(0x800101D0u, 6, 8);
    r[T0] = psx_native_span_word(cpu, r[A0]);
    r[A1] += 0xFFFFFFFFu;
    r[V0] += r[T0];
    r[V1] ^= r[T0];
    {
        bool taken = r[A1] != 0;
        r[A0] += 4;
        if (taken) {
            edge(cpu, TG_CHECKSUM_LOOP);
            goto b_800101D0;
        }
    }
    edge(cpu, TG_CHECKSUM_EXIT);
b_800101E8:
    TG_BLOCK(0x800101E8u, 2, 2);
    {
        uint32_t t = r[RA];
        edge(cpu, t);
        cpu->pc = t;
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_matvec: one block of 76 instructions per vector (20 loads, 16 products with their
// stalls, 4 stores), looping back to the entry.
void func_800101F0(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        if (resume == TG_MATVEC_EXIT) goto b_80010320;
    }
    g_psx_last_fn_entry = TG_MATVEC;
b_800101F0:
    {
        // While no output word lands on the matrix, the matrix stays as it is for the whole run:
        // every vector costs its block and the latency of each of its products, whose MFLO
        // follows its MULT at once.
        PsxRepeat q;
        const uint8_t *m, *in;
        uint8_t *out;
        uint64_t n;
        if (psx_repeat_begin(cpu, &q) && psx_repeat_loads(r[A0], 16, 4, &m) == 16) {
            uint32_t mat[16], cost = 116;
            for (uint32_t k = 0; k < 16; k++) {
                mat[k] = psx_repeat_word(m + 4 * k);
                cost += psx_mult_latency_s((int32_t)mat[k]);
            }
            n = psx_repeat_room(&q, cost, count_left(r[A3]));
            n = psx_repeat_loads(r[A1], 4 * n, 4, &in) / 4;
            n = psx_repeat_stores(cpu, r[A2], 4 * n, 4, 0x8001030Cu, &out) / 4;
            if (n != 0 && (out + 16 * n <= m || m + 64 <= out)) {
                uint32_t t[4] = {}, row_out = 0;
                for (uint64_t i = 0; i < n; i++) {
                    for (uint32_t k = 0; k < 4; k++) t[k] = psx_repeat_word(in + 16 * i + 4 * k);
                    for (uint32_t row = 0; row < 4; row++) {
                        uint32_t sum = 0;
                        for (uint32_t k = 0; k < 4; k++) sum += mat[4 * row + k] * t[k];
                        row_out = (uint32_t)((int32_t)sum >> 12);
                        psx_repeat_put_word(out + 16 * i + 4 * row, row_out);
                    }
                }
                const int64_t last = (int64_t)(int32_t)mat[15] * (int64_t)(int32_t)t[3];
                for (uint32_t k = 0; k < 4; k++) r[T0 + k] = t[k];
                r[T4] = mat[15];
                r[T5] = row_out;
                r[T6] = cpu->lo = (uint32_t)last;
                cpu->hi = (uint32_t)((uint64_t)last >> 32);
                r[A3] -= (uint32_t)n;
                r[A1] += 16 * (uint32_t)n;
                r[A2] += 16 * (uint32_t)n;
                q.stores = 4 * n;
                psx_repeat_blocks(&q, n, cost);
                // The last MFLO waited until its product was ready: then, at the run's end.
                cpu->hilo_ready_cycle = q.now;
                uint8_t &ld = cpu->load_delay[cpu->load_delay_index & 31];
                ld = n * (cost - 116) >= ld ? 0 : (uint8_t)(ld - n * (cost - 116));
                psx_repeat_end(&q, 0x8001030Cu);
                if (r[A3] == 0) goto b_80010320;
            }
        }
    }
    TG_BLOCK(0x800101F0u, 76, 116);
    for (uint32_t k = 0; k < 4; k++) r[T0 + k] = psx_native_span_word(cpu, r[A1] + 4 * k);
    matvec_row(cpu, 0, 0x80010240u);
    matvec_row(cpu, 1, 0x80010284u);
    matvec_row(cpu, 2, 0x800102C8u);
    matvec_row(cpu, 3, 0x8001030Cu);
    r[A3] += 0xFFFFFFFFu;
    r[A1] += 16;
    {
        bool taken = r[A3] != 0;
        r[A2] += 16;
        if (taken) {
            edge(cpu, TG_MATVEC);
            goto b_800101F0;
        }
    }
    edge(cpu, TG_MATVEC_EXIT);
b_80010320:
    TG_BLOCK(0x80010320u, 2, 2);
    {
        uint32_t t = r[RA];
        edge(cpu, t);
        cpu->pc = t;
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_list: passes over the list; each node's block loads the value and the next pointer.
void func_80010328(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_LIST_PASS: goto b_80010330;
        case TG_LIST_NODE: goto b_80010338;
        case TG_LIST_NEXT_PASS: goto b_8001034C;
        case TG_LIST_EXIT: goto b_80010358;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_LIST;
    TG_BLOCK(0x80010328u, 2, 2);
    r[V0] = 0;
    r[V1] = 0;
    edge(cpu, TG_LIST_PASS);
b_80010330:
    TG_BLOCK(0x80010330u, 2, 2);
    {
        bool taken = r[A0] == 0;
        r[T0] = r[A0];
        if (taken) {
            edge(cpu, TG_LIST_NEXT_PASS);
            goto b_8001034C;
        }
    }
    edge(cpu, TG_LIST_NODE);
b_80010338:
    {
        PsxRepeat q;
        if (psx_repeat_begin(cpu, &q) && psx_repeat_loads_direct()) {
            const uint64_t most = psx_repeat_room(&q, 9, ~0ull);
            uint32_t t0 = r[T0], t1 = r[T1], v0 = r[V0];
            uint64_t k = 0;
            bool ended = false;
            while (k < most) {
                const uint8_t *node = psx_repeat_load_span(t0, 8);
                if (!node) break;
                t1 = psx_repeat_word(node + 4);
                t0 = psx_repeat_word(node);
                v0 += t1;
                k++;
                if (t0 == 0) {
                    ended = true;
                    break;
                }
            }
            if (k != 0) {
                r[T0] = t0;
                r[T1] = t1;
                r[V0] = v0;
                r[V1] += (uint32_t)k;
                psx_repeat_blocks(&q, k, 9);
                psx_repeat_end(&q, 0);
                if (ended) goto b_8001034C;
            }
        }
    }
    TG_BLOCK(0x80010338u, 5, 9);
    r[T1] = psx_native_span_word(cpu, r[T0] + 4);
    r[T0] = psx_native_span_word(cpu, r[T0]);
    r[V0] += r[T1];
    {
        bool taken = r[T0] != 0;
        r[V1] += 1;
        if (taken) {
            edge(cpu, TG_LIST_NODE);
            goto b_80010338;
        }
    }
    edge(cpu, TG_LIST_NEXT_PASS);
b_8001034C:
    TG_BLOCK(0x8001034Cu, 3, 3);
    r[A1] += 0xFFFFFFFFu;
    if (r[A1] != 0) {
        edge(cpu, TG_LIST_PASS);
        goto b_80010330;
    }
    edge(cpu, TG_LIST_EXIT);
b_80010358:
    TG_BLOCK(0x80010358u, 2, 2);
    {
        uint32_t t = r[RA];
        edge(cpu, t);
        cpu->pc = t;
    }
leave:
    psx_cyc_bb_defer_end();
}

// tg_transform: RTPT and NCLIP per triangle, AVSZ3 and the stores for the front-facing ones.
// Every iteration calls the GTE, so it runs block by block.
void func_80010360(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_TRANSFORM_LOOP: goto b_80010368;
        case TG_TRANSFORM_FRONT: goto b_80010398;
        case TG_TRANSFORM_NEXT: goto b_800103B8;
        case TG_TRANSFORM_EXIT: goto b_800103C0;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_TRANSFORM;
    TG_BLOCK(0x80010360u, 2, 2);
    {
        bool taken = r[A1] == 0;
        r[V0] = 0;
        if (taken) {
            edge(cpu, TG_TRANSFORM_EXIT);
            goto b_800103C0;
        }
    }
    edge(cpu, TG_TRANSFORM_LOOP);
b_80010368:
    TG_BLOCK(0x80010368u, 12, 24);
    lwc2_vertices(cpu, r[A0]);
    gte_command_pair_mfc2<0x0280030u, 0x1400006u, 24>(cpu, T0);   // RTPT, NCLIP, MFC2 of MAC0
    r[A0] += 24;
    {
        bool taken = (int32_t)r[T0] < 0;
        r[A1] += 0xFFFFFFFFu;
        if (taken) {
            edge(cpu, TG_TRANSFORM_NEXT);
            goto b_800103B8;
        }
    }
    edge(cpu, TG_TRANSFORM_FRONT);
b_80010398:
    TG_BLOCK(0x80010398u, 8, 8);
    gte_command<0x158002Du>(cpu);   // AVSZ3
    swc2_screen_otz(cpu, 0x8001039Cu, r[A2], T1, 0x800103B0u);   // and MFC2 of OTZ, its SW
    r[V0] += 1;
    r[A2] += 16;
    edge(cpu, TG_TRANSFORM_NEXT);
b_800103B8:
    TG_BLOCK(0x800103B8u, 2, 2);
    if (r[A1] != 0) {
        edge(cpu, TG_TRANSFORM_LOOP);
        goto b_80010368;
    }
    edge(cpu, TG_TRANSFORM_EXIT);
b_800103C0:
    TG_BLOCK(0x800103C0u, 2, 2);
    {
        uint32_t t = r[RA];
        edge(cpu, t);
        cpu->pc = t;
    }
leave:
    psx_cyc_bb_defer_end();
}

}  // extern "C"
