// Multiply/divide and GTE stall model.
#include "psx_stall.h"

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"

const uint8_t PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                                    10, 10, 10, 10, 10, 10, 10, 10, 10, 7, 7, 7};

const uint8_t PSX_GTE_LAT_M1[64] = {
    /*00*/ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /*10*/ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /*20*/ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /*30*/ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

uint64_t psx_muldiv_set(CPUState *ctx, uint32_t latency) {
    psx_fold_pending_charges();
    ctx->hilo_ready_cycle = psx_cycle_count + psx_guest_cycle_scale_apply(latency);
    return ctx->hilo_ready_cycle;
}

void psx_muldiv_stall(CPUState *ctx) {
    psx_fold_pending_charges();
    uint64_t now = psx_cycle_count, ready = ctx->hilo_ready_cycle;
    if (now >= ready) return;
    if (ready == now + 1) {
        ctx->hilo_ready_cycle = now;
        return;
    }
    uint64_t s = ready - now;
    uint8_t &ld = ctx->load_delay[ctx->load_delay_index & 31];
    ld = s >= ld ? 0 : (uint8_t)(ld - s);
    psx_charge_cycles((uint32_t)(s > 0xFFFFFFFFu ? 0xFFFFFFFFu : s));
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3F]; }

uint64_t psx_gte_set(CPUState *ctx, uint32_t latency) {
    psx_fold_pending_charges();
    if (psx_cycle_count < ctx->gte_ready_cycle) psx_charge_cycles((uint32_t)(ctx->gte_ready_cycle - psx_cycle_count));
    ctx->gte_ready_cycle = psx_cycle_count + psx_guest_cycle_scale_apply(latency);
    return ctx->gte_ready_cycle;
}

void psx_gte_read(CPUState *ctx, uint32_t dest_reg) {
    psx_fold_pending_charges();
    if (psx_cycle_count < ctx->gte_ready_cycle) {
        uint32_t d = (uint32_t)(ctx->gte_ready_cycle - psx_cycle_count);
        ctx->pending_load_latency = d;
        psx_charge_cycles(d);
    } else {
        ctx->pending_load_latency = 0;
    }
    ctx->pending_load_reg = (uint8_t)(dest_reg <= 31 ? dest_reg : PSX_LOAD_REG_NONE);
}

void psx_gte_stall(CPUState *ctx) {
    psx_fold_pending_charges();
    if (psx_cycle_count < ctx->gte_ready_cycle) psx_charge_cycles((uint32_t)(ctx->gte_ready_cycle - psx_cycle_count));
}
