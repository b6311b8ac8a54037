// The host's answers to the debug server and the run report: display timing, the in-game menu
// host, the developer toggle keys and the main thread's stack profile. Each fragment is JSON
// members without braces (the stack profile a whole object) written into the caller's buffer,
// never past it, and returns the length the formatted print reports. The menu host fragment
// carries the provider's name escaped and cut to 127 bytes. Main thread.
#pragma once
#include <cstddef>

int psx_display_timing_json(char *buf, int size);
int psx_debug_menu_host_json(char *buf, size_t size);
// Debug toggle keys are not part of this build: writes "unavailable (debug tools not built)"
// into state (when given) and returns 0.
int psx_debug_toggle_key(int code, char *state, int size, const char *name);
// {"now":{"f":..,"kb":..},"max_kb":..,"stride":128,"count":..,"samples":[..]}: a sample is
// added only while 48 bytes of the buffer remain, so the text always ends with "]}".
int stack_profile_json(char *buf, int size);
