// The machine state a render pass saves before its span and puts back after it: CPU, RAM,
// scratchpad, instruction-cache tags, interrupts, root counters, DMA, the bus's counters, the
// dispatch and host nesting, the GPU front end's registers and the precision timeline. The RAM
// copy and the DMA buffer grow once and are kept, so no pass after the first allocates.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dma.h"
#include "dirty_ram.h"
#include "gpu.h"
#include "gte_precision.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_hot_flags.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_store_slow.h"
#include "psx_trace_facts.h"
#include "render_pass_internal.h"
#include "timers.h"

namespace {
// One static instance holds the saved state, so a second save overwrites the first and checkpoints
// do not nest. For RAM and DMA, capacity is what the buffer can hold and size is what the last
// save put there; a restore goes by size, because a kept buffer may be larger than the current
// state.
struct Checkpoint {
    CPUState cpu;
    uint8_t *ram = nullptr;
    uint32_t ram_capacity = 0, ram_size = 0;
    uint8_t scratchpad[1024];
    uint32_t icache[PSX_ICACHE_ENTRIES];
    uint32_t i_stat, i_mask, since_vblank;
    uint8_t timers[48];
    uint8_t *dma = nullptr;
    size_t dma_capacity = 0, dma_size = 0;
    uint64_t store_count, mmio_count;
    uint32_t last_store_pc, current_func;
    int32_t dispatch_depth;
    int call_bail;
    HostNestingRecord nesting;
};
Checkpoint s_cp;

// Writes noted before the checkpoint are not the pass's.
void forget_pass_pages(void) {
    // The list is thrown away: taking the notes also clears them, and that is what is wanted here.
    uint32_t pages[DIRTY_RAM_BITMAP_WORDS];
    memory_pass_pages_take(pages);
}

// Joins items with ", ", so "precise flag" after "call unit +1" gives "call unit +1, precise
// flag". The text in detail must already be terminated, and an item that does not fit is cut
// short.
void append(char *detail, size_t size, const char *text) {
    const size_t used = std::strlen(detail);
    // Stops once only the terminator would fit, which also keeps size - used from wrapping below
    // zero.
    if (used + 1 >= size) return;
    std::snprintf(detail + used, size - used, "%s%s", used ? ", " : "", text);
}

// The format must take exactly one long long; the callers use %+lld so the direction of the change
// shows.
void append_delta(char *detail, size_t size, const char *format, long long delta) {
    char item[64];
    std::snprintf(item, sizeof item, format, delta);
    append(detail, size, item);
}
}  // namespace

// Resetting the record first gives the fields of an absent hook the same value in each record, so
// they compare equal later.
void host_nesting_take(HostNestingRecord *out) {
    *out = HostNestingRecord{};
    out->call_unit_depth = g_call_unit_depth;
    out->dma_exec_depth = g_dma_exec_depth;
    out->host_store_depth = g_host_store_depth;
    out->exec_phase = g_exec_phase;
    out->precise_mode = g_precise_mode;
    out->in_exception = psx_get_in_exception();
    dirty_ram_ld_delay_save(&out->ld_delay);
    out->overlay_flush = g_overlay_flush_pending_cycles;
    if (g_psx_hooks.mods.entry_context_save) g_psx_hooks.mods.entry_context_save(&out->mod_entry);
    out->host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&out->pose);
    dirty_ram_span_get(&out->span_lo, &out->span_hi);
}

