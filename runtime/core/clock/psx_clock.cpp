// Guest clock and device scheduler: the charge rule, the fold of pending charges, the
// deadline, the device service that steps every device to now (a cycle sample's own deadline
// takes the sample alone), the slow charge and the resets.
#include "psx_clock.h"

#include <algorithm>
#include <cstring>

#include "cpu_state.h"
#include "dirty_ram.h"
#include "dma.h"
#include "psx_core_hooks.h"
#include "psx_cpu_context.h"
#include "psx_cycle_freeze.h"
#include "psx_env.h"
#include "psx_host_stop.h"
#include "psx_hot_flags.h"
#include "psx_idle_skip.h"
#include "psx_irq.h"
#include "psx_log.h"
#include "psx_machine.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_trace_facts.h"
#include "timers.h"

uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint32_t *g_psx_cyc_local_acc = nullptr;
uint32_t g_psx_cyc_bb_defer = 0;
uint32_t g_event_step_conservative = 0;
uint32_t g_psx_clock_slow = 0;
uint32_t g_psx_span_slow = 0;
uint32_t g_psx_deadline_current = 0;
uint32_t psx_cycle_sample_period = 0;
PsxCycleSampleHook psx_cycle_sample_hook = nullptr;
// The service-call diagnostic ("plp" in the names its interface gives): while the flag is set,
// every device service counts itself.
static int32_t g_plp_cycle_diag = 0;
static uint64_t g_plp_svc_calls = 0;

namespace {
uint64_t s_devices_synced_cycle = 0;
uint64_t s_next_cycle_sample = 0;
uint64_t s_next_watchdog = 0;
uint64_t s_next_pc_sample = 0;
uint32_t s_net_pump_throttle = 0;

void (*s_midframe_audio_pump)(void) = nullptr;

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// What the deadline was computed from. While g_psx_deadline_current stays set (no device may
// have moved its next event) and the count, the sample limit and the deadline itself are
// unchanged, computing it again would give the same value. device_event: the cycle of the
// devices' next event as it then was (the count plus their distance, not clamped).
struct DeadlineInputs {
    uint64_t count, next_cycle_sample, deadline, device_event;
    uint32_t sample_period;
} s_deadline_inputs;

inline bool deadline_still_current(void) {
    const DeadlineInputs &k = s_deadline_inputs;
    return g_psx_deadline_current && k.count == psx_cycle_count && k.deadline == psx_next_service_cycle &&
           k.sample_period == psx_cycle_sample_period && k.next_cycle_sample == s_next_cycle_sample;
}

// The scheduler's view of the device list: the hooks each step needs, packed.
constexpr size_t kMaxBound = 32;
struct Bound {
    uint32_t (*event[kMaxBound])(void);
    uint32_t n_event;
    void (*advance[kMaxBound])(uint32_t);
    uint32_t n_advance;
    uint32_t (*irq[kMaxBound])(uint32_t);
    uint32_t n_irq;
    uint32_t (*observable[kMaxBound])(uint32_t);
    uint32_t n_observable;
} s_bound;
bool s_bound_ready = false;

void bind_default_once(void) {
    if (!s_bound_ready) psx_machine_devices(nullptr);   // installs the default list, which binds
}

uint32_t device_distance(void) {
    bind_default_once();
    uint32_t d = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < s_bound.n_event; i++) d = min_u32(d, s_bound.event[i]());
    return d;
}

void advance_devices(uint32_t n) {
    bind_default_once();
    psx_devices_events_changed();
    for (uint32_t i = 0; i < s_bound.n_advance; i++) s_bound.advance[i](n);
}

inline void run_service_if_due(void) {
    if (psx_cycle_count >= psx_next_service_cycle) {
        if (g_psx_guest_time_frozen) psx_cycle_freeze_deadline_rule();
        else psx_devices_service_to_now();
    }
}

void clear_pending_charges(void) {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    psx_set_cyc_local_acc(nullptr);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
}
}  // namespace

uint64_t psx_get_cycle_count(void) {
    uint64_t c = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc) c += *g_psx_cyc_local_acc;
    return c;
}

