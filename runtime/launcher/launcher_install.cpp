// The launcher layer's install step: fills the host's launcher hooks with what the launcher's
// rooms answer: the boot timeline, the launcher run and its SDL switch, the Generate host's
// self-check forward, its Generate fields and its relaunch.
#include "launcher_core.h"
#include "launcher_shell.h"
#include "psx_install.h"
#include "psxzorvek_codegen_host.h"

void psx_launcher_install(void) {
    HostLauncherHooks hooks{};
    hooks.boot_timing_mark = launcher_shell_boot_timing_mark;
    hooks.codegen_forward_if_built = psx_codegen_forward_if_built;
    hooks.codegen_setup_apply = psx_codegen_setup_apply;
    hooks.codegen_relaunch_or_exit = psxzorvek_codegen_host_relaunch_or_exit;
    hooks.set_preserve_sdl = launcher_shell_set_preserve_sdl;
    hooks.run_window = launcher_shell_run_window;
    host_launcher_set_hooks(&hooks);
}
