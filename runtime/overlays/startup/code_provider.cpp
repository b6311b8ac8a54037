// The code provider: one constant record, "gcc", whose slots are the compile backend's; it
// serves both back ends and is the active one from program start on.
#include "overlay_debug_services.h"
#include "overlay_startup.h"

namespace {

const OverlayCodeProvider kGcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                  autocompile_poll_main};

}  // namespace

extern "C" {

void code_provider_init(const char *want, int gcc_toolchain) {
    overlay_backend_resolve(want, gcc_toolchain);
}

const OverlayCodeProvider *code_provider_active(void) { return &kGcc; }

}  // extern "C"
