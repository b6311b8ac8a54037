// Neutral stand-in for netplay's rollback recovery until it exists: never proposes a pc.
#include "psx_netplay_recover.h"

int psx_netplay_rb_recover_null_pc(CPUState *, uint32_t *) { return 0; }
