// Presentation telemetry: every present or swap a renderer hands to the system, the intervals
// between the successful ones (the last 4096) and the composition of the frame presented last.
// It measures when the host's present call returned, not when the picture reached the screen.
//
// One thread presents at a time (the main thread or a present thread); any thread may read.
// The counters are atomic; the interval ring and the composition are guarded by sequence
// counters, and a reader that keeps meeting a writer reports invalid data instead of waiting.
#pragma once
#include <cstdint>

struct PsxVideoCadence {
    uint32_t valid;
    uint32_t count;   // intervals used
    uint32_t mean_us, p50_us, p95_us, p99_us, max_us;
    uint32_t hitches;   // intervals longer than one and a half times the median
    double span_ms, fps;
};

struct PsxVideoTelemetryStatus {
    uint64_t presents, errors;
    uint32_t composition_valid;
    int32_t backend, scale;
    uint32_t status_available;   // 0 when the last present gave no completion status
    int32_t source_width, source_height, output_width, output_height, extra_a, extra_b;
};

extern "C" {
// The frame about to be presented. backend: 1 software, 2 OpenGL, 3 Vulkan.
void psx_video_telemetry_compose(int backend, int scale, int src_w, int src_h, int out_w, int out_h, int extra_a,
                                 int extra_b);
// After a present call: non-zero success, 0 failure; a negative result is a success whose
// completion status is not available.
void psx_video_telemetry_present(int result);
// The same at a given time (microseconds of the steady clock).
void psx_video_telemetry_present_at(int result, uint64_t time_us);
// Statistics over the newest intervals whose sum stays within window_ms (all held intervals
// when window_ms < 1); a non-zero reset has the next present empty the ring.
void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence *out);
// The statistics as JSON members without braces, cut to size; the formatted length.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char *buf, int size);
void psx_video_telemetry_snapshot(PsxVideoTelemetryStatus *out);
}

// Tests only: no presents, no composition, an empty ring.
void psx_video_telemetry_reset_for_test(void);
