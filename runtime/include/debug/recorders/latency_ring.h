// Input-to-present latency: the per-VBlank host work opens a record when it samples the pads and
// stamps it after the frame pacer; the presenters stamp it just before and after their present or
// swap. Summaries (mean, minimum, maximum, median, 95th percentile) and a raw timeline of recent
// frames come back as JSON. Stamps may come from the main and the present thread.
#pragma once
#include <cstdint>

enum { LATENCY_RING_RECORDS = 4096 };

// Opens the next record and stamps input; returns the stamp (nanoseconds).
uint64_t latency_ring_frame_begin(void);
// Stamps stage 1 (paced), 2 (swap issued) or 3 (swap returned) of the newest record; other stages
// and an empty ring are ignored.
void latency_ring_mark(int stage);
// Input sampled again late in the frame.
void latency_ring_restamp_input(void);

// The renderer named in the summaries: at most 15 characters ("?" until named); null ignored.
void latency_ring_set_backend(const char *name);
// The host's present cadence mode, reported as is (1 until set).
void latency_ring_set_present_mode(int mode);
const char *latency_ring_backend(void);
int latency_ring_present_mode(void);

// One JSON object over the newest frames (240 when frames <= 0); the length written.
int latency_ring_summary_json(char *buf, int size, int frames);
// A JSON array of the newest frames (120 when frames <= 0); the length written.
int latency_ring_dump_json(char *buf, int size, int frames);

// Tests only: an empty ring, "?" and mode 1 again; and the clock behind the stamps (null: the
// monotonic clock).
void latency_ring_reset_for_test(void);
void latency_ring_set_clock_for_test(uint64_t (*clock)(void));
