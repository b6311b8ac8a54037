// Hook tables: what the machine core asks of the layers above it at points where an answer, not
// just a notice, is needed (the ordered notices are the observer lists of psx_observers.h). Each
// table is filled once by its layer's install function (psx_install.h); every entry may be null,
// and a null entry gives the neutral answer written beside it, which is what the core does when
// the layer is not installed. Main thread.
#pragma once
#include <cstdint>

struct CPUState;

// The memory a render pass's store may reach, as the bus hands it over.
struct RenderPassMemoryContext {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *scratchpad;
    uint32_t scratchpad_size;   // 1024
    int isolated;
    void (*register_store)(uint32_t phys, uint32_t value, int width);
};

// The plug-in call context an exception frame saves around host frames that an escape may
// abandon (the mod runtime's; all zero is no context): function-entry hooks running, function
// replacements running, the plug-in whose callback runs and the CPU context it was handed, and
// whether it asked for the hooked function to be skipped.
struct ModFunctionEntryContext {
    int32_t function_entry_depth;
    int32_t replacement_depth;
    const void *current_plugin;
    CPUState *current_cpu;
    int32_t finish_requested;
};

extern "C" {

// The geometry coprocessor (the devices' GTE) as the interpreter's COP2 instructions reach it.
// Never null: an entry left null at install takes the neutral one, a coprocessor that only holds
// its 64 registers (moves read and write the context's words, n 32 and above read 0 and are
// ignored; commands, stored words and restores do nothing).
struct PsxCop2Hooks {
    void (*execute)(CPUState *cpu, uint32_t command, uint32_t pc) = nullptr;   // a command at guest pc
    uint32_t (*read_data)(const CPUState *cpu, uint32_t n) = nullptr;           // MFC2, SWC2
    uint32_t (*read_ctrl)(const CPUState *cpu, uint32_t n) = nullptr;           // CFC2
    void (*write_data)(CPUState *cpu, uint32_t n, uint32_t value) = nullptr;   // MTC2, LWC2
    void (*write_ctrl)(CPUState *cpu, uint32_t n, uint32_t value) = nullptr;   // CTC2
    void (*stored_word)(uint32_t address, uint32_t reg) = nullptr;             // after an SWC2 of reg, PGXP on
    void (*restored)(CPUState *cpu) = nullptr;   // the registers came back from a snapshot: what it keeps beside them
};
void psx_set_cop2_hooks(const PsxCop2Hooks *hooks);

// Traces and recorders of the debug layer. Null entries record nothing and answer 0.
typedef uint32_t (*ParityReadFn)(void *ctx, uint32_t address);
struct PsxTraceHooks {
    void (*mmio_read)(uint32_t address, uint32_t value, int width) = nullptr;    // after each I/O read
    void (*mmio_write)(uint32_t address, uint32_t value, int width) = nullptr;   // before each I/O write
    void (*ram_read_watch)(uint32_t offset, uint32_t value) = nullptr;   // word loads while g_ram_read_watch_active
    void (*dispatched)(uint32_t key) = nullptr;                          // the dispatcher entered a BIOS function
    // Guest threads: a switch requested, refused, made, entered or returned (kind), with the
    // threads involved and a pc.
    void (*thread_event)(uint32_t kind, CPUState *cpu, uint32_t from, uint32_t to, uint32_t pc) = nullptr;
    void (*restore_event)(uint32_t kind, uint32_t pc, uint32_t detail) = nullptr;   // exception-frame restores
    int (*device_note)(uint32_t source, uint32_t value) = nullptr;       // an interrupt raised; its answer is returned
    // The parity trace: armed, one record (reads through rw), a RAM store while
    // g_parity_trace_active.
    int (*parity_armed)(void) = nullptr;
    void (*parity_record)(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn rw,
                          void *ctx) = nullptr;
    void (*parity_store)(uint32_t phys, int width, uint32_t pc) = nullptr;
    // A dispatch nothing handled, and the crash report written before a fail-fast stop.
    void (*unknown_dispatch)(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) = nullptr;
    void (*crash_dump)(const char *reason, const char *detail) = nullptr;
    // The crash trace's ring of dispatched targets: the total and one target by sequence.
    uint64_t (*dispatch_tail_total)(void) = nullptr;
    uint32_t (*dispatch_tail_at)(uint32_t seq) = nullptr;
    // The device service's watchdog every 65536 guest cycles and its pc sample every 1048576.
    void (*service_watchdog)(void) = nullptr;
    void (*service_pc_sample)(void) = nullptr;
    // The dirty-RAM dispatch is about to interpret a block at pc; asked only while
    // PSX_DISPATCH_WATCH_PROBES is set (psx_dispatch_watch.h).
    void (*block_probe)(uint32_t pc, const CPUState *cpu) = nullptr;
};
void psx_set_trace_hooks(const PsxTraceHooks *hooks);

// Render passes that re-run guest drawing code (the GPU layer), asked only while
// g_psx_render_pass_active is set.
struct PsxRenderPassHooks {
    // 1 when a pass may read the register at phys. Null: 1.
    int (*mmio_read_allowed)(uint32_t phys, int width) = nullptr;
    // A store the pass made: -1 handled, else its drop class (0 SPU, 1 CD-ROM, 2 root counters,
    // 3 other DMA, 4 GPU bad width or refused GP1, 5 anything else). Null: 5.
    int (*store_to)(RenderPassMemoryContext *context, uint32_t address, uint32_t value, int width) = nullptr;
};
void psx_set_render_pass_hooks(const PsxRenderPassHooks *hooks);

// Save states and the self-check (the state layer).
struct PsxStateHooks {
    // A save or load is pending (g_psx_savestate_pending): served at once at the next safe
    // point outside an exception, with the resume pc. Null: nothing is served.
    void (*serve_request)(CPUState *cpu, uint32_t pc) = nullptr;
    // 1 while the self-check runs, which needs the machine deterministic. Null: 0.
    int (*self_check_active)(void) = nullptr;
};
void psx_set_state_hooks(const PsxStateHooks *hooks);

// The netplay session (the netplay layer); asked only while g_psx_netplay_active is set.
struct PsxNetplayHooks {
    // The session's transport pumped from the device service, every 65536 guest cycles. Null:
    // nothing to pump.
    void (*pump)(void) = nullptr;
    // The run loop met pc 0: 1 with the pc a rollback resumes at. Null: 0, the run finishes.
    int (*recover_null_pc)(CPUState *cpu, uint32_t *pc) = nullptr;
};
void psx_set_netplay_hooks(const PsxNetplayHooks *hooks);

// The mod runtime and the text translator (the mods layer).
struct PsxModHooks {
    // Every dispatched guest entry, return point or computed jump: the mod runtime's first,
    // the text translator's after the dispatch rings took it. Null: nobody watches.
    void (*dispatched)(uint32_t target) = nullptr;
    void (*text_dispatched)(CPUState *cpu, uint32_t target) = nullptr;
    // A plug-in's host function standing at the synthetic guest address target: 1 when it ran
    // (pc := ra). Asked through psx_mod_dispatch_guest_function (psx_mod_points.h). Null: 0.
    int (*guest_function)(CPUState *cpu, uint32_t target) = nullptr;
    // The entry of the guest function at address: the plug-ins' entry hooks, the title's netplay
    // hooks, then a function replacement; 1 when the function is done (pc := ra). Asked through
    // psx_mod_function_entry. Null: 0.
    int (*function_entry)(CPUState *cpu, uint32_t address) = nullptr;
    // Before the instruction at pc, and the address a load or store at pc uses (asked through
    // psx_mod_instruction and psx_mod_memory_address). Null: nothing, the address.
    void (*instruction)(CPUState *cpu, uint32_t pc, uint32_t instruction) = nullptr;
    uint32_t (*memory_address)(const CPUState *cpu, uint32_t pc, uint32_t instruction, uint32_t address) = nullptr;
    // The interpreter's immediate patch: the word to execute in place of instruction at pc.
    // Null: the word itself.
    uint32_t (*immediate_patch)(uint32_t pc, uint32_t instruction) = nullptr;
    // The interpreter's clamp: 1 with the register and its signed maximum when a clamp site stands
    // at pc for this word. Null: 0.
    int (*clamp)(uint32_t pc, uint32_t instruction, uint32_t *reg, int32_t *max) = nullptr;
    // The plug-in call context, saved into and restored from an exception frame. Null: an
    // all-zero context is saved, a restore does nothing.
    void (*entry_context_save)(ModFunctionEntryContext *out) = nullptr;
    void (*entry_context_restore)(const ModFunctionEntryContext *in) = nullptr;
    // 1 while a plug-in's function-entry hook runs (no snapshot may be taken). Null: 0.
    int (*function_entry_active)(void) = nullptr;
    // Non-zero while host output code runs on behalf of a mod: the mod services refuse with
    // that code. Null: 0.
    int (*host_output_scope)(void) = nullptr;
};
void psx_set_mod_hooks(const PsxModHooks *hooks);

// Compiled overlay modules (the overlays layer). Every entry null: no overlay module runs.
struct PsxOverlayHooks {
    void (*code_written)(void) = nullptr;                        // a store or a RAM restore hit watched code
    void (*write_checked)(uint32_t phys, int width) = nullptr;   // a store to a watched page
    int (*thread_switch_bail)(void) = nullptr;                   // 1: no native thread switch now
    void (*before_dma)(uint32_t address, uint32_t length) = nullptr;   // RAM offsets, before a DMA load lands
    void (*after_dma)(uint32_t address, uint32_t length, const uint8_t *bytes) = nullptr;
    uint32_t (*loading)(void) = nullptr;                         // the overlay function in progress, 0 none
    void (*escape_fixup)(uint64_t setjmp_epoch, uint32_t pc) = nullptr;   // an exception escaped a module
    void (*scheduler_escape_fixup)(void) = nullptr;              // the run loop took an escape
    // The native calls in progress (depth, running entry): saved where an exception delivery
    // starts, put back when an escape lands there.
    void (*native_nesting)(int *depth, uint32_t *entry) = nullptr;
    void (*set_native_nesting)(int depth, uint32_t entry) = nullptr;
    // The loader's word holding the last CRC it computed over a function's code, which the
    // dirty-block slot of an entry keeps (a word read, so that entries pay no call).
    const uint32_t *resident_crc = nullptr;
    int (*is_candidate)(uint32_t phys) = nullptr;                // 1: an overlay candidate's entry; null 0
    // Asked only while PSX_DISPATCH_WATCH_OVERLAYS is set (psx_dispatch_watch.h). A dispatch
    // about to interpret pc, and the interpreter about to follow a transfer to target: 1 when a
    // module function ran the code (pc holds the continuation). Null: 0.
    int (*dispatch)(CPUState *cpu, uint32_t pc) = nullptr;
    int (*call_native)(CPUState *cpu, uint32_t target) = nullptr;
    void (*ram_restored)(void) = nullptr;                        // RAM came back from a snapshot
    // The fingerprint log: 1 when a dispatch at the physical entry is logged, then the run
    // logged with the registers before it (r0..r31, HI, LO) and whether it ran natively.
    int (*fingerprint_armed)(uint32_t phys) = nullptr;
    void (*fingerprint)(uint32_t pc, const uint32_t in[34], const CPUState *cpu, int native) = nullptr;
};
void psx_set_overlay_hooks(const PsxOverlayHooks *hooks);
// Facts of the overlay modules the core reads and keeps: compiled call units in flight, and the
// modules' pending-cycle flush the store path runs first (set through
// psx_set_overlay_flush_pending_cycles, psx_store_slow.h).
extern int g_call_unit_depth;
extern void (*g_overlay_flush_pending_cycles)(void);

// The tables, one record: the core's whole registration of hooks, and the word that says which
// of the mod points are armed.
struct PsxCoreHooks {
    PsxCop2Hooks cop2;
    PsxTraceHooks trace;
    PsxRenderPassHooks render_pass;
    PsxStateHooks state;
    PsxNetplayHooks netplay;
    PsxModHooks mods;
    PsxOverlayHooks overlays;
    // One bit for each mod point count or flag that is not zero (PSX_MOD_WATCH_*, psx_mod_points.h).
    uint32_t mod_watch;
};
extern PsxCoreHooks g_psx_hooks;

// The hooks asked from many places, with their neutral answers.
inline void psx_trace_thread_event(uint32_t kind, CPUState *cpu, uint32_t from, uint32_t to, uint32_t pc) {
    if (g_psx_hooks.trace.thread_event) g_psx_hooks.trace.thread_event(kind, cpu, from, to, pc);
}
inline void psx_trace_restore_event(uint32_t kind, uint32_t pc, uint32_t detail) {
    if (g_psx_hooks.trace.restore_event) g_psx_hooks.trace.restore_event(kind, pc, detail);
}
inline int psx_mod_hook_host_output_scope(void) {
    return g_psx_hooks.mods.host_output_scope ? g_psx_hooks.mods.host_output_scope() : 0;
}
inline int psx_trace_parity_armed(void) { return g_psx_hooks.trace.parity_armed && g_psx_hooks.trace.parity_armed(); }
inline void psx_trace_parity_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                                    ParityReadFn rw, void *ctx) {
    if (g_psx_hooks.trace.parity_record) g_psx_hooks.trace.parity_record(kind, pc, ra, sp, target, rw, ctx);
}
inline int psx_overlay_call_native(CPUState *cpu, uint32_t target) {
    return g_psx_hooks.overlays.call_native && g_psx_hooks.overlays.call_native(cpu, target);
}
inline int psx_self_check_active(void) { return g_psx_hooks.state.self_check_active && g_psx_hooks.state.self_check_active(); }

}  // extern "C"
