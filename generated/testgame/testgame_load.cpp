// Hand-written translation of the loading wait's VSync query (testgame_load.S) in the translated
// shape. The wait that polls it has none: it runs in the interpreter, which calls the query as
// compiled code.
#include <cstdint>

#include "psx_translated_shape.h"
#include "testgame.h"
#include "testgame_shape.h"

using namespace tg;

extern "C" {

// tg_vsync: the query form reads the counter; the waiting form returns 0.
void func_80010400(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    g_psx_cyc_bb_defer += 1;
    if (uint32_t resume = cpu->pc) {
        cpu->pc = 0;
        switch (resume) {
        case TG_VSYNC_QUERY: goto b_80010440;
        case TG_VSYNC_WAIT: goto b_80010450;
        case TG_VSYNC_LEAVE: goto b_80010530;
        default: break;
        }
    }
    g_psx_last_fn_entry = TG_VSYNC;
    TG_BLOCK(0x80010400u, 16, 26);
    r[V0] = psx_native_span_word(cpu, 0x80090010u);
    r[V1] = psx_native_span_word(cpu, 0x80090014u);
    r[SP] += 0xFFFFFFE0u;
    psx_native_store_word(cpu, 0x80010414u, r[SP] + 24, r[RA]);
    psx_native_store_word(cpu, 0x80010418u, r[SP] + 20, r[S1]);
    psx_native_store_word(cpu, 0x8001041Cu, r[SP] + 16, r[S0]);
    r[S0] = psx_native_span_word(cpu, r[V0]);
    r[V0] = psx_native_span_word(cpu, r[V1]);
    r[V1] = psx_native_span_word(cpu, 0x80090018u);
    r[V0] -= r[V1];
    {
        bool taken = (int32_t)r[A0] >= 0;
        r[S1] = r[V0] & 0xFFFFu;
        if (taken) {
            edge(cpu, TG_VSYNC_WAIT);
            goto b_80010450;
        }
    }
    edge(cpu, TG_VSYNC_QUERY);
b_80010440:
    TG_BLOCK(0x80010440u, 4, 6);
    r[V0] = psx_native_span_word(cpu, 0x8009001Cu);
    edge(cpu, TG_VSYNC_LEAVE);
    goto b_80010530;
b_80010450:
    TG_BLOCK(0x80010450u, 2, 2);
    r[V0] = 0;
    edge(cpu, TG_VSYNC_LEAVE);
b_80010530:
    TG_BLOCK(0x80010530u, 6, 12);
    r[RA] = psx_native_span_word(cpu, r[SP] + 24);
    r[S1] = psx_native_span_word(cpu, r[SP] + 20);
    r[S0] = psx_native_span_word(cpu, r[SP] + 16);
    r[SP] += 32;
    {
        uint32_t t = r[RA];
        edge(cpu, t);
        cpu->pc = t;
    }
leave:
    psx_cyc_bb_defer_end();
}

}  // extern "C"
