// Mod runtime queries used by the machine core.
#pragma once

extern "C" {
int psx_mod_host_output_scope(void);
int psx_mod_function_entry_active(void);
}
