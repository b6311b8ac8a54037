// Load/store shadow (record and replay of guest accesses) and data-shard capture hooks of the
// entry points.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

extern int g_ls_mode;             // 0 off, 1 record, 2 replay (psx_set_ls_mode, psx_store_slow.h)
extern int g_ls_replay_active;   // written through psx_set_ls_replay_active (psx_hot_flags.h)
extern int g_ls_suppress_record;
extern int g_ds_recording;        // written through psx_set_ds_recording (psx_store_slow.h)

uint32_t ls_read_hook(uint32_t address, int width, uint32_t value);
void ls_write_hook(uint32_t address, int width, uint32_t value);
void ls_shadow_record_unreplayable(void);
void ls_note_exception_entry(void);
// The overlay shadow: record one run, replay another against it. Begins refuse (0) while a
// shadow is owned or a mode is active; record end is 1 when the trace is complete and replayable,
// replay end 1 when nothing differed and every entry was consumed. Mismatch kinds: 1 load address
// or size, 2 store address, size or order, 3 store value. Null out-pointers are skipped.
int ls_shadow_record_begin(void);
int ls_shadow_record_end(int *entries, int *saw_exception);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(int *consumed, int *kind, uint32_t *pc, uint32_t *address, uint32_t *expected, uint32_t *actual);
// Abandons any record or replay (an escape out of a comparison).
void ls_shadow_abort(void);
enum : uint32_t { LS_TRACE_MAX = 65536 };
struct LsTraceEntry {
    uint8_t kind;    // 0 load, 1 store
    uint8_t size;    // bytes
    uint32_t address;
    uint32_t value;
};
// The recorded trace and its length (diagnostics and tests).
LsTraceEntry *ls_shadow_trace(uint32_t *count);
// No shadow, no trace, modes off (machine reset).
void ls_shadow_reset(void);
// Suspend and resume the recording of guest loads and stores while the host touches guest memory
// (a nesting count that never goes below 0).
void ls_suppress_begin(void);
void ls_suppress_end(void);

// Lockstep: compiled code recorded and replayed in the interpreter inside a frame window set by
// the debug server (hi 0 disables). Per block: recorded from one leader to the next. Per
// function: a compiled game function entered from interpreted code, recorded from its first
// leader to its exit. Once a divergence is found, that form stops checking.
void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);
// Translated code at a block leader; interpreted code around a compiled function it enters.
void ls_at_leader(uint32_t leader, struct CPUState *cpu);
void ls_func_enter(uint32_t target, struct CPUState *cpu);
void ls_func_exit(uint32_t target, struct CPUState *cpu, int handled);
// The divergence records as JSON objects; the length written (never past size).
int ls_get_diverge_json(char *buffer, size_t size);
int ls_get_func_json(char *buffer, size_t size);
// No window, no divergence, no counts (machine reset).
void ls_lockstep_reset(void);

// Data-shard capture hooks (data_shards.h holds the rest): nothing happens unless a capture is
// armed and not yet spoilt.
void ds_note_read(uint32_t address, int width);
void ds_note_write(uint32_t address, int width);
void ds_note_dma_write(void);
// A BIOS thread switch (fiber mode) ends the current data-shard run.
void ds_note_thread_switch(void);

}  // extern "C"