uint64_t psx_devices_synced_cycle(void) { return s_devices_synced_cycle; }

void psx_charge_cycles(uint32_t n) {
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (psx_in_device_service) return;
    run_service_if_due();
}

void psx_fold_pending_charges(void) {
    uint32_t *acc = g_psx_cyc_local_acc;
    if (acc && *acc) {
        uint32_t a = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
        uint32_t b = g_psx_cyc_batch;
        if (b) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            if ((uint64_t)a + b <= 0xFFFFFFFFu) {
                psx_charge_cycles(a + b);
            } else {
                psx_charge_cycles(b);
                psx_charge_cycles(a);
            }
        } else {
            psx_charge_cycles(a);
        }
        psx_set_cyc_local_acc(acc);
    }
    if (g_psx_cyc_batch) {
        uint32_t b = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_charge_cycles(b);
    }
}

uint64_t psx_devices_recompute_deadline(void) {
    uint32_t d = device_distance();
    if (d == 0) d = 1;
    const uint64_t device_event = psx_cycle_count + d;
    if (d > PSX_DEADLINE_CLAMP) d = PSX_DEADLINE_CLAMP;
    if (psx_cycle_sample_period && psx_cycle_count < s_next_cycle_sample) {
        uint64_t left = s_next_cycle_sample - psx_cycle_count;
        if (left < d) d = (uint32_t)left;
    }
    psx_next_service_cycle = psx_cycle_count + d;
    // A distance read with charges still pending (the SPU sample event counts them) holds
    // only for that moment: leave it unmarked.
    g_psx_deadline_current = psx_get_cycle_count() == psx_cycle_count;
    s_deadline_inputs = {psx_cycle_count, s_next_cycle_sample, psx_next_service_cycle, device_event,
                         psx_cycle_sample_period};
    return psx_next_service_cycle;
}

namespace {

// The cycle-sample hook's step of the service, at now.
void sample_step(uint64_t now) {
    uint32_t p = psx_cycle_sample_period;
    if (p && psx_cycle_sample_hook) {
        if (s_next_cycle_sample == 0 || now + p < s_next_cycle_sample) {
            s_next_cycle_sample = now + p;
        } else if (now >= s_next_cycle_sample) {
            uint64_t old = s_next_cycle_sample;
            uint64_t k = (now - old) / p + 1;
            s_next_cycle_sample = old + k * p;
            psx_cycle_sample_hook(now, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)k, old);
        }
    }
}

// The service's last steps: the host's stop request, the watchdog's and the pc sample's ticks.
void service_ticks(uint64_t now) {
    psx_host_stop_poll();
    if (now >= s_next_watchdog) {
        s_next_watchdog = now + 0x10000;
        if (g_psx_hooks.trace.service_watchdog) g_psx_hooks.trace.service_watchdog();
        if (g_psx_netplay_active && g_psx_hooks.netplay.pump) g_psx_hooks.netplay.pump();
    }
    if (now >= s_next_pc_sample) {
        s_next_pc_sample = now + 0x100000;
        if (g_psx_hooks.trace.service_pc_sample) g_psx_hooks.trace.service_pc_sample();
    }
}

// A service that a cycle sample's deadline brought before the devices' next event as the
// deadline was computed, no device having moved one since: catching the devices up to now
// would change nothing but their counts, so they catch up at that event or their next access,
// as without the sample. The sample is taken, and the deadline is computed again from that
// event, the clamp and the next sample.
bool sample_only_service(uint64_t now) {
    DeadlineInputs &k = s_deadline_inputs;
    // A catch-up before the deadline (an I/O access) fails the first test.
    if (!(now >= psx_next_service_cycle && psx_next_service_cycle == s_next_cycle_sample && g_psx_deadline_current &&
          psx_cycle_sample_period && psx_cycle_sample_hook && k.sample_period == psx_cycle_sample_period &&
          k.deadline == psx_next_service_cycle && k.next_cycle_sample == s_next_cycle_sample && now < k.device_event))
        return false;
    psx_in_device_service = 1;
    sample_step(now);
    uint64_t deadline = std::min(k.device_event, now + PSX_DEADLINE_CLAMP);
    if (now < s_next_cycle_sample) deadline = std::min(deadline, s_next_cycle_sample);
    psx_next_service_cycle = deadline;
    k.deadline = deadline;
    k.next_cycle_sample = s_next_cycle_sample;
    psx_in_device_service = 0;
    service_ticks(now);
    return true;
}

}  // namespace

