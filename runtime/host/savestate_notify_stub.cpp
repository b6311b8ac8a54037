// Stands in for the host's work after a state load and a rollback snapshot load (presentation
// reset, renderer restage, post-load probe) until it is built: nothing to reset.
#include "psx_frontend_savestate.h"

void psx_frontend_on_savestate_loaded(void) {}
void psx_frontend_on_rb_snap_loaded(void) {}
