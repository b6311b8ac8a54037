// Stands in for the mod runtime's session services until they are built: no built-in plug-in
// asks for anything, no mod picks a resolution, and a plan without mods commits.
#include "host_mod_session.h"

void psx_host_enh_requests(PSXHostEnhRequests *out) { *out = PSXHostEnhRequests{}; }
int psx_mod_internal_resolution_request(void) { return 0; }
bool host_mod_runtime_commit(const std::filesystem::path &, std::string &) { return true; }
