// The interrupt safe points of native module code (service slots 1 and 2), under the overlay
// interrupt policy: checks may be skipped inside call units started by the interpreter,
// suppressed (or let through every N-th call), spaced by a guest-cycle budget, or kept from a
// CD-ROM-only interrupt; a check that finds nothing to deliver goes no further.
#include <cstdlib>

#include "cpu_state.h"
#include "overlay_candidates.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_modules.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_hot_flags.h"
#include "psx_idle_skip.h"
#include "psx_irq.h"

namespace {

constexpr uint32_t kCdromBit = 1u << 2;

struct Policy {
    int suppress = 0;
    uint32_t rate_limit = 0;
    uint32_t budget = 0;
    int no_cdrom = 0;
    int defer_cdrom = 0;
    int post_pump = 0;
    int unit_irq_defer = -1;   // read at first use
};
Policy s_policy;

struct Counters {
    uint64_t calls = 0;
    uint64_t in_unit = 0, suppressed = 0, nothing_pending = 0, sr = 0, no_delivery = 0, entered = 0;
    uint64_t last_check_cycle = 0;
    int check_ran = 0;
};
Counters s_ci;

// A switch is set when its value is non-empty and does not start with '0'.
bool switch_on(const char *name) {
    const std::string v = psx_env_text(name, "");
    return !v.empty() && v[0] != '0';
}

// A number in decimal, 0x hexadecimal or 0 octal; 0 when unset or not a number.
uint32_t number(const char *name) {
    const std::string v = psx_env_text(name, "");
    if (v.empty()) return 0;
    char *end = nullptr;
    const unsigned long n = std::strtoul(v.c_str(), &end, 0);
    return end && *end == 0 ? (uint32_t)n : 0;
}

bool unit_irq_defer() {
    if (s_policy.unit_irq_defer < 0) {
        const std::string v = psx_env_text("PSX_OVERLAY_UNIT_IRQ_DEFER", "");
        s_policy.unit_irq_defer = !v.empty() && (v[0] == 'Y' || v[0] == 'y' || v[0] == '1');
    }
    return s_policy.unit_irq_defer != 0;
}

bool suppressed_now() {
    if (overlay_shadow_running()) return true;
    if (s_policy.suppress && (s_policy.rate_limit == 0 || ++s_ci.calls % s_policy.rate_limit != 0)) return true;
    return s_policy.no_cdrom && (i_stat & i_mask) == kCdromBit;
}

// Whether this safe point goes on to a real check.
bool admitted(CPUState *cpu) {
    if (unit_irq_defer() && g_call_unit_depth > 0) {
        s_ci.in_unit++;
        return false;
    }
    if (suppressed_now()) {
        s_ci.suppressed++;
        return false;
    }
    if (s_policy.budget) {
        const uint64_t now = psx_get_cycle_count();
        if (s_ci.check_ran && now - s_ci.last_check_cycle < s_policy.budget) {
            s_ci.suppressed++;
            return false;
        }
        s_ci.check_ran = 1;
        s_ci.last_check_cycle = now;
    }
    if ((i_stat & i_mask) == 0) {
        s_ci.nothing_pending++;
        return false;
    }
    if ((cpu->cop0[PSX_COP0_SR] & 0x401u) != 0x401u) {
        s_ci.sr++;
        return false;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        s_ci.no_delivery++;
        return false;
    }
    s_ci.entered++;
    return true;
}

// With CD-ROM deferral on, the check runs with the CD-ROM bit of I_STAT hidden.
template <typename Check>
void run_check(Check check) {
    const bool hide = s_policy.defer_cdrom && (i_stat & kCdromBit);
    if (hide) {
        i_stat &= ~kCdromBit;
        psx_irq_mark_pending();
    }
    check();
    if (hide) {
        i_stat |= kCdromBit;
        psx_irq_mark_pending();
    }
}

bool inside_innermost(uint32_t resume) {
    const OverlayCandidate *c = overlay_candidate_at(overlay_active_innermost());
    if (!c || (resume & 0xE0000000u) != c->segment) return false;
    const uint32_t p = resume & 0x1FFFFFFFu;
    for (int i = 0; i < c->range_count; i++)
        if (p >= c->start[i] && p - c->start[i] < c->length[i]) return true;
    return false;
}

// Cycles a module may count before its next block end must call: none while a charge is not a
// plain add, a safe point could find something or its policy counts the checks it makes.
uint32_t quiet_cycles() {
    const uint32_t busy = g_psx_clock_slow | g_psx_cyc_batch |
                          (uint32_t)psx_in_device_service | (i_stat & i_mask) | (uint32_t)s_policy.suppress |
                          s_policy.budget;
    if (busy || overlay_shadow_running() || (unit_irq_defer() && g_call_unit_depth > 0)) return 0;
    const uint64_t now = psx_cycle_count, deadline = psx_next_service_cycle;
    if (now >= deadline) return 0;
    return deadline - now < 0x40000000u ? (uint32_t)(deadline - now) : 0x40000000u;
}

}  // namespace

