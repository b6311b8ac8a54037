// Stands in for the dynamic resolution driver until it is built: it is disabled, so the
// internal scale never changes from frame to frame.
#include "dynres.h"

void dynres_setup(void) {}
void dynres_tick(void) {}
void dynres_request_hold(double) {}
