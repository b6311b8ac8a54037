// CPU context session set-up and its snapshot payloads.
#include "psx_cpu_context.h"

#include <cstddef>
#include <cstring>

#include "psx_core_hooks.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_log.h"
#include "psx_memory.h"
#include "psx_observers.h"
#include "psx_trace_facts.h"
#include "savestate.h"

CPUState *debug_cpu_ptr = nullptr;
int g_boot_state_cpu_timing_restored = 0;

void psx_cpu_context_init(CPUState *ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->pending_load_reg = PSX_LOAD_REG_NONE;
    psx_icache_reset();
    ctx->read_word = psx_read_word;
    ctx->write_word = psx_write_word;
    ctx->read_half = psx_read_half;
    ctx->write_half = psx_write_half;
    ctx->read_byte = psx_read_byte;
    ctx->write_byte = psx_write_byte;
    ctx->pc = PSX_RESET_VECTOR;
    ctx->cop0[PSX_COP0_SR] = PSX_SR_RESET;
    memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    debug_cpu_ptr = ctx;
    psx_observers_run(PSX_OBSERVE_CPU_BOUND, ctx, 0);
}

size_t psx_cpu_snapshot_size(void) { return PSX_CPU_SECTION_BYTES; }

int psx_cpu_snapshot_write(const CPUState *ctx, uint8_t *out, size_t size) {
    if (!ctx || !out || size != PSX_CPU_SECTION_BYTES) return 0;
    std::memcpy(out, ctx, PSX_CPU_SECTION_BYTES);
    // GTE data words as a move from the register returns them: translated code may have
    // stored some of them raw.
    for (uint32_t n = 0; n < 32; n++) {
        uint32_t v = g_psx_hooks.cop2.read_data(ctx, n);
        std::memcpy(out + offsetof(CPUState, gte_data) + 4 * n, &v, 4);
    }
    return 1;
}

int psx_cpu_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in || size != PSX_CPU_SECTION_BYTES)
        return psx_fail(err, err_size, "cpu: section is %zu bytes, want %u", in ? size : 0, (unsigned)PSX_CPU_SECTION_BYTES);
    return 1;
}

int psx_cpu_snapshot_read(CPUState *ctx, const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!ctx) return psx_fail(err, err_size, "cpu: no context");
    if (!psx_cpu_snapshot_validate(in, size, err, err_size)) return 0;
    std::memcpy(ctx, in, PSX_CPU_SECTION_BYTES);
    ctx->gpr[0] = 0;
    psx_irq_refresh_cause_ip2();   // CAUSE.IP2 follows I_STAT and I_MASK, not the saved word
    return 1;
}

namespace {
void put(uint8_t *&p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) *p++ = (uint8_t)(v >> (8 * i));
}
uint64_t get(const uint8_t *&p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint64_t)*p++ << (8 * i);
    return v;
}
}  // namespace

size_t psx_cpu_timing_snapshot_size(void) { return PSX_CPU_TIMING_BYTES; }

int psx_cpu_timing_snapshot_write(const CPUState *ctx, uint8_t *out, size_t size) {
    if (!ctx || !out || size != PSX_CPU_TIMING_BYTES) return 0;
    uint8_t *p = out;
    put(p, ctx->hilo_ready_cycle, 8);
    put(p, ctx->gte_ready_cycle, 8);
    std::memcpy(p, ctx->load_delay, sizeof ctx->load_delay);
    p += sizeof ctx->load_delay;
    *p++ = ctx->load_delay_index;
    *p++ = ctx->last_load_reg;
    *p++ = ctx->pending_load_reg;
    put(p, ctx->pending_load_latency, 4);
    return 1;
}

int psx_cpu_timing_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in || size != PSX_CPU_TIMING_BYTES)
        return psx_fail(err, err_size, "cpu: timing section is %zu bytes, want %u", in ? size : 0, (unsigned)PSX_CPU_TIMING_BYTES);
    const uint8_t *tail = in + 16 + 33;
    if (tail[0] > 31) return psx_fail(err, err_size, "cpu: load-delay index %u out of range", tail[0]);
    if (tail[1] > PSX_LOAD_REG_NONE) return psx_fail(err, err_size, "cpu: last load register 0x%02X out of range", tail[1]);
    if (tail[2] > PSX_LOAD_REG_NONE) return psx_fail(err, err_size, "cpu: pending load register 0x%02X out of range", tail[2]);
    return 1;
}

int psx_cpu_timing_snapshot_read(CPUState *ctx, const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!ctx) return psx_fail(err, err_size, "cpu: no context");
    if (!psx_cpu_timing_snapshot_validate(in, size, err, err_size)) return 0;
    const uint8_t *p = in;
    ctx->hilo_ready_cycle = get(p, 8);
    ctx->gte_ready_cycle = get(p, 8);
    std::memcpy(ctx->load_delay, p, sizeof ctx->load_delay);
    p += sizeof ctx->load_delay;
    ctx->load_delay_index = *p++;
    ctx->last_load_reg = *p++;
    ctx->pending_load_reg = *p++;
    ctx->pending_load_latency = (uint32_t)get(p, 4);
    g_boot_state_cpu_timing_restored = 1;
    return 1;
}