void overlay_irq_policy_init(void) {
    s_policy = Policy{};
    s_ci = Counters{};
    if (switch_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        s_policy.suppress = 1;
        overlay_loader_note("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (!psx_env_text("PSX_OVERLAY_IRQ_RATELIMIT", "").empty()) {
        const uint32_t n = number("PSX_OVERLAY_IRQ_RATELIMIT");
        s_policy.suppress = 1;
        s_policy.rate_limit = n ? n : 1;
        overlay_loader_note("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s_policy.rate_limit);
    }
    if ((s_policy.budget = number("PSX_OVERLAY_IRQ_BUDGET")) != 0)
        overlay_loader_note("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s_policy.budget);
    if ((s_policy.no_cdrom = switch_on("PSX_OVERLAY_IRQ_NO_CDROM")))
        overlay_loader_note("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    if ((s_policy.defer_cdrom = switch_on("PSX_OVERLAY_IRQ_DEFER_CDROM")))
        overlay_loader_note("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    if ((s_policy.post_pump = switch_on("PSX_OVERLAY_IRQ_POST_PUMP")))
        overlay_loader_note("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
}

void overlay_post_dispatch_irq_pump(CPUState *cpu) {
    if (!s_policy.post_pump || overlay_shadow_running()) return;
    if (s_policy.budget) {
        const uint64_t now = psx_get_cycle_count();
        if (s_ci.check_ran && now - s_ci.last_check_cycle < s_policy.budget) return;
        s_ci.check_ran = 1;
        s_ci.last_check_cycle = now;
    }
    if (cpu->pc) psx_check_interrupts_at(cpu, cpu->pc);
    else psx_check_interrupts(cpu);
}

uint32_t overlay_block_end_quiet(CPUState *cpu, uint32_t cycles, uint32_t quiet_points, uint32_t resume) {
    s_ci.nothing_pending += quiet_points;
    overlay_cpu_charge(cycles);
    overlay_ci_at_wrapper(cpu, resume);
    return quiet_cycles();
}

OverlayIrqSaved overlay_irq_policy_save(void) { return {s_policy.suppress, s_ci.calls, s_ci.suppressed}; }

void overlay_irq_policy_restore(const OverlayIrqSaved &saved, bool counts_only) {
    if (!counts_only) s_policy.suppress = saved.suppress;
    s_ci.calls = saved.calls;
    s_ci.suppressed = saved.suppressed;
}

void overlay_irq_policy_set_suppress(int on) { s_policy.suppress = on; }

void overlay_ci_wrapper(CPUState *cpu) {
    if (admitted(cpu)) run_check([cpu] { psx_check_interrupts(cpu); });
}

void overlay_ci_at_wrapper(CPUState *cpu, uint32_t resume) {
    if (!admitted(cpu)) return;
    // Resuming at the caller or inside the running function is not a wait loop's safe point.
    const bool quiet = resume == cpu->gpr[R_RA] || inside_innermost(resume);
    if (quiet) psx_idle_note_suppress_adjust(1);
    run_check([cpu, resume] { psx_check_interrupts_at(cpu, resume); });
    if (quiet) psx_idle_note_suppress_adjust(-1);
}

// Kept for the debug server's overlay interrupt commands.
extern "C" int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit) {
    s_ci.calls = 0;
    s_ci.suppressed = 0;
    s_policy.rate_limit = rate_limit;
    s_policy.suppress = on ? 1 : 0;
    return s_policy.suppress;
}

// Kept for the debug server's overlay interrupt commands.
extern "C" void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed) {
    if (on) *on = s_policy.suppress;
    if (rate_limit) *rate_limit = s_policy.rate_limit;
    if (suppressed) *suppressed = s_ci.suppressed;
}

// Kept for the debug server's overlay status: skips inside a unit, suppressed, with nothing
// pending, for SR, without delivery, and checks entered.
extern "C" void overlay_loader_get_ci_skip_diag(uint64_t *in_unit, uint64_t *suppressed, uint64_t *nothing_pending,
                                                uint64_t *sr, uint64_t *no_delivery, uint64_t *entered) {
    if (in_unit) *in_unit = s_ci.in_unit;
    if (suppressed) *suppressed = s_ci.suppressed;
    if (nothing_pending) *nothing_pending = s_ci.nothing_pending;
    if (sr) *sr = s_ci.sr;
    if (no_delivery) *no_delivery = s_ci.no_delivery;
    if (entered) *entered = s_ci.entered;
}
