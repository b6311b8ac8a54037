// Hook tables: what the machine core asks of the layers above it at points where an answer, not
// just a notice, is needed (the ordered notices are the observer lists of psx_observers.h). Each
// table is filled once by its layer's install function (psx_install.h); every entry may be null,
// and a null entry gives the neutral answer written beside it, which is what the core does when
// the layer is not installed. Main thread.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// Save states and the self-check (the state layer).
struct PsxStateHooks {
    // A save or load is pending (g_psx_savestate_pending): served at once at the next safe
    // point outside an exception, with the resume pc. Null: nothing is served.
    void (*serve_request)(CPUState *cpu, uint32_t pc);
    // 1 while the self-check runs, which needs the machine deterministic. Null: 0.
    int (*self_check_active)(void);
};
void psx_set_state_hooks(const PsxStateHooks *hooks);
extern PsxStateHooks g_psx_state_hooks;

}  // extern "C"
