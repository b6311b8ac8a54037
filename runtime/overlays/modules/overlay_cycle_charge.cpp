// What module code reports to the clock and to the loader: its cycle charges (scaled by the
// guest cycle scale with the remainder kept, batched cycles folded in, devices serviced at their
// deadline) and an entry it cannot resume, after which the address runs in the interpreter.
#include "overlay_loader.h"
#include "overlay_modules.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_ls_shadow.h"

namespace {

uint64_t s_bad_entry_count = 0;
uint32_t s_bad_entry_owner = 0, s_bad_entry_pc = 0;
int s_bad_entry_raised = 0;

bool slow_stepping() { return g_ls_replay_active || g_event_step_conservative; }

}  // namespace

void overlay_cpu_charge(uint32_t n) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        const uint64_t t = (uint64_t)g_psx_gcs_recip_q16 * n + g_psx_gcs_frac;
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFF);
        n = (uint32_t)(t >> 16);
        if (n == 0) return;
    }
    if (const uint32_t batch = g_psx_cyc_batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        const uint32_t sum = batch + n;
        if (sum >= batch) {
            n = sum;
        } else {
            // The batch and the charge overflow 32 bits together: the batch goes first.
            psx_cycle_count += batch;
            if (psx_in_device_service) {
                if (slow_stepping()) psx_advance_cycles_slow(n);
                else psx_cycle_count += n;
                return;
            }
            if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        }
    }
    if (n == 0) return;
    if (slow_stepping()) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

void psx_native_bad_entry(CPUState *, uint32_t owner_function, uint32_t pc) {
    s_bad_entry_count++;
    s_bad_entry_owner = owner_function;
    s_bad_entry_pc = pc;
    s_bad_entry_raised = 1;
}

// Kept for the native call of overlay dispatch, which runs the address in the interpreter
// when the module reported a bad entry during the call.
int overlay_bad_entry_take(void) {
    const int raised = s_bad_entry_raised;
    s_bad_entry_raised = 0;
    return raised;
}

// Kept for the debug server's overlay diagnostics.
extern "C" void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint64_t *count) {
    if (owner) *owner = s_bad_entry_owner;
    if (pc) *pc = s_bad_entry_pc;
    if (count) *count = s_bad_entry_count;
}
