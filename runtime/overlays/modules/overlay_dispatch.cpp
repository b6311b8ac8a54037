// Overlay dispatch: whether a compiled module function may run guest code that has no
// translated body. Foreign segments, repeat misses (the miss cache), candidates whose bytes
// changed, blocked ones and every gate end in interpretation and are counted; a valid candidate
// of the address's own segment found by exact entry or by code range runs natively. Also the
// calls the interpreter starts, guest writes into running code and the restore hooks.
#include <cstdio>
#include <cstring>

#include "cpu_state.h"
#include "dirty_ram.h"
#include "psx_dispatch.h"
#include "host_span.h"
#include "overlay_cache.h"
#include "overlay_candidates.h"
#include "overlay_dispatch_internal.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_modules.h"
#include "overlay_shadow.h"
#include "psx_env.h"
#include "psx_irq.h"
#include "psx_native_guard.h"
#include "psx_trace_facts.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kMissSlots = 16384;
// Chain loops test both n and this bound, so a count larger than the array is never used to index
// past it.
constexpr int kChainMax = 64;

// One remembered miss. It holds only while all three generations still equal the current ones, so
// advancing a single counter voids every recorded miss without touching the table.
struct MissSlot {
    uint32_t address, code_gen, watch_gen, lazy_gen;
};
MissSlot s_lazy_miss_cache[kMissSlots];
// Both counters start at 1 and never rest at 0, so a zeroed slot cannot pass for a recorded miss,
// not even for address 0.
uint32_t s_watch_gen = 1;
uint32_t s_lazy_gen = 1;
int s_unit_defer = -1;   // read at first use
uint32_t s_self_mod_pc = 0, s_self_mod_address = 0, s_self_mod_length = 0;

// The three segments are KUSEG, KSEG0 and KSEG1; an address such as 0xC0001000 is always
// interpreted.
bool served_segment(uint32_t segment) { return segment == 0 || segment == 0x80000000u || segment == 0xA0000000u; }

// Low RAM, at or above the overlay floor, or a page the code guard calls dirty.
bool on_code_page(uint32_t address) {
    const uint32_t p = address & kPhysMask;
    return p < 0x10000 || p >= g_overlay_region_floor || dirty_ram_is_dirty(address);
}

// The 0 it returns means "not run natively", so a refusal can be counted and returned in one
// statement.
int interpret() {
    overlay_counters().interpreted++;
    return 0;
}

// Direct-mapped by word address: 0x80010000 and 0x80020000 both land in slot 0, as do any two
// addresses 64 KiB apart. The later miss replaces the earlier one, which is why missed() compares
// the full address.
MissSlot &miss_slot(uint32_t address) { return s_lazy_miss_cache[(address >> 2) & (kMissSlots - 1)]; }

bool missed(uint32_t address) {
    const MissSlot &m = miss_slot(address);
    return m.address == address && m.code_gen == (uint32_t)g_dirty_guards.code_gen && m.watch_gen == s_watch_gen &&
           m.lazy_gen == s_lazy_gen;
}

// Misses off a code page are not stored, since dispatch_seg consults the cache for code pages
// only.
int record_miss(uint32_t address) {
    if (on_code_page(address)) miss_slot(address) = {address, (uint32_t)g_dirty_guards.code_gen, s_watch_gen, s_lazy_gen};
    return interpret();
}

void forget_misses() { std::memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache); }

// A generation advanced; on wrap-around the miss cache is cleared and it restarts at 1.
void advance(uint32_t &generation) {
    // Without the clearing, a slot stamped long ago could match again once the counter had gone
    // round from 0xFFFFFFFF.
    if (++generation == 0) {
        forget_misses();
        generation = 1;
    }
}

