// A BIOS routine in the OpenBIOS translation style, for a synthetic ROM at 0xBFC00100:
//   1FC00100 lw t1, 0(a0) / addi t2, t1, 1 / sw t2, 4(a0) / jal 0xBFC00200 / nop
//   1FC00114 jr k0 / rfe
// ROM blocks fetch at 5 cycles per instruction; loads and stores test their alignment, ADDI
// tests for overflow, and the resume key of the second block has its own resume entry.
#include "testgame.h"

#include "debug_server.h"
#include "psx_exception.h"
#include "psx_irq.h"
#include "psx_translated_helpers.h"
#include "psx_translated_shape.h"
#include "psx_traps.h"

namespace {
enum : uint32_t { A0 = 4, T1 = 9, T2 = 10, K0 = 26, RA = 31 };
}

extern "C" {

void OpenBIOS_func_1FC00100(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_last_fn_entry = 0x1FC00100u;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        if (resume == 0xBFC00114u) goto b_BFC00114;
    }
    psx_cpu_charge(5 * 5 + 2);
    {
        uint32_t a = r[A0];
        if (a & 3) {
            psx_unaligned_access(cpu, a, 0xBFC00100u);
            goto leave;
        }
        r[T1] = psx_native_span_word(cpu, a);
    }
    {
        uint32_t s = r[T1] + 1;
        if ((~(r[T1] ^ 1u) & (r[T1] ^ s)) & 0x80000000u) {
            psx_arith_overflow(cpu);
            goto leave;
        }
        r[T2] = s;
    }
    {
        uint32_t a = r[A0] + 4;
        if (a & 3) {
            psx_unaligned_access(cpu, a, 0xBFC00108u);
            goto leave;
        }
        g_debug_last_store_pc = 0xBFC00108u;
        cpu->write_word(a, r[T2]);
    }
    r[RA] = 0xBFC00114u;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, 0xBFC00200u);
    cpu->pc = 0xBFC00200u;
    goto leave;
b_BFC00114:
    psx_cpu_charge(2 * 5);
    {
        uint32_t t = r[K0];
        uint32_t &sr = cpu->cop0[PSX_COP0_SR];
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        (void)psx_rfe_mark_escape();
        psx_cyc_batch_flush();
        psx_check_interrupts_at(cpu, t);
        cpu->pc = t;
    }
leave:
    psx_cyc_bb_defer_end();
}

void OpenBIOS_func_1FC00100_cont_BFC00114(CPUState *cpu) {
    cpu->pc = 0xBFC00114u;
    OpenBIOS_func_1FC00100(cpu);
}

constexpr PsxBiosDispatchRow psx_testgame_bios_rows[TG_BIOS_ROWS] = {
    {0x1FC00100u, OpenBIOS_func_1FC00100},
    {0x1FC00114u, OpenBIOS_func_1FC00100_cont_BFC00114},
};

const PsxGeneratedTables psx_testgame_bios_tables = {psx_testgame_bios_rows, TG_BIOS_ROWS, nullptr, 0, nullptr, 0,
                                                     nullptr, 0, 0, 0, 0};

}  // extern "C"
