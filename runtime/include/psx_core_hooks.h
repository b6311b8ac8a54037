// Hook tables: what the machine core asks of the layers above it at points where an answer, not
// just a notice, is needed (the ordered notices are the observer lists of psx_observers.h). Each
// table is filled once by its layer's install function (psx_install.h); every entry may be null,
// and a null entry gives the neutral answer written beside it, which is what the core does when
// the layer is not installed. Main thread.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// The geometry coprocessor (the devices' GTE) as the interpreter's COP2 instructions reach it.
// Never null: an entry left null at install takes the neutral one, a coprocessor that only holds
// its 64 registers (moves read and write the context's words, n 32 and above read 0 and are
// ignored; commands and stored words do nothing).
struct PsxCop2Hooks {
    void (*execute)(CPUState *cpu, uint32_t command, uint32_t pc);   // a command at guest pc
    uint32_t (*read_data)(const CPUState *cpu, uint32_t n);           // MFC2, SWC2
    uint32_t (*read_ctrl)(const CPUState *cpu, uint32_t n);           // CFC2
    void (*write_data)(CPUState *cpu, uint32_t n, uint32_t value);   // MTC2, LWC2
    void (*write_ctrl)(CPUState *cpu, uint32_t n, uint32_t value);   // CTC2
    void (*stored_word)(uint32_t address, uint32_t reg);             // after an SWC2 of reg, PGXP on
};
void psx_set_cop2_hooks(const PsxCop2Hooks *hooks);
extern PsxCop2Hooks g_psx_cop2_hooks;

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
inline int psx_self_check_active(void) { return g_psx_state_hooks.self_check_active && g_psx_state_hooks.self_check_active(); }

// The netplay session (the netplay layer); asked only while g_psx_netplay_active is set.
struct PsxNetplayHooks {
    // The session's transport pumped from the device service, every 65536 guest cycles. Null:
    // nothing to pump.
    void (*pump)(void);
    // The run loop met pc 0: 1 with the pc a rollback resumes at. Null: 0, the run finishes.
    int (*recover_null_pc)(CPUState *cpu, uint32_t *pc);
};
void psx_set_netplay_hooks(const PsxNetplayHooks *hooks);
extern PsxNetplayHooks g_psx_netplay_hooks;

}  // extern "C"
