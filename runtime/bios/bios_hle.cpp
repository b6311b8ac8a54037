/*
 * Answers the guest's B0 event calls by working directly on its event table, can skip the BIOS
 * shell once, and logs calls in a ring. psx_bios_hle_configure installs bios_hle_dispatch as the
 * hook only when one of the two switches is on, so with both off nothing is logged. The hook
 * returns 1 when it has done the work itself and 0 when it has not. No copy of the event table is
 * kept here: every call reads it again from guest memory.
 */
#include "bios_hle.h"

#include "cpu_state.h"
#include "dirty_ram.h"
#include "fntrace.h"
#include "psx_bios_dispatch.h"
#include "psx_clock.h"
#include "psx_demand_zero.h"
#include "psx_translated_helpers.h"
#include "psx_bios_backend.h"
#include "psx_bios_interp.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kEcbTableVar = 0xA0000120u;
constexpr uint32_t kEcbSizeVar = 0xA0000124u;
constexpr uint32_t kCurrentThreadVar = 0xA0000108u;
// How many of the newest entries a call is compared with before it gets its own, so that a guest
// polling a few events in turn raises repeat counts and does not flush the ring.
constexpr uint32_t kFoldWindow = 8;

bool s_call_hle_on = false;
bool s_boot_skip_on = false;
bool s_shell_skipped = false;

PsxHleCall s_ring[PSX_HLE_RING_SIZE];
uint64_t s_ring_seq = 0;

// Follows two pointers: the variable holds the address of a cell, and that cell holds the result.
// The mask drops the segment bits (0xA0000500 becomes 0x500) so that the bounds check compares
// physical addresses; a null or out-of-RAM pointer gives 0.
uint32_t current_tcb(CPUState *cpu) {
    uint32_t at = cpu->read_word(kCurrentThreadVar);
    if (at == 0 || (at & 0x1FFFFFFFu) >= g_psx_ram_size) return 0;
    return cpu->read_word(at);
}

// The argument and return-address registers as the call found them (an event handler run
// by DeliverEvent changes them before the call is recorded).
struct CallRegs {
    uint32_t a0, a1, a2, a3, ra;
};

CallRegs call_regs(const CPUState *cpu) {
    return CallRegs{cpu->gpr[R_A0], cpu->gpr[R_A1], cpu->gpr[R_A2], cpu->gpr[R_A3], cpu->gpr[R_RA]};
}

// Folds a call into a recent entry when all fields but the times agree; that entry keeps its seq
// and first cycle, and only repeat and cycle_last move. s_ring_seq therefore counts entries, not
// calls.
void record(CPUState *cpu, const CallRegs &regs, uint32_t vec, uint32_t fn, uint32_t v0, uint8_t route) {
    PsxHleCall c{};
    c.vec = vec;
    c.fn = fn;
    c.a0 = regs.a0;
    c.a1 = regs.a1;
    c.a2 = regs.a2;
    c.a3 = regs.a3;
    c.ra = regs.ra;
    c.v0 = v0;
    c.tcb = current_tcb(cpu);
    c.route = route;
    c.exc = psx_get_in_exception() ? 1 : 0;
    uint64_t now = psx_get_cycle_count();
    // Limits the search to entries that exist: with s_ring_seq at 3, k runs from 1 to 3 and visits
    // entries 2, 1 and 0, and the subtraction below cannot go under zero.
    uint64_t look = s_ring_seq < kFoldWindow ? s_ring_seq : kFoldWindow;
    for (uint64_t k = 1; k <= look; k++) {
        PsxHleCall &e = s_ring[(s_ring_seq - k) & (PSX_HLE_RING_SIZE - 1)];
        if (e.vec == c.vec && e.fn == c.fn && e.route == c.route && e.a0 == c.a0 && e.a1 == c.a1 && e.a2 == c.a2 &&
            e.a3 == c.a3 && e.ra == c.ra && e.v0 == c.v0 && e.tcb == c.tcb && e.exc == c.exc) {
            e.repeat++;
            e.cycle_last = now;
            return;
        }
    }
    c.seq = s_ring_seq;
    c.cycle = c.cycle_last = now;
    c.repeat = 1;
    s_ring[s_ring_seq & (PSX_HLE_RING_SIZE - 1)] = c;
    s_ring_seq++;
}