// The gates of a run after validation; the native call when every one lets it through.
int run_gated(CPUState *cpu, int index, uint32_t address, bool range) {
    OverlayCandidate &c = *overlay_candidate_edit(index);
    // This refusal moves neither the gated nor the would_run counter, so run_by_range has to test
    // the flag separately.
    if (c.device_touch) return interpret();
    OverlayShadowState &s = overlay_shadow_state();
    // A range run of the very candidate under comparison skips the remaining gates, the execution
    // switch and the blocklist included.
    if (range && s.in_shadow && s.comparing == index) return overlay_native_call(cpu, index, address, true);
    // While a comparison runs, an exact entry passes over this gate, so comparisons do not nest; a
    // range run of another candidate is still held back by it.
    if (overlay_shadow_gate(c, address) && (range || !s.in_shadow)) {
        // Only an exact entry outside an exception is compared; the other cases are interpreted.
        if (range || psx_get_in_exception()) {
            s.gated++;
            return interpret();
        }
        return overlay_shadow_run(cpu, index, address);
    }
    if (!overlay_native_exec_on()) {
        overlay_counters().would_run++;
        return interpret();
    }
    // A range run is refused for its function's entry or for the resume address: with entry
    // 0x100000 and a resume at 0x80100040, both 0x100000 and 0x100040 are looked up. An exact run
    // needs the entry alone.
    if (overlay_native_blocked(c.entry) || (range && overlay_native_blocked(address & kPhysMask))) {
        overlay_counters().would_run++;
        return interpret();
    }
    return overlay_native_call(cpu, index, address, range);
}

// A range run at phys: the lookup, and the run (-1 when the lookup found nothing). At the
// probe's pc the lookup's result and, from the gate counters, how the run ended are recorded.
int run_by_range(CPUState *cpu, uint32_t segment, uint32_t phys, uint32_t address) {
    const int found = overlay_find_by_range(segment, phys);
    if (__builtin_expect(!overlay_cps_probe_armed(phys), 1)) return found < 0 ? -1 : run_gated(cpu, found, address, true);
    overlay_cps_probe_found(phys, found);
    if (found < 0) return -1;
    const bool touched = overlay_candidate_at(found)->device_touch != 0;
    // run_gated answers 0 for every refusal alike, so the reason is read from which counter moved
    // during the run. The values must be taken before it.
    const uint64_t gated = overlay_shadow_state().gated, would_run = overlay_counters().would_run;
    const int ran = run_gated(cpu, found, address, true);
    overlay_cps_probe_outcome(touched                                       ? OVERLAY_PROBE_DEVICE_TOUCH
                              : overlay_shadow_state().gated != gated       ? OVERLAY_PROBE_GATED
                              : overlay_counters().would_run != would_run   ? OVERLAY_PROBE_WOULD_RUN
                                                                            : OVERLAY_PROBE_RAN);
    return ran;
}

// Returns 1 when native code ran and 0 when the caller must interpret. For 0x80123450 the segment
// is 0x80000000 and the physical address 0x00123450; candidates are chained by the latter and then
// filtered by the former.
int dispatch_seg(CPUState *cpu, uint32_t address) {
    const uint32_t segment = address & 0xE0000000u, phys = address & kPhysMask;
    if (!served_segment(segment)) return interpret();
    const bool code_page = on_code_page(address);
    if (code_page && missed(address)) {
        overlay_counters().miss_hits++;
        return interpret();
    }
    // At most two passes: the second happens only after a successful load, and it ends in a
    // recorded miss if that load brought nothing runnable.
    for (bool load_tried = false;; load_tried = true) {
        int chain[kChainMax];
        // Fetched anew on each pass, because a load may have registered candidates.
        const int n = overlay_candidate_chain(phys, chain, kChainMax);
        bool own_segment = false;
        for (int i = 0; i < n && i < kChainMax; i++) {
            OverlayCandidate &c = *overlay_candidate_edit(chain[i]);
            if (c.segment != segment) continue;
            // Set before the state and the bytes are checked, so even a blacklisted or stale entry
            // of this segment keeps the address from being run by range.
            own_segment = true;
            // State 2 is the self-modification blacklist; skipping it before validation keeps such
            // a candidate from being run here even if its bytes match again.
            if (c.state == 2) continue;
            if (overlay_candidate_validate(c, true)) return run_gated(cpu, chain[i], address, false);
        }
        if (!own_segment && g_psx_cps_mode) {
            const int ran = run_by_range(cpu, segment, phys, address);
            // A result of 0 returns too: a candidate was found but did not run, so there is
            // nothing to load and no miss to remember. Only -1 goes on to the load.
            if (ran >= 0) return ran;
        } else if (!own_segment && !code_page) {
            return interpret();   // the game image, range mode off
        }
        // On-demand load, once per dispatch; never for the game image on a clean page.
        if (load_tried) return record_miss(address);
        if (!code_page) return interpret();
        const uint64_t span = host_span_begin();
        const int loaded = overlay_try_load_region(segment, phys);
        host_span_end(HOST_SPAN_LAZY_LOAD, span, (int)phys);
        // The recorded miss spares later dispatches the chain walk and the load attempt until a
        // generation advances.
        if (!loaded) return record_miss(address);
    }
}

