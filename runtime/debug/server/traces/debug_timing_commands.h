// Handlers of the parity and device-event trace switches and of the host timing, profiling and
// fingerprint queries.
#pragma once
#include <cstddef>
#include <cstdint>

void handle_parity_ctl(int id, const char *line);
void handle_devtrace_ctl(int id, const char *line);
void handle_frame_wall_ring(int id, const char *line);
void handle_host_span_ring(int id, const char *line);
void handle_host_profile(int id, const char *line);
void handle_frame_fingerprint(int id, const char *line);
void handle_gcp_ring(int id, const char *line);
void handle_starv_ring(int id, const char *line);

// The host module an address lies in, as host_profile names it: "(non-image pc)" for 0,
// "(exe)" for the program, the file name of a library, "(unknown)" when no module holds it.
void debug_host_module_name(uint64_t address, char *out, size_t size);
