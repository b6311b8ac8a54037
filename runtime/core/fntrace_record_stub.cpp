// Neutral stand-in for the function-entry trace's per-dispatch bookkeeping until it exists.
#include "fntrace_record.h"

void fntrace_record(CPUState *, uint32_t) {}