bool unit_defer() {
    // Only the first character counts: "0" and "no" turn deferral off, while "1" or an unset
    // variable leaves it on.
    if (s_unit_defer < 0) {
        const std::string v = psx_env_text("PSX_OVERLAY_UNIT_DEFER", "");
        s_unit_defer = v.empty() || (v[0] != '0' && v[0] != 'N' && v[0] != 'n');
    }
    return s_unit_defer != 0;
}

void count_segment(uint32_t address, int ran) {
    // KSEG0 runs are left out, so these two counters describe the other segments only.
    if ((address & 0xE0000000u) == 0x80000000u) return;
    if (ran) overlay_counters().segment_native++;
    else overlay_counters().segment_alias_interp++;
}

}  // namespace

// A new module may supply code for an address that missed before, so earlier misses no longer
// hold.
void overlay_dispatch_note_load(void) { advance(s_lazy_gen); }

void overlay_dispatch_init(void) {
    forget_misses();
    // The restart at 1 relies on the cache having just been emptied; old slots stamped 1 would
    // otherwise match again.
    s_watch_gen = s_lazy_gen = 1;
    overlay_lazy_tried_clear();
    overlay_counters() = OverlayDispatchCounters{};
    overlay_range_cache_reset();
    overlay_native_init();
    overlay_shadow_init();
}

