// Stand-in for overlay capture, its autocapture, the compile backend and the code provider until
// they exist: nothing is captured, the autocapture is off with no gate holding it, and the
// built-in provider "gcc" is never configured, so a compile request starts nothing.
#include <cstdio>
#include <initializer_list>

#include "overlay_debug_services.h"

namespace {

int provider_configured(void) { return 0; }
int provider_request(void) { return 0; }
int provider_busy(void) { return 0; }
void provider_poll(void) {}

const OverlayCodeProvider kGcc = {"gcc", provider_configured, provider_request, provider_busy, provider_poll};

}  // namespace

extern "C" {

int overlay_capture_count(void) { return 0; }
void overlay_capture_write_json(void) {}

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

int autocompile_status_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const int n = std::snprintf(
        buffer, size,
        "{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":0,\"state\":\"idle\",\"runs\":0,\"fails\":0,\"rescans\":0,"
        "\"last_exit\":0,\"consecutive_fails\":0,\"retry_ms\":0,\"shard_ok\":0,\"shard_fail\":0,\"shard_skipped\":0,"
        "\"shard_fail_total\":0,\"shard_result_seen\":0,\"publish_ready\":0,\"publish_ready_highwater\":0,"
        "\"publish_preparing\":0,\"publish_prepare_count\":0,\"publish_prepare_fail\":0,\"publish_prepare_retry\":0,"
        "\"publish_prepare_giveup\":0,\"publish_prepare_total_us\":0,\"publish_prepare_max_us\":0,"
        "\"publish_prepare_last_us\":0,\"output_tail\":\"\"}");
    return n < 0 ? 0 : (size_t)n >= size ? (int)size - 1 : n;
}

const OverlayCodeProvider *code_provider_active(void) { return &kGcc; }

}  // extern "C"
