// The host pause stack: named holds on the guest (at most eight); while its depth is above 0 the
// host's pause loop holds the guest.
#pragma once

int psx_host_pause_push(const char *reason);   // 1 pushed; 0 refused or full
void psx_host_pause_pop(void);                 // nothing on an empty stack
int psx_host_pause_depth(void);
