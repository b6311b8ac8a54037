// Execution probe and profile commands (ping, frame, the call-entry profile, the host stack
// profile) and the host's display-timing and menu-host answers. Emulation thread only.
#pragma once

void handle_ping(int id, const char *line);
void handle_frame(int id, const char *line);
void handle_ce_profile(int id, const char *line);
void handle_stack_profile(int id, const char *line);
void handle_display_timing(int id, const char *line);
void handle_menu_host(int id, const char *line);