// Compares depths and modes only. The exception flag, the pending load, the pose and span_lo are
// left out, so two records can balance while host_nesting_repairs still lists an exception flag or
// a pending load.
int host_nesting_balanced(const HostNestingRecord *a, const HostNestingRecord *b) {
    return a->call_unit_depth == b->call_unit_depth && a->dma_exec_depth == b->dma_exec_depth &&
           a->host_store_depth == b->host_store_depth && a->exec_phase == b->exec_phase &&
           a->precise_mode == b->precise_mode && a->overlay_flush == b->overlay_flush && a->span_hi == b->span_hi &&
           // Field by field: the record's padding is whatever its writer's temporary held.
           a->mod_entry.function_entry_depth == b->mod_entry.function_entry_depth &&
           a->mod_entry.replacement_depth == b->mod_entry.replacement_depth &&
           a->mod_entry.current_plugin == b->mod_entry.current_plugin &&
           a->mod_entry.current_cpu == b->mod_entry.current_cpu &&
           a->mod_entry.finish_requested == b->mod_entry.finish_requested &&
           a->host_call_depth == b->host_call_depth;
}

// Describes what differs and changes nothing itself; checkpoint_restore is what writes the saved
// values back. Depths are printed as now minus saved, so a saved call unit depth of 1 and a
// current one of 3 reads "call unit +2". Returns 1 when at least one item was written. The buffer
// needs room for at least the terminator.
int host_nesting_repairs(const HostNestingRecord *now, const HostNestingRecord *saved, uint32_t cycle_defer_saved,
                         char *detail, size_t size) {
    detail[0] = 0;
    // The deferral is not part of the record, so the live global is compared with a value the
    // caller kept. Both sides are widened before subtracting, so 3 now against 5 saved prints -2
    // and not a huge unsigned number.
    if (g_psx_cyc_bb_defer != cycle_defer_saved)
        append_delta(detail, size, "cycle deferral %+lld", (long long)g_psx_cyc_bb_defer - (long long)cycle_defer_saved);
    if (now->call_unit_depth != saved->call_unit_depth)
        append_delta(detail, size, "call unit %+lld", (long long)now->call_unit_depth - saved->call_unit_depth);
    if (now->overlay_flush != saved->overlay_flush) append(detail, size, "shard cycle hook");
    if (now->dma_exec_depth != saved->dma_exec_depth)
        append_delta(detail, size, "DMA depth %+lld", (long long)now->dma_exec_depth - saved->dma_exec_depth);
    if (now->host_store_depth != saved->host_store_depth)
        append_delta(detail, size, "host store depth %+lld", (long long)now->host_store_depth - saved->host_store_depth);
    if (now->precise_mode != saved->precise_mode) append(detail, size, "precise flag");
    if (now->exec_phase != saved->exec_phase) {
        char item[64];
        // The phase found comes first, then the saved one.
        std::snprintf(item, sizeof item, "exec phase %u->%u", now->exec_phase, saved->exec_phase);
        append(detail, size, item);
    }
    if (now->ld_delay.armed != saved->ld_delay.armed) append(detail, size, "pending load");
    if (now->mod_entry.function_entry_depth != saved->mod_entry.function_entry_depth)
        append_delta(detail, size, "mod entries %+lld",
                     (long long)now->mod_entry.function_entry_depth - saved->mod_entry.function_entry_depth);
    if (now->mod_entry.current_plugin != saved->mod_entry.current_plugin) append(detail, size, "mod owner");
    // Three fields share one phrase, so the text does not tell which of them differed.
    if (now->mod_entry.replacement_depth != saved->mod_entry.replacement_depth ||
        now->mod_entry.current_cpu != saved->mod_entry.current_cpu ||
        now->mod_entry.finish_requested != saved->mod_entry.finish_requested)
        append(detail, size, "mod completion context");
    if (now->host_call_depth != saved->host_call_depth) {
        char item[64];
        std::snprintf(item, sizeof item, "host adapter depth %u->%u", saved->host_call_depth, now->host_call_depth);
        append(detail, size, item);
    }
    if (now->in_exception != saved->in_exception) append(detail, size, "exception flag");
    if (now->span_hi != saved->span_hi) append(detail, size, "guest span");
    return detail[0] != 0;
}

