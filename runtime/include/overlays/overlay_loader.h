// Room overlays (runtime/overlays): the overlay loader, which loads compiled overlay modules from
// the module cache and registers their functions for the code they were built from, and its
// install step. It uses common, platform, the core and the BIOS layer's service table; the core
// reaches it through PsxOverlayHooks only.
//
// The loader's interface for the layers above it: initialisation and rescans, the hand-off of
// published modules, and what the debug server and tests read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "psx_core_hooks.h"   // g_call_unit_depth, g_overlay_flush_pending_cycles

struct CPUState;

// A module built while the game runs, mapped off the main thread and registered on it.
struct OverlayPreparedModule {
    void *handle;
    char path[768];   // canonical
};

extern "C" {
// Resets the tables, takes the cache identity (folder of at most 511 characters, game id of at
// most 63), prepares the data-shard folder, fills the service table, scans the cache, loads the
// BIOS-resident modules, starts the warm-up and marks the loader active. Overlay start-up
// worker, before the game starts.
void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t config_hash);
// Scans again and loads new BIOS-resident modules; ignored while the loader is inactive, loads
// are frozen or netplay re-simulates. Main thread.
void overlay_loader_rescan(void);
// Maps a newly published module (any thread); null when it is refused.
OverlayPreparedModule *overlay_loader_prepare_published(const char *path);
// Registers it (main thread): the load result (candidates, 0 refused, -1 a second copy of a
// loaded pair); the record is consumed in every case.
int overlay_loader_commit_published(OverlayPreparedModule *prepared);
// Releases a prepared module that will not be committed (any thread).
void overlay_loader_discard_prepared(OverlayPreparedModule *prepared);
// 1 when a fully indexed module with these name fields matches live guest memory in every
// function. Kept for the compile side, which asks before it compiles a region again.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_checksum);
uint32_t overlay_loader_codegen_hash(void);

// Overlay loading held during a self-check window, lazy misses forgotten after a reload, and
// the number of registered overlay functions whose bytes matched at their last check.
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
void overlay_loader_clear_lazy_miss(void);
int overlay_loader_registered_count(void);

// Diagnostics. The last loader message; load time total, maximum and last (microseconds);
// bad-entry reports (last owner function, last pc, count).
const char *overlay_loader_last_msg(void);
void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us);
void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint64_t *count);
// JSON arrays of the registered candidates (all, or those whose entry is the physical address);
// their length. Neither changes any state.
int overlay_loader_dump_candidates(char *buffer, size_t size);
int overlay_loader_dump_candidates_at(uint32_t address, char *buffer, size_t size);
// Interrupt checks of native code: skipped inside a call unit, suppressed, with nothing
// pending, for SR, without a delivery, and entered.
void overlay_loader_get_ci_skip_diag(uint64_t *in_unit, uint64_t *suppressed, uint64_t *nothing_pending,
                                     uint64_t *sr, uint64_t *no_delivery, uint64_t *entered);
// Interrupt checks of native code suppressed (every rate_limit-th let through, 0 none): the
// call count and suppressed total zeroed; the flag. Read back with the suppressed total.
int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed);
// The physical entry of the overlay function running natively, 0 when none.
uint32_t overlay_loader_native_inprogress(void);
// The native calls in progress: their depth and the running entry; put back to a depth no
// deeper than the current one (an escape's landing unwinds the calls it left).
void overlay_loader_native_nesting(int *depth, uint32_t *entry);
void overlay_loader_set_native_nesting(int depth, uint32_t entry);
// The word holding the last CRC a validation computed over a function's code.
const uint32_t *overlay_loader_resident_crc_word(void);

// Dispatch (the core's overlay hooks): guest code at address without a translated body, and a
// transfer the interpreter is about to follow; 1 when a module function ran it (pc holds the
// continuation), 0 when the interpreter runs it. Exact entry bitmap test of a physical address.
int overlay_loader_dispatch(CPUState *cpu, uint32_t address);
int overlay_loader_call_native(CPUState *cpu, uint32_t address);
int overlay_loader_is_candidate(uint32_t phys);
// A guest store into a watched page (and the generation note of every such store or restore);
// RAM restored from a snapshot.
void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t address, int length);
void overlay_loader_resync_validation_after_restore(void);
// Native execution on or off (the new value); the native blocklist of physical entries: add
// (the new count, the count when present, 0xFFFFFFFF when full), clear, list (the total), hits.
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
uint32_t overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t *out, int capacity);
uint64_t overlay_loader_native_block_hits(void);
// Loaded modules, invalidations, exports without a manifest record, native, interpreted and
// stale-blocked dispatches, the last self-modifying write's pc, address and length, loaded
// modules again, revalidations. Null outs are skipped.
void overlay_loader_get_counters(int *modules, uint32_t *invalidations, uint32_t *no_manifest, uint64_t *native,
                                 uint64_t *interpreted, uint64_t *stale_blocked, uint32_t *self_mod_pc,
                                 uint32_t *self_mod_address, uint32_t *self_mod_length, int *modules_again,
                                 uint32_t *revalidations);
// After an escape out of the interrupt path (with the target frame's epoch) and out of the
// guest-thread scheduler: the running module's cycles charged and its flush uninstalled.
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
// Shadow comparison (PSX_OVERLAY_DIFF): diff mode (the new value); 1 while a comparison runs;
// comparisons, divergences and the first divergence's entry (0 none); during the compiled half
// of a comparison a guest thread switch is refused (1, the comparison records it).
int overlay_loader_set_diff_mode(int on);
int psx_overlay_shadow_diff_active(void);
void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *address);
int overlay_loader_shadow_native_thread_switch_bail(void);
// The entry run natively most often since the last take and its count (0, 0 when none, or
// without PSX_RUNTIME_PERF_DIAG); every count starts again from 0.
void overlay_loader_take_hot_native(uint32_t *address, uint64_t *count);
// The fingerprint log (PSX_OVERLAY_FP_LOG, read at first use): registers r0..r31, HI, LO of a
// context; one call logged (its output CRC); the log written as JSON (the
// entries written, 0xFFFFFFFF when the file cannot be written).
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t out[34], const CPUState *cpu);
uint32_t overlay_fp_log(uint32_t address, const uint32_t in[34], const CPUState *cpu, int native);
uint32_t overlay_loader_write_fp_file(const char *path);
// The same text into a stream: the entries written, -1 when it cannot be written.
long overlay_loader_write_fp_stream(FILE *f);
// JSON dumps (valid at any buffer size; their length): the native call ring newest first, the
// shadow comparison's state and records, and its first divergence.
int overlay_loader_dump_native_ring(char *buffer, size_t size);
int overlay_loader_dump_shadow(char *buffer, size_t size);
int overlay_loader_dump_shadow_detail(char *buffer, size_t size);
// Native calls the interpreter started that are in progress, and whether they are counted.
int overlay_loader_call_unit_depth(void);
// The loader's status: active, valid candidates, regions tried by on-demand loading (their
// number; at most capacity of them copied), the cache folder and game id (cut to size - 1), the
// last CRC computed, whether a module file was ever found. Null outs are skipped.
void overlay_loader_get_status(int *active, int *valid_count, int *tried, char *cache_dir, size_t cache_dir_size,
                               char *game_id, size_t game_id_size, uint32_t *regions, int capacity, int *region_count,
                               uint32_t *last_crc, int *file_found);
}