extern "C" {

int overlay_loader_dispatch(CPUState *cpu, uint32_t address) {
    if (!overlay_loader_is_active()) return 0;
    const int ran = dispatch_seg(cpu, address);
    count_segment(address, ran);
    return ran;
}

int overlay_loader_is_candidate(uint32_t phys) { return overlay_loader_is_active() && overlay_exact_entry_test(phys); }

// Returns 0 without counting when the address is not a known entry, so ordinary interpreted calls
// neither inflate the counters nor reach the load in dispatch_seg.
int overlay_loader_call_native(CPUState *cpu, uint32_t address) {
    const uint32_t segment = address & 0xE0000000u, phys = address & kPhysMask;
    if (!overlay_loader_is_active() || !overlay_native_exec_on() || !served_segment(segment)) return 0;
    int chain[kChainMax];
    const int n = overlay_candidate_chain(phys, chain, kChainMax);
    bool known = false;
    // Any candidate of the segment suffices, whatever its state; dispatch_seg decides whether it
    // may run.
    for (int i = 0; i < n && i < kChainMax && !known; i++) known = overlay_candidate_at(chain[i])->segment == segment;
    if (!known && !overlay_lazy_has_entry(segment | phys)) return 0;
    uint32_t in[34];
    const bool fp = overlay_fp_enabled();
    // Taken before the dispatch, which changes the registers; the log needs both sides.
    if (fp) overlay_regs_snap(in, cpu);
    const int depth = g_call_unit_depth;
    if (unit_defer()) g_call_unit_depth++;
    const int ran = dispatch_seg(cpu, address);
    // Put back from the saved value, which is right whether or not deferral raised the depth.
    g_call_unit_depth = depth;
    count_segment(address, ran);
    if (ran && fp) overlay_fp_log(address, in, cpu, 1);
    return ran;
}

// A write can make a candidate's bytes match again, so misses recorded before it are void.
void overlay_loader_note_code_write(void) { advance(s_watch_gen); }

// Walks the active native functions and blacklists each one whose ranges the write overlaps, not
// just the first.
void overlay_loader_active_write_check(uint32_t address, int length) {
    const uint32_t lo = address & kPhysMask, hi = lo + (uint32_t)length;
    for (int depth = 0;; depth++) {
        OverlayCandidate *c = overlay_candidate_edit(overlay_active_at(depth));
        if (!c) return;
        if (c->state == 2) continue;
        bool hit = false;
        // Half-open overlap: a 4-byte write at 0x80100010 covers 0x100010 to 0x100014. It misses a
        // range at 0x100000 of length 0x10 and hits one of length 0x14.
        for (int r = 0; r < c->range_count && !hit; r++) hit = lo < c->start[r] + c->length[r] && c->start[r] < hi;
        if (!hit) continue;
        // Only state 0 is included in the valid count, so the check must come before the state is
        // overwritten.
        if (c->state == 0) overlay_valid_count_add(-1);
        c->state = 2;
        overlay_counters().self_mod++;
        s_self_mod_pc = g_debug_last_store_pc;
        s_self_mod_address = address;
        s_self_mod_length = (uint32_t)length;
        overlay_loader_note("blacklist self-mod entry 0x%08X (write 0x%08X)", c->entry, address);
    }
}

void overlay_loader_resync_validation_after_restore(void) {
    // Shifting each stamp by 2^31 makes it differ from its value before the restore; the
    // candidate's state, blacklisting included, is left alone.
    for (int i = 0, n = overlay_candidate_count(); i < n; i++)
        overlay_candidate_edit(i)->validation_generation += (int32_t)0x80000000u;
}

void overlay_loader_clear_lazy_miss(void) {
    advance(s_lazy_gen);
    overlay_lazy_tried_clear();
}

// Every output pointer may be null. The invalidation and revalidation counts are narrowed to their
// low 32 bits, and both module outputs receive the same number.
void overlay_loader_get_counters(int *modules, uint32_t *invalidations, uint32_t *no_manifest, uint64_t *native,
                                 uint64_t *interpreted, uint64_t *stale_blocked, uint32_t *self_mod_pc,
                                 uint32_t *self_mod_address, uint32_t *self_mod_length, int *modules_again,
                                 uint32_t *revalidations) {
    const OverlayDispatchCounters &c = overlay_counters();
    if (modules) *modules = overlay_loaded_path_count();
    if (invalidations) *invalidations = (uint32_t)c.invalidated;
    if (no_manifest) *no_manifest = (uint32_t)overlay_no_manifest_count();
    if (native) *native = c.native_dispatches;
    if (interpreted) *interpreted = c.interpreted;
    if (stale_blocked) *stale_blocked = c.stale_blocked;
    if (self_mod_pc) *self_mod_pc = s_self_mod_pc;
    if (self_mod_address) *self_mod_address = s_self_mod_address;
    if (self_mod_length) *self_mod_length = s_self_mod_length;
    if (modules_again) *modules_again = overlay_loaded_path_count();
    if (revalidations) *revalidations = (uint32_t)c.revalidated;
}

// Kept for the debug server's overlay status.
int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

void overlay_loader_get_status(int *active, int *valid_count, int *tried, char *cache_dir, size_t cache_dir_size,
                               char *game_id, size_t game_id_size, uint32_t *regions, int capacity, int *region_count,
                               uint32_t *last_crc, int *file_found) {
    const auto copy = [](char *out, size_t size, const char *text) {
        // Text too long for the buffer is cut and still terminated.
        if (out && size) std::snprintf(out, size, "%s", text);
    };
    const int n = overlay_lazy_tried(regions, capacity);
    if (active) *active = overlay_loader_is_active();
    if (valid_count) *valid_count = overlay_valid_candidate_count();
    if (tried) *tried = n;
    copy(cache_dir, cache_dir_size, overlay_loader_cache_dir());
    copy(game_id, game_id_size, overlay_loader_game_id());
    // With 40 regions tried and room for 32, tried reports 40 and region_count 32, the number of
    // array entries the caller may read.
    if (region_count) *region_count = n < capacity ? n : capacity;
    int fresh = 0;
    // Asking also uses up the freshness: a second status call with no validation in between
    // reports the loader's CRC instead.
    const uint32_t validated = overlay_validation_last_crc(&fresh);
    if (last_crc) *last_crc = fresh ? validated : overlay_lazy_last_crc();
    if (file_found) *file_found = overlay_lazy_file_found();
}

}  // extern "C"