// Each step that can fail comes first: the two buffers, then the GPU save. After those the
// function only copies and cannot fail. On failure it returns 0 with *failure set to a fixed
// string naming the step, so failure must not be null.
int checkpoint_save(const CPUState *cpu, const char **failure) {
    const size_t dma_bytes = dma_snapshot_bytes();
    const uint32_t ram_bytes = memory_get_ram_bytes();
    if (s_cp.ram_capacity < ram_bytes) {
        // The result goes into a local first: when realloc fails the old block is still valid, and
        // s_cp.ram and its capacity must go on describing it.
        auto *grown = static_cast<uint8_t *>(std::realloc(s_cp.ram, ram_bytes));
        if (!grown) return *failure = "checkpoint_ram", 0;
        s_cp.ram = grown;
        s_cp.ram_capacity = ram_bytes;
    }
    if (s_cp.dma_capacity < dma_bytes) {
        auto *grown = static_cast<uint8_t *>(std::realloc(s_cp.dma, dma_bytes));
        if (!grown) return *failure = "checkpoint_dma", 0;
        s_cp.dma = grown;
        s_cp.dma_capacity = dma_bytes;
    }
    if (!gpu_pass_checkpoint_save()) return *failure = "checkpoint_gpu", 0;
    s_cp.cpu = *cpu;
    std::memcpy(s_cp.ram, memory_get_ram_ptr(), ram_bytes);
    s_cp.ram_size = ram_bytes;
    std::memcpy(s_cp.scratchpad, memory_get_scratchpad_ptr(), sizeof s_cp.scratchpad);
    std::memcpy(s_cp.icache, g_psx_icache.tv, sizeof s_cp.icache);
    s_cp.i_stat = i_stat;
    s_cp.i_mask = i_mask;
    s_cp.since_vblank = interrupts_get_cycles_since_vblank();
    timers_snapshot_write(s_cp.timers, sizeof s_cp.timers);
    dma_snapshot_write(s_cp.dma);
    s_cp.dma_size = dma_bytes;
    s_cp.store_count = g_guest_store_count;
    s_cp.mmio_count = g_bus_counts.mmio_accesses;
    s_cp.last_store_pc = g_debug_last_store_pc;
    s_cp.current_func = g_debug_current_func_addr;
    s_cp.dispatch_depth = g_psx_dispatch_depth;
    s_cp.call_bail = g_psx_call_bail;
    host_nesting_take(&s_cp.nesting);
    // Must follow the RAM copy. From here on the noted pages are the ones that may differ from
    // s_cp.ram, and restore_ram copies back nothing else.
    forget_pass_pages();
    gte_precision_checkpoint_begin();
    return 1;
}

// Points into the single checkpoint, so the contents change with the next save.
const HostNestingRecord *checkpoint_nesting(void) { return &s_cp.nesting; }

// Only the pages the pass wrote are copied back (the bus notes each RAM write a pass makes),
// and the interpreter drops what it decoded from them (it may have run code the pass wrote).
static void restore_ram(void) {
    // One bit stands for one 4096-byte page, 32 pages to a word.
    uint32_t pages[DIRTY_RAM_BITMAP_WORDS];
    memory_pass_pages_take(pages);
    uint8_t *ram = memory_get_ram_ptr();
    const uint32_t count = s_cp.ram_size >> 12;
    // Looks only at words that cover saved RAM: 2 MiB is 512 pages, so 16 words. The inner loop
    // clears the lowest set bit each turn and ends at zero, so __builtin_ctz never sees zero, for
    // which it is undefined. Bit 3 of word 1 is page 35, at offset 0x23000.
    for (uint32_t word = 0; word < DIRTY_RAM_BITMAP_WORDS && word * 32 < count; word++)
        for (uint32_t bits = pages[word]; bits; bits &= bits - 1) {
            const uint32_t at = (word * 32 + (uint32_t)__builtin_ctz(bits)) << 12;
            // Bits come in rising order, so once one page lies past the end the rest of the word
            // does too.
            if (at >= s_cp.ram_size) break;
            std::memcpy(ram + at, s_cp.ram + at, 4096);
            memory_note_direct_write(at, 4096);
        }
    memory_pass_pages_take(pages);   // the notes of the copies themselves
}

