// The runtime's one install step: every layer above the core registers with it, bottom to top,
// once per process.
#include "psx_install.h"

void psx_runtime_install(void) {
    static bool s_installed = false;
    if (s_installed) return;
    s_installed = true;
    psx_devices_install();
    psx_gpu_install();
    psx_bios_install();
    psx_mods_install();
    psx_overlays_install();
    psx_state_install();
    psx_netplay_install();
    psx_debug_install();
    psx_host_install();
}