uint32_t ecb_word(CPUState *cpu, uint32_t table, uint32_t index, uint32_t offset) {
    return cpu->read_word(table + index * PSX_HLE_ECB_SIZE + offset);
}

void ecb_set(CPUState *cpu, uint32_t table, uint32_t index, uint32_t offset, uint32_t value) {
    cpu->write_word(table + index * PSX_HLE_ECB_SIZE + offset, value);
}

enum : uint32_t { kClass = 0, kStatus = 4, kSpec = 8, kMode = 12, kHandler = 16 };

// Runs a guest handler as a nested call that ends at deliver_event_ret. RA and the execution phase
// are put back afterwards; other registers keep what the handler left in them.
void run_handler(CPUState *cpu, uint32_t handler) {
    uint32_t ret = psx_bios_image.deliver_event_ret;
    uint32_t saved_ra = cpu->gpr[R_RA];
    uint32_t saved_phase = g_exec_phase;
    cpu->gpr[R_RA] = ret;
    g_exec_phase = PSX_PHASE_COMPILED;
    psx_dispatch_call(cpu, handler, ret);
    g_exec_phase = saved_phase;
    cpu->gpr[R_RA] = saved_ra;
}

// Answers one B0 event call; false when it is not one of them or the table is unusable.
bool event_call(CPUState *cpu, uint32_t fn, uint32_t *v0, uint32_t *cost) {
    uint32_t table = cpu->read_word(kEcbTableVar);
    if (table == 0) return false;
    uint32_t count = cpu->read_word(kEcbSizeVar) / PSX_HLE_ECB_SIZE;
    // An implausible entry count makes the call go unanswered, before anything in the table is
    // changed.
    if (count < 1 || count > PSX_HLE_ECB_MAX) return false;
    uint32_t a0 = cpu->gpr[R_A0], a1 = cpu->gpr[R_A1];
    // OpenEvent puts the entry's index in the low bits of the handle, so the handle calls below
    // recover it with this mask.
    uint32_t index = a0 & 0xFFFF;
    switch (fn) {
    case 0x07:  // DeliverEvent(class, spec)
        for (uint32_t i = 0; i < count; i++) {
            // Status, class and spec are read from guest memory at each step, so a handler run for
            // one entry can enable, disable or close later entries and this loop sees it.
            if (ecb_word(cpu, table, i, kStatus) != PSX_ECB_ENABLED || ecb_word(cpu, table, i, kClass) != a0 ||
                ecb_word(cpu, table, i, kSpec) != a1)
                continue;
            uint32_t mode = ecb_word(cpu, table, i, kMode);
            if (mode == PSX_ECB_MODE_READY) {
                ecb_set(cpu, table, i, kStatus, PSX_ECB_READY);
            } else if (mode == PSX_ECB_MODE_CALL) {
                uint32_t handler = ecb_word(cpu, table, i, kHandler);
                if (handler && psx_bios_image.deliver_event_ret) run_handler(cpu, handler);
            }
        }
        *v0 = 0;
        *cost = 36 + 12 * count;
        return true;
    case 0x08:  // OpenEvent(class, spec, mode, handler)
        for (uint32_t i = 0; i < count; i++) {
            if (ecb_word(cpu, table, i, kStatus) != PSX_ECB_FREE) continue;
            ecb_set(cpu, table, i, kClass, a0);
            ecb_set(cpu, table, i, kSpec, a1);
            ecb_set(cpu, table, i, kMode, cpu->gpr[R_A2]);
            ecb_set(cpu, table, i, kHandler, cpu->gpr[R_A3]);
            // A new event starts disabled: DeliverEvent matches enabled entries only, so nothing
            // reaches it before EnableEvent.
            ecb_set(cpu, table, i, kStatus, PSX_ECB_DISABLED);
            *v0 = PSX_HLE_EVENT_HANDLE | i;
            *cost = 46 + 6 * i;
            return true;
        }
        *v0 = 0xFFFFFFFFu;
        *cost = 40 + 6 * count;
        return true;
    case 0x09:  // CloseEvent(handle)
        ecb_set(cpu, table, index, kStatus, PSX_ECB_FREE);
        *v0 = 1;
        *cost = 36;
        return true;
    case 0x0B: {  // TestEvent(handle)
        bool ready = ecb_word(cpu, table, index, kStatus) == PSX_ECB_READY;
        // A successful test consumes the event and arms it again. DeliverEvent passes over entries
        // that are already ready, so two deliveries before one test count as one.
        if (ready) ecb_set(cpu, table, index, kStatus, PSX_ECB_ENABLED);
        *v0 = ready ? 1 : 0;
        *cost = 40;
        return true;
    }
    case 0x0C:  // EnableEvent(handle)
    case 0x0D:  // DisableEvent(handle)
        // A free entry stays free, so a closed handle cannot be revived by enabling it; the call
        // still answers 1.
        if (ecb_word(cpu, table, index, kStatus) != PSX_ECB_FREE)
            ecb_set(cpu, table, index, kStatus, fn == 0x0C ? PSX_ECB_ENABLED : PSX_ECB_DISABLED);
        *v0 = 1;
        *cost = 40;
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" {

// Needs psx_bios_image filled in first, since each switch stays off when the image lacks the
// address it depends on. Calling it again rearms the shell skip.
void psx_bios_hle_configure(int call_hle, int boot_skip) {
    s_call_hle_on = call_hle && psx_bios_image.deliver_event_ret != 0;
    s_boot_skip_on = boot_skip && psx_bios_image.shell_entry_phys != 0;
    s_shell_skipped = false;
    psx_bios_set_hle_hook((s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr);
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }

// The low-level form names what runs the ROM: its compiled module, or the fallback interpreter
// (an image without a module, the kit's boot ROM, the built-in kernel).
const char *psx_bios_hle_backend_name(void) {
    if (psx_bios_interp_runs(psx_bios_active))
        return s_call_hle_on ? "HLE (interpreted LLE fallback)" : "LLE (interpreted BIOS)";
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

int bios_hle_dispatch(CPUState *cpu, uint32_t phys) {
    if (phys == 0xB0) {
        uint32_t fn = cpu->gpr[R_T1];
        CallRegs regs = call_regs(cpu);
        uint32_t v0 = 0, cost = 0;
        // With call emulation off, event_call is never reached and the B0 call is only logged, as
        // happens when the boot skip alone is on.
        if (!s_call_hle_on || !event_call(cpu, fn, &v0, &cost)) {
            record(cpu, regs, 0xB0, fn, 0, PSX_HLE_ROUTE_PASSED);
            return 0;
        }
        cpu->gpr[R_V0] = v0;
        psx_cpu_charge(cost);
        record(cpu, regs, 0xB0, fn, v0, PSX_HLE_ROUTE_ANSWERED);
        return 1;
    }
    if (phys == 0xA0 || phys == 0xC0) {
        record(cpu, call_regs(cpu), phys, cpu->gpr[R_T1], 0, PSX_HLE_ROUTE_PASSED);
        return 0;
    }
    uint32_t shell = psx_bios_image.shell_entry_phys;
    // Taken at most once per configure and only before the game starts; later arrivals at the
    // shell's address return 0.
    if (shell != 0 && phys == shell && s_boot_skip_on && !s_shell_skipped && !fntrace_is_game_started()) {
        s_shell_skipped = true;
        cpu->gpr[R_V0] = 0;
        record(cpu, call_regs(cpu), shell, 0, 0, PSX_HLE_ROUTE_SHELL_SKIP);
        return 1;
    }
    return 0;
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

// Null for an entry not yet written or already overwritten. The pointer is into the live ring, so
// later calls can change what it shows.
const PsxHleCall *psx_hle_ring_entry(uint64_t n) {
    if (n >= s_ring_seq || s_ring_seq - n > PSX_HLE_RING_SIZE) return nullptr;
    return &s_ring[n & (PSX_HLE_RING_SIZE - 1)];
}

}  // extern "C"

// Leaves the switches and s_shell_skipped alone, so a ring reset does not rearm the shell skip.
void psx_hle_ring_reset(void) {
    psx_demand_zero(s_ring, sizeof s_ring);
    s_ring_seq = 0;
}
