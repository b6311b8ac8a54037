// Execution probe and profile commands: ping, frame, the call-entry profile and the host stack
// profile. Emulation thread only.
#pragma once

void handle_ping(int id, const char *line);
void handle_frame(int id, const char *line);
void handle_ce_profile(int id, const char *line);
void handle_stack_profile(int id, const char *line);
