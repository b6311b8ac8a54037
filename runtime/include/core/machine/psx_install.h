// The install step: each library above the core registers with the core what the core must
// tell or ask it (observers, hooks, the console's device list), once, before the first machine
// start. psx_runtime_install (the host) calls them bottom to top and is what programs, tools,
// test fixtures and benchmarks call; a test that boots the core alone with fake devices calls
// none of them. Each is idempotent. Main thread.
#pragma once

extern "C" {
void psx_devices_install(void);
void psx_gpu_install(void);
void psx_bios_install(void);
void psx_mods_install(void);
void psx_overlays_install(void);
void psx_state_install(void);
void psx_netplay_install(void);
void psx_debug_install(void);
void psx_host_install(void);
void psx_launcher_install(void);  // the program's main calls it, before the host starts
void psx_runtime_install(void);
}