// Puts back the state of the last checkpoint_save and leaves the checkpoint intact, so the same
// copy can serve again through checkpoint_reuse_baseline. Values are written outright and not
// counted down, so a pass that left a depth unbalanced is repaired as well.
void checkpoint_restore(CPUState *cpu) {
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_cp.dma, s_cp.dma_size);
    char err[128];
    timers_snapshot_read(s_cp.timers, sizeof s_cp.timers, err, sizeof err);
    interrupts_set_cycles_since_vblank(s_cp.since_vblank);
    i_stat = s_cp.i_stat;
    i_mask = s_cp.i_mask;
    restore_ram();
    std::memcpy(memory_get_scratchpad_ptr(), s_cp.scratchpad, sizeof s_cp.scratchpad);
    // Compared first so that tag_writes moves only when tags really change. The counter itself is
    // not rolled back: it goes up by one for the restore.
    if (std::memcmp(g_psx_icache.tv, s_cp.icache, sizeof s_cp.icache) != 0) {
        std::memcpy(g_psx_icache.tv, s_cp.icache, sizeof s_cp.icache);
        g_psx_icache.tag_writes++;
    }
    *cpu = s_cp.cpu;
    g_gte_words_raw = 1;
    // Has to come after i_stat, i_mask and the CPU registers are back, because IP2 in the cause
    // register reflects pending and enabled interrupts.
    psx_irq_refresh_cause_ip2();
    // The counts return to their saved values too, so stores and register accesses made by the
    // pass leave no trace in them.
    g_guest_store_count = s_cp.store_count;
    g_bus_counts.mmio_accesses = s_cp.mmio_count;
    g_debug_last_store_pc = s_cp.last_store_pc;
    g_debug_current_func_addr = s_cp.current_func;
    g_psx_dispatch_depth = s_cp.dispatch_depth;
    g_psx_call_bail = s_cp.call_bail;
    const HostNestingRecord &n = s_cp.nesting;
    g_call_unit_depth = n.call_unit_depth;
    psx_set_dma_exec_depth(n.dma_exec_depth);
    psx_set_host_store_depth(n.host_store_depth);
    g_exec_phase = n.exec_phase;
    g_precise_mode = n.precise_mode;
    psx_set_in_exception(n.in_exception);
    dirty_ram_ld_delay_restore(&n.ld_delay);
    psx_set_overlay_flush_pending_cycles(n.overlay_flush);
    if (g_psx_hooks.mods.entry_context_restore) g_psx_hooks.mods.entry_context_restore(&n.mod_entry);
    psx_snapshot_host_call_restore(n.host_call_depth);
    gte_render_pose_set(&n.pose);
    dirty_ram_span_set(n.span_lo, n.span_hi);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

// Starts another pass on the copy already held, without copying RAM, CPU and the rest again. That
// is valid only while the machine still matches the copy, as it does right after a restore.
// Returns 1 when ready, 0 when there is no fitting copy and a full checkpoint_save is needed, and
// -1 with *failure set when the GPU save fails.
int checkpoint_reuse_baseline(const char **failure) {
    // Sizes must match exactly, so a change of RAM size since the save rules the copy out.
    if (!s_cp.ram || !s_cp.dma || s_cp.ram_size != memory_get_ram_bytes() || s_cp.dma_size != dma_snapshot_bytes())
        return 0;
    if (!gpu_pass_checkpoint_save()) return *failure = "checkpoint_gpu", -1;
    forget_pass_pages();
    gte_precision_checkpoint_begin();
    return 1;
}

// Zero until the first successful save.
uint32_t checkpoint_ram_bytes(void) { return s_cp.ram_size; }
