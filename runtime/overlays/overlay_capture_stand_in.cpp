// Stand-in for the autocapture until it exists: it is off with no gate holding it. The code
// provider is the one built-in record "gcc", whose slots are the compile backend's.
#include <cstdio>
#include <initializer_list>

#include "autocompile.h"
#include "overlay_debug_services.h"

namespace {

const OverlayCodeProvider kGcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                  autocompile_poll_main};

}  // namespace

extern "C" {

void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_pressure) {
    if (enabled) *enabled = 0;
    if (triggers) *triggers = 0;
    if (last_pressure) *last_pressure = 0;
}

void overlay_autocapture_get_futility(uint32_t *backoff_mult, uint32_t *futile_skips) {
    if (backoff_mult) *backoff_mult = 1;
    if (futile_skips) *futile_skips = 0;
}

void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *write_job_pending,
                                   uint32_t *write_job_attempts, int *provider_pending, uint32_t *provider_attempts) {
    for (int *p : {capture_active, write_state, write_job_pending, provider_pending})
        if (p) *p = 0;
    for (uint32_t *p : {write_job_attempts, provider_attempts})
        if (p) *p = 0;
}

uint64_t overlay_autocapture_ms_since_sample(void) { return 0; }
const char *overlay_autocapture_gate_name(void) { return "disabled"; }
uint64_t overlay_autocapture_last_insns_delta(void) { return 0; }

const OverlayCodeProvider *code_provider_active(void) { return &kGcc; }

}  // extern "C"
