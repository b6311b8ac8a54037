// The launcher layer's install step: fills the host's launcher hooks with what the launcher's
// rooms answer: the Generate host's self-check forward, its Generate fields and its relaunch.
#include "launcher_core.h"
#include "psx_install.h"
#include "psxzorvek_codegen_host.h"

void psx_launcher_install(void) {
    HostLauncherHooks hooks{};
    hooks.codegen_forward_if_built = psx_codegen_forward_if_built;
    hooks.codegen_setup_apply = psx_codegen_setup_apply;
    hooks.codegen_relaunch_or_exit = psxzorvek_codegen_host_relaunch_or_exit;
    host_launcher_set_hooks(&hooks);
}