void psx_devices_service_to_now(void) {
    if (g_psx_guest_time_frozen) {
        psx_cycle_freeze_deadline_rule();
        return;
    }
    if (psx_in_device_service) return;
    if (g_plp_cycle_diag) g_plp_svc_calls++;
    uint64_t now = psx_cycle_count;
    if (sample_only_service(now)) return;
    psx_in_device_service = 1;
    if (s_devices_synced_cycle < now) {
        psx_cycle_count = s_devices_synced_cycle;
        interrupts_service_scheduled_events();
        // The deadline computed at the synced cycle still holds and lies beyond now: no event
        // falls inside the span, so its first step is the whole span without asking again.
        bool span_is_one_step = now < psx_next_service_cycle && deadline_still_current() &&
                                psx_get_cycle_count() == psx_cycle_count;
        while (psx_cycle_count < now) {
            uint64_t r = now - psx_cycle_count;
            if (span_is_one_step) {
                span_is_one_step = false;
                psx_cycle_count += r;
                advance_devices((uint32_t)r);
                interrupts_service_scheduled_events();
                continue;
            }
            uint32_t e = device_distance();
            if (e == 0) e = 1;
            uint32_t s = r < e ? (uint32_t)r : e;
            if (s == 1 || r < e) {
                psx_cycle_count += s;
                advance_devices(s);
            } else {
                psx_cycle_count += s - 1;
                advance_devices(s - 1);
                psx_cycle_count += 1;
                advance_devices(1);
            }
            interrupts_service_scheduled_events();
        }
        s_devices_synced_cycle = now;
    }
    sample_step(now);
    psx_devices_recompute_deadline();
    psx_in_device_service = 0;
    service_ticks(now);
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (psx_cycle_replay_active()) psx_cycle_count += n;
        return;
    }
    if (!n) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) psx_cycle_freeze_deadline_rule();
        return;
    }
    if (g_event_step_conservative) {
        interrupts_service_scheduled_events();
        uint32_t left = n;
        while (g_event_step_conservative && left > 1) {
            psx_cycle_count += 1;
            advance_devices(1);
            interrupts_service_scheduled_events();
            left -= 1;
        }
        for (;;) {
            uint32_t v = interrupts_cycles_to_vblank();
            if (g_event_step_conservative || v == 0 || v >= left) break;
            psx_cycle_count += v;
            advance_devices(v);
            interrupts_service_scheduled_events();
            left -= v;
        }
        psx_cycle_count += left;
        advance_devices(left);
        interrupts_service_scheduled_events();
        psx_next_service_cycle = 0;
        s_devices_synced_cycle = psx_cycle_count;
    } else {
        psx_cycle_count += n;
        if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
    }
    s_net_pump_throttle += n;
    if (s_net_pump_throttle > 65535) {
        s_net_pump_throttle = 0;
        if (g_psx_netplay_active && g_psx_hooks.netplay.pump) g_psx_hooks.netplay.pump();
    }
}

void psx_devices_mmio_sync(void) {
    psx_fold_pending_charges();
    if (g_psx_guest_time_frozen) {
        psx_cycle_freeze_deadline_rule();
        return;
    }
    if (psx_cycle_count == s_devices_synced_cycle) {
        if (!deadline_still_current()) psx_devices_recompute_deadline();
    } else if (!psx_in_device_service) {
        psx_devices_service_to_now();
    }
}

