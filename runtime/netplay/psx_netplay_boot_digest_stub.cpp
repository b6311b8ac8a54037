// Stand-in for the rollback boot gate's query until the rollback glue compares boot digests:
// the peers' boot digests are never seen to differ.
#include "psx_netplay.h"

uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return 0; }
