// Presentation telemetry: present counts, the cadence ring of intervals between successful
// presents, and the latest frame composition, each readable from another thread.
#include "video_telemetry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "host_span.h"

namespace {

constexpr uint32_t kIntervals = 4096;
constexpr int kReadAttempts = 3;

std::atomic<uint64_t> s_presents{0}, s_errors{0};
std::atomic<uint32_t> s_status_available{0};
std::atomic<uint32_t> s_intervals[kIntervals];
std::atomic<uint64_t> s_cadence_count{0}, s_cadence_version{0};
std::atomic<bool> s_cadence_reset{false};
bool s_have_last_present = false;   // the presenting thread's own
uint64_t s_last_present_us = 0;

enum { kBackend, kScale, kSourceW, kSourceH, kOutputW, kOutputH, kExtraA, kExtraB, kFields };
std::atomic<int32_t> s_composition[kFields];
std::atomic<uint32_t> s_generation{0};

// The newest intervals, newest first, within the window; false when a writer got in the way.
bool copy_intervals(int window_ms, uint32_t *out, uint32_t *count) {
    const uint64_t version = s_cadence_version.load(std::memory_order_acquire);
    if (version & 1) return false;
    *count = 0;
    if (!s_cadence_reset.load(std::memory_order_acquire)) {
        const uint64_t total = s_cadence_count.load(std::memory_order_acquire);
        const uint64_t held = std::min<uint64_t>(total, kIntervals);
        const uint64_t limit = window_ms >= 1 ? (uint64_t)window_ms * 1000 : UINT64_MAX;
        uint64_t sum = 0;
        for (uint64_t k = 0; k < held; k++) {
            const uint32_t v = s_intervals[(total - 1 - k) % kIntervals].load(std::memory_order_relaxed);
            if (sum + v > limit) break;
            sum += v;
            out[(*count)++] = v;
        }
    }
    // Read back with an update of nothing: it stays after the loads above as the acquire fence
    // did, and the thread sanitizer sees it.
    return s_cadence_version.fetch_add(0, std::memory_order_acq_rel) == version;
}

void summarise(uint32_t *v, uint32_t count, PsxVideoCadence *out) {
    out->valid = 1;
    out->count = count;
    if (count == 0) return;
    std::sort(v, v + count);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; i++) sum += v[i];
    out->p50_us = v[count / 2];
    out->p95_us = v[(95ull * count - 95) / 100];
    out->p99_us = v[(99ull * count - 99) / 100];
    out->max_us = v[count - 1];
    out->mean_us = (uint32_t)(sum / count);
    for (uint32_t i = 0; i < count; i++)
        if (2ull * v[i] > 3ull * out->p50_us) out->hitches++;
    out->span_ms = (double)sum / 1000.0;
    out->fps = sum ? (double)count * 1000000.0 / (double)sum : 0.0;
}

}  // namespace

extern "C" {

void psx_video_telemetry_compose(int backend, int scale, int src_w, int src_h, int out_w, int out_h, int extra_a,
                                 int extra_b) {
    const int32_t values[kFields] = {backend, scale, src_w, src_h, out_w, out_h, extra_a, extra_b};
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < kFields; i++) s_composition[i].exchange(values[i], std::memory_order_acq_rel);
    s_generation.fetch_add(1, std::memory_order_acq_rel);
}

void psx_video_telemetry_present_at(int result, uint64_t now) {
    s_status_available.store(result >= 0 ? 1 : 0, std::memory_order_relaxed);
    if (result == 0) {
        s_errors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s_presents.fetch_add(1, std::memory_order_relaxed);
    s_cadence_version.fetch_add(1, std::memory_order_acq_rel);
    if (s_cadence_reset.exchange(false, std::memory_order_acq_rel)) {
        s_cadence_count.store(0, std::memory_order_release);
    } else if (s_have_last_present && now > s_last_present_us) {
        const uint64_t gap = std::min<uint64_t>(now - s_last_present_us, UINT32_MAX);
        const uint64_t n = s_cadence_count.load(std::memory_order_relaxed);
        s_intervals[n % kIntervals].store((uint32_t)gap, std::memory_order_relaxed);
        s_cadence_count.store(n + 1, std::memory_order_release);
    }
    s_last_present_us = now;
    s_have_last_present = true;
    s_cadence_version.fetch_add(1, std::memory_order_acq_rel);
}

void psx_video_telemetry_present(int result) { psx_video_telemetry_present_at(result, host_clock_us()); }

void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence *out) {
    *out = PsxVideoCadence{};
    static thread_local uint32_t v[kIntervals];
    uint32_t count = 0;
    bool copied = false;
    for (int attempt = 0; attempt < kReadAttempts && !copied; attempt++) copied = copy_intervals(window_ms, v, &count);
    if (reset) s_cadence_reset.store(true, std::memory_order_release);
    if (copied) summarise(v, count, out);
}

int psx_video_telemetry_cadence_json(int window_ms, int reset, char *buf, int size) {
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    const int n = std::snprintf(buf, size > 0 ? (size_t)size : 0,
                                "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                                "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                                "\"hitches\":%u",
                                c.valid ? "true" : "false", c.count, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us,
                                c.p99_us, c.max_us, c.hitches);
    return n < 0 ? 0 : n;
}

void psx_video_telemetry_snapshot(PsxVideoTelemetryStatus *out) {
    *out = PsxVideoTelemetryStatus{};
    out->presents = s_presents.load(std::memory_order_relaxed);
    out->errors = s_errors.load(std::memory_order_relaxed);
    out->status_available = s_status_available.load(std::memory_order_relaxed);
    int32_t v[kFields];
    for (int attempt = 0; attempt < kReadAttempts; attempt++) {
        const uint32_t g = s_generation.load(std::memory_order_acquire);
        if (g == 0 || (g & 1)) continue;
        for (int i = 0; i < kFields; i++) v[i] = s_composition[i].load(std::memory_order_acquire);
        if (s_generation.load(std::memory_order_acquire) != g) continue;
        out->composition_valid = 1;
        out->backend = v[kBackend];
        out->scale = v[kScale];
        out->source_width = v[kSourceW];
        out->source_height = v[kSourceH];
        out->output_width = v[kOutputW];
        out->output_height = v[kOutputH];
        out->extra_a = v[kExtraA];
        out->extra_b = v[kExtraB];
        return;
    }
}

}  // extern "C"

void psx_video_telemetry_reset_for_test(void) {
    s_presents = 0;
    s_errors = 0;
    s_status_available = 0;
    s_cadence_count = 0;
    s_cadence_version = 0;
    s_cadence_reset = false;
    s_have_last_present = false;
    s_last_present_us = 0;
    s_generation = 0;
    for (auto &c : s_composition) c = 0;
}