int psx_devices_catch_up_can_wait(void) {
    const DeadlineInputs &k = s_deadline_inputs;
    if (!g_psx_deadline_current || k.deadline != psx_next_service_cycle || psx_cycle_count >= psx_next_service_cycle)
        return 0;
    if (k.sample_period != psx_cycle_sample_period || k.next_cycle_sample != s_next_cycle_sample) return 0;
    return psx_cycle_sample_period == 0 || (s_next_cycle_sample != 0 && psx_next_service_cycle <= s_next_cycle_sample);
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    bind_default_once();
    uint32_t d = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < s_bound.n_observable; i++) d = min_u32(d, s_bound.observable[i](i_mask));
    return d ? d : 1;
}

uint32_t cycles_to_next_event(void) {
    bind_default_once();
    uint32_t d = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < s_bound.n_irq; i++) d = min_u32(d, s_bound.irq[i](i_mask));
    return d;
}

void psx_clock_bind_devices(const PsxDevice *const *devices, size_t count) {
    psx_devices_events_changed();
    s_bound = Bound{};
    for (size_t i = 0; i < count && i < kMaxBound; i++) {
        const PsxDevice *d = devices[i];
        if (d->cycles_to_event) s_bound.event[s_bound.n_event++] = d->cycles_to_event;
        if (d->advance) s_bound.advance[s_bound.n_advance++] = d->advance;
        if (d->cycles_to_irq) s_bound.irq[s_bound.n_irq++] = d->cycles_to_irq;
        if (d->cycles_to_observable || d->cycles_to_irq)
            s_bound.observable[s_bound.n_observable++] = d->cycles_to_observable ? d->cycles_to_observable : d->cycles_to_irq;
    }
    s_bound_ready = true;
}

void psx_cycles_reset_for_boot(void) {
    psx_devices_events_changed();
    clear_pending_charges();
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_cycle_sample = 0;
}

void psx_cycles_resync_after_restore(CPUState *ctx) {
    psx_devices_events_changed();
    clear_pending_charges();
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_idle_skip_resync_after_restore(psx_cycle_count);
    if (ctx && !g_boot_state_cpu_timing_restored) {
        ctx->hilo_ready_cycle = psx_cycle_count;
        ctx->gte_ready_cycle = psx_cycle_count;
        std::memset(ctx->load_delay, 0, sizeof ctx->load_delay);
        ctx->load_delay_index = 0;
        ctx->last_load_reg = PSX_LOAD_REG_NONE;
        ctx->pending_load_reg = PSX_LOAD_REG_NONE;
        ctx->pending_load_latency = 0;
    }
    g_boot_state_cpu_timing_restored = 0;
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_set_midframe_audio_pump(void (*pump)(void)) {
    s_midframe_audio_pump = pump;
    psx_devices_events_changed();
}
void (*psx_midframe_audio_pump(void))(void) { return s_midframe_audio_pump; }
const PsxAudioPump *psx_midframe_audio_pump_slot(void) { return &s_midframe_audio_pump; }

size_t psx_clock_snapshot_size(void) { return 8; }

namespace {
uint64_t clock_snapshot_count(const uint8_t *in) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= (uint64_t)in[i] << (8 * i);
    return v;
}
}  // namespace

int psx_clock_snapshot_write(uint8_t *out, size_t size) {
    if (!out || size != 8) return 0;
    for (int i = 0; i < 8; i++) out[i] = (uint8_t)(psx_cycle_count >> (8 * i));
    return 1;
}

int psx_clock_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in || size != 8) return psx_fail(err, err_size, "clock: cycle-count snapshot is %zu bytes, want 8", in ? size : 0);
    uint64_t count = clock_snapshot_count(in);
    if (count > PSX_CLOCK_MAX_RESTORED_CYCLES)
        return psx_fail(err, err_size, "clock: cycle count %llu is out of range (at most %llu)",
                        (unsigned long long)count, (unsigned long long)PSX_CLOCK_MAX_RESTORED_CYCLES);
    return 1;
}

int psx_clock_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!psx_clock_snapshot_validate(in, size, err, err_size)) return 0;
    psx_cycle_count = clock_snapshot_count(in);
    g_psx_gcs_frac = 0;   // a scaled charge's remainder belongs to the clock that was left
    return 1;
}
