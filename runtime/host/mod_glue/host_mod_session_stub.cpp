// Stands in for the built-in plug-ins' requests until they are built: no built-in plug-in asks
// for anything and no mod picks a resolution.
#include "host_mod_session.h"

void psx_host_enh_requests(PSXHostEnhRequests *out) { *out = PSXHostEnhRequests{}; }
int psx_mod_internal_resolution_request(void) { return 0; }
