// Neutral stand-in for load acceleration until it exists: no call is taken over.
#include "load_accel.h"

int psx_vsync_query_hle_try(CPUState *, uint32_t) { return 0; }
