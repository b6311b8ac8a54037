// Stands in for the host pause stack until the frame loop's pause hooks exist: there is no pause
// loop to hold the guest, so every push is refused and the depth stays 0.
#include "host_pause_stack.h"

int psx_host_pause_push(const char *) { return 0; }
void psx_host_pause_pop(void) {}
int psx_host_pause_depth(void) { return 0; }
