// The latency ring's session calls: which back end presents and with which present mode (the
// effective swap interval), shown with the ring's latency summaries.
#pragma once

// "software", "opengl" or "vulkan"; a null or empty name leaves the current one.
void latency_ring_set_backend(const char *name);
void latency_ring_set_present_mode(int mode);

// What the ring last heard: "" before any back end was named, and the present mode (0 at start).
const char *latency_ring_backend(void);
int latency_ring_present_mode(void);
// Tests only: nothing named yet.
void latency_ring_reset_for_test(void);
