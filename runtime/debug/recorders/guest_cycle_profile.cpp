// Guest cycle profile. Samples are written on the emulation thread; other threads read them
// without locks and may see the newest one half written.
#include "guest_cycle_profile.h"

#include <cstdio>
#include <cstdlib>

#include "debug_frame_history.h"
#include "debug_server.h"
#include "overlay_loader.h"
#include "psx_clock.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_translated_shape.h"

// The last translated block entered; no translated code of this build records it, so it reads 0.
uint32_t g_psx_last_block = 0;

namespace {

GcpSample *s_gcp_ring;
uint64_t s_gcp_total;
uint32_t s_gcp_period;
uint64_t s_gcp_next;
PsxCycleSampleHook s_gcp_chained;   // the hook that was installed before ours

}  // namespace

uint32_t guest_cycle_profile_install(void) {
    const char *v = getenv("PSX_GCP_PERIOD");
    s_gcp_period = (v && *v) ? (uint32_t)strtoul(v, nullptr, 0) : 4096;
    s_gcp_next = 0;
    if (psx_cycle_sample_hook != gcp_on_cycle) {
        s_gcp_chained = psx_cycle_sample_hook;
        psx_cycle_sample_hook = gcp_on_cycle;
    }
    if (s_gcp_period && (!psx_cycle_sample_period || s_gcp_period < psx_cycle_sample_period))
        psx_cycle_sample_period = s_gcp_period;
    return s_gcp_period;
}

// The core calls the hook at the smallest period any chained user asked for; the profile keeps
// its own sample point so that its weights count its own periods.
void gcp_on_cycle(uint64_t now, uint32_t samples_due, uint64_t due_cycle) {
    const uint32_t p = s_gcp_period;
    if (p) {
        if (s_gcp_next == 0 || now + p < s_gcp_next) {
            s_gcp_next = now + p;
        } else if (now >= s_gcp_next) {
            uint64_t k = (now - s_gcp_next) / p + 1;
            s_gcp_next += k * p;
            gcp_record(now, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)k);
        }
    }
    if (s_gcp_chained) s_gcp_chained(now, samples_due, due_cycle);
}

void gcp_record(uint64_t cycle, uint32_t weight) {
    if (!s_gcp_ring) {
        s_gcp_ring = (GcpSample *)calloc(GCP_CAPACITY, sizeof(GcpSample));   // demand-zero pages
        if (!s_gcp_ring) return;
    }
    GcpSample &s = s_gcp_ring[s_gcp_total % GCP_CAPACITY];
    s.cycle = cycle;
    s.frame = (uint32_t)psx_frame_count();
    s.block = g_psx_last_block;
    s.fn = g_psx_last_fn_entry;
    s.ra = debug_guest_ra();
    s.native = overlay_loader_native_inprogress();
    s.disp = g_debug_current_func_addr;
    s.weight = weight;
    s.phase = (uint8_t)psx_exec_phase();
    s.flags = psx_get_in_exception() ? 1 : 0;
    s_gcp_total++;
}

uint32_t guest_cycle_profile_period(void) { return s_gcp_period; }
uint64_t guest_cycle_profile_total(void) { return s_gcp_total; }
uint64_t guest_cycle_profile_capacity(void) { return GCP_CAPACITY; }
uint64_t guest_cycle_profile_oldest(void) { return s_gcp_total > GCP_CAPACITY ? s_gcp_total - GCP_CAPACITY : 0; }

int guest_cycle_profile_get(uint64_t seq, GcpSample *out) {
    if (!s_gcp_ring || seq >= s_gcp_total || s_gcp_total - seq > GCP_CAPACITY) return 0;
    if (out) *out = s_gcp_ring[seq % GCP_CAPACITY];
    return 1;
}

int guest_cycle_profile_write_csv(FILE *f, uint64_t frame_lo, uint64_t frame_hi, uint64_t *out_count,
                                  uint64_t *out_weight) {
    if (!f) return 0;
    fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    uint64_t count = 0, weight = 0;
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < s_gcp_total; seq++) {
        GcpSample s;
        if (!guest_cycle_profile_get(seq, &s)) continue;
        if (s.frame < frame_lo || s.frame > frame_hi) continue;
        fprintf(f, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", (unsigned long long)seq,
                (unsigned long long)s.cycle, s.frame, s.weight, s.phase, s.flags, s.block, s.fn, s.ra, s.native, s.disp);
        count++;
        weight += s.weight;
    }
    if (out_count) *out_count = count;
    if (out_weight) *out_weight = weight;
    return 1;
}
