// Stands in for the mod runtime's disc-request provider until plug-ins exist: the provider is
// kept as registered (there is no plug-in activation to check it against) and asked once per
// frame; without one the game asks for no disc.
#include "mod_runtime_disc.h"

static PsxModDiscRequestProvider s_provider;

void psx_mod_set_disc_request_provider(PsxModDiscRequestProvider provider) { s_provider = provider; }

int mod_runtime_disc_request(int32_t *disc_number) {
    if (!disc_number) return 0;
    *disc_number = 0;
    return s_provider ? s_provider(disc_number) : 0;
}
