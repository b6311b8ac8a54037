// The starvation ring, offered empty: its callers (the server's poll and sends, long host waits,
// SIO and netplay input, the device service, start-up) keep calling it and nothing is recorded.
#include "starvation_ring.h"

void starvation_ring_record(uint32_t, uint32_t) {}
void starvation_watchdog_heartbeat(void) {}
// Kept for the debug server's starv_ring command.
void starvation_ring_dump(const char *) {}
// Kept for the session start's bookkeeping reset and the debug server's starv_ring command, once the ring records.
void starvation_ring_reset(void) {}
uint64_t starvation_ring_total(void) { return 0; }
int starvation_ring_get(uint64_t, StarvationEntry *) { return 0; }
