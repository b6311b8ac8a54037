// Room overlays/modules (runtime/overlays/modules): one compiled module loaded, checked against
// its manifest and registered function by function as candidates (their indexes by entry and by
// code page, the exact entry bitmap), the tables of loaded modules, owners and pairs, and the
// loader's entries of the service table (guest calls, interrupt safe points under the overlay
// interrupt policy, cycle charges, bad-entry reports). It uses the core, the BIOS layer's
// service table and the Linux back end. Main thread.
#pragma once
#include <cstdint>

struct CPUState;
struct OverlayManifestRecord;
struct OverlayModServices;

enum : int {
    OVERLAY_CAND_CAP = 32768,
    OVERLAY_MAX_LOADED = 4096,
    OVERLAY_OWNER_CAP = 4096,
    OVERLAY_PAIR_CAP = 4096,
};

// Loads one module (handle: one already mapped by publication, owned by the call and released
// on every refusal; null: mapped here). The candidates registered (> 0), 0 when it was refused
// or registered nothing, -1 when it is a second copy of a loaded pair. The reason of every
// refusal is the loader's last message.
int load_one_dll_impl(const char *path, void *handle);

// Loaded modules' paths (added for every load with a non-zero result).
int overlay_loaded_path_count(void);
int overlay_path_is_loaded(const char *path);
// Exports registered without a manifest record since initialisation.
uint64_t overlay_no_manifest_count(void);
// Since initialisation: modules that registered candidates, candidates dropped for want of room,
// and second copies of a loaded pair.
int overlay_module_count(void);
uint64_t overlay_dropped_candidate_count(void);
uint64_t overlay_pair_alias_count(void);
// The flush export of a loaded module's owner index, null when none (or 4096 and above).
void (*overlay_owner_flush(int owner))(void);

// Registered candidates, and those whose bytes matched at their last check.
int overlay_candidate_count(void);
int overlay_valid_candidate_count(void);
// The exact entry bitmap (one bit per word of the first 8 MiB): cleared and refilled by the
// lazy index, which then marks every registered candidate's entry again.
void overlay_exact_entry_clear(void);
void overlay_exact_entry_set(uint32_t value);
void overlay_exact_entries_mark_candidates(void);

// True when the range (start physical or as written) lies below 8 MiB and inside guest RAM.
bool overlay_range_in_ram(uint32_t start, uint32_t length);
// CRC-32 of the current RAM bytes of the ranges (starts physical or as written), in order; 0 with *inside 0
// when a range lies outside 8 MiB or RAM or has length 0.
uint32_t overlay_ranges_live_crc(const uint32_t *start, const uint32_t *length, int count, int *inside);
// Sum of the page write generations over the ranges that lie inside RAM.
int32_t overlay_ranges_generation(const uint32_t *start, const uint32_t *length, int count);
// 1 when every branch of the ranges has its delay slot inside them and the slot holds no
// branch, and no branch form that compiled code does not cover (branch-likely, coprocessor
// branches, other REGIMM forms) appears.
int ranges_delay_slots_hashed(const uint32_t *start, const uint32_t *length, int count);

// Shortfall test for a cache entry about to be loaded: 1 when the candidate table cannot take
// `needed` more (the entry is then suppressed for good).
int cache_entry_suppress_for_shortfall(int cache_index, int needed);

// The loader's service-table targets: a guest call through the dispatcher (execution phase 3,
// the cross-call probe noted around it), the two interrupt safe points, the cycle charge, the
// bad-entry report and the quiet block end.
void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState *cpu);
void overlay_ci_at_wrapper(CPUState *cpu, uint32_t resume);
void overlay_cpu_charge(uint32_t cycles);
void psx_native_bad_entry(CPUState *cpu, uint32_t owner_function, uint32_t pc);
int overlay_bad_entry_take(void);
// A block end of module code: counts quiet_points safe points the module passed on its own as
// finding nothing pending, charges cycles (as overlay_cpu_charge) and runs the safe point at
// resume (as overlay_ci_at_wrapper). Answers how many cycles the module may go on counting
// before it calls again: while its uncharged cycles stay below that, no charge can reach the
// device deadline and no safe point can find anything pending, so a block end may pass without
// the call, counted as a quiet safe point. 0 when every block end must call (a clock or
// interrupt mode, something pending, a policy that counts its checks, a shadow comparison).
// The answer holds only until the module next calls into the runtime or stores through the bus.
uint32_t overlay_block_end_quiet(CPUState *cpu, uint32_t cycles, uint32_t quiet_points, uint32_t resume);

// The mod runtime's slots while it offers none of its own.
const OverlayModServices *overlay_mod_targets_neutral(void);

// Native calls in progress, innermost last (at most 64 kept). A push makes the candidate's entry
// the running entry and answers the previous one, which its pop restores.
uint32_t overlay_active_push(int candidate);
void overlay_active_pop(uint32_t previous_entry);
// The candidate of the innermost native call, -1 when none; by depth from the outermost (0),
// -1 past the innermost.
int overlay_active_innermost(void);
int overlay_active_at(int depth);

// Forgets every candidate, loaded path, owner and pair (loader initialisation); modules already
// mapped stay mapped.
void overlay_modules_reset(void);
// The interrupt policy's switches, read at loader initialisation.
void overlay_irq_policy_init(void);
// What a shadow comparison saves of the interrupt policy and puts back: the suppression flag,
// the call count and the suppressed total (counts_only: the flag stays).
struct OverlayIrqSaved {
    int suppress;
    uint64_t calls, suppressed;
};
OverlayIrqSaved overlay_irq_policy_save(void);
void overlay_irq_policy_restore(const OverlayIrqSaved &saved, bool counts_only);
void overlay_irq_policy_set_suppress(int on);
// 1 while a shadow comparison runs.
int overlay_shadow_running(void);
// The interrupt check after every native call when PSX_OVERLAY_IRQ_POST_PUMP is set.
void overlay_post_dispatch_irq_pump(CPUState *cpu);
// The dispatch's tables, generations, counters, native switch and blocklist reset and read
// from their switches (loader initialisation).
void overlay_dispatch_init(void);
// A load with a non-zero result: every recorded miss is void.
void overlay_dispatch_note_load(void);
