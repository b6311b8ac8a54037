// A guest call made by module code (service slot 0): through the dispatcher of the active BIOS
// back end, with the execution phase showing a dispatcher call and the cross-call probe noted
// before and after it.
#include "dirty_ram.h"
#include "interp_diag.h"
#include "overlay_modules.h"
#include "psx_bios_dispatch.h"

void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t return_address) {
    const uint32_t phase = g_exec_phase;
    g_exec_phase = 3;
    dirty_ram_xprobe_call_note(cpu, target, return_address, 0);
    psx_dispatch_call(cpu, target, return_address);
    dirty_ram_xprobe_call_note(cpu, target, return_address, 1);
    g_exec_phase = phase;
}
