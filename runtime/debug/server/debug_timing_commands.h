// Handlers of the parity and device-event trace switches and of the host timing, profiling and
// fingerprint queries.
#pragma once

void handle_parity_ctl(int id, const char *line);
void handle_devtrace_ctl(int id, const char *line);
void handle_frame_wall_ring(int id, const char *line);
void handle_host_span_ring(int id, const char *line);
void handle_host_profile(int id, const char *line);
void handle_frame_fingerprint(int id, const char *line);
void handle_gcp_ring(int id, const char *line);
void handle_starv_ring(int id, const char *line);
