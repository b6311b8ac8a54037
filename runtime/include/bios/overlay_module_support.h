// The runtime support compiled overlay code is built with: its cycle count, block ends, exits
// and main-RAM loads and stores, reaching the runtime only through the service table.
//
// Cycles are counted per block and charged at a block end. A block end calls the quiet block
// end (slot 55), which charges them, runs the safe point and answers a quiet span: while the
// cycles counted since stay below it, no charge could reach the device deadline and no safe
// point could find an interrupt, so later block ends pass without a call and are reported as
// quiet safe points at the next one. Inside a quiet span, loads and stores whose bus path would
// only read or write main RAM go to RAM directly (slot 56), as the bus's own inline paths do.
// Anything else (a callback, a service call, the runtime's flush) charges what is counted
// first and ends the span. Direct stores are counted as the bus counts its own when the span
// ends.
//
// Everything is static inline; one OverlayModuleRuntime per module, main thread only.
#pragma once
#include <cstdint>
#include <cstring>

#include "cpu_state.h"
#include "overlay_module_services.h"

struct OverlayModuleRuntime {
    const OverlayServiceTable *table;
    const OverlayDirectRam *view;
    uint8_t *ram;                 // the view's fields as the last block-end call found them
    uint32_t ram_mask;
    const uint8_t *store_pages;
    uint32_t pending;        // cycles counted, not charged
    uint32_t quiet;          // the quiet span: block ends pass while pending stays below it
    uint32_t quiet_loads;    // the span where loads may go direct, else 0
    uint32_t quiet_stores;   // the span where stores may go direct, else 0
    uint32_t quiet_points;   // block ends passed quietly, not reported yet
    uint32_t last_store_pc;  // the pc of the last direct store not reported yet
    uint64_t stores;         // direct stores not reported yet
};

template <typename F>
static inline F ovm_slot(const OverlayModuleRuntime *rt, int i) {
    return reinterpret_cast<F>(const_cast<void *>(rt->table->slot[i]));
}

// overlay_init's work: the table kept, nothing counted.
static inline void ovm_init(OverlayModuleRuntime *rt, const OverlayServiceTable *table) {
    *rt = OverlayModuleRuntime{};
    rt->table = table;
    rt->view = static_cast<const OverlayDirectRam *>(table->slot[OVERLAY_SLOT_DIRECT_RAM]);
}

static inline void ovm_count(OverlayModuleRuntime *rt, uint32_t cycles) { rt->pending += cycles; }

// The direct stores of a span reported as the bus counts its own: nothing reads the count or
// the last store's pc before the module calls out.
static inline void ovm_report_stores(OverlayModuleRuntime *rt) {
    if (const uint64_t n = rt->stores) {
        rt->stores = 0;
        *rt->view->store_count += n;
        *rt->view->last_store_pc = rt->last_store_pc;
    }
}

// What is counted charged, the quiet span ended: overlay_flush_cycles, and before every call
// out of module code. Code that writes a COP0 register ends the span too.
static inline void ovm_flush(OverlayModuleRuntime *rt) {
    ovm_report_stores(rt);
    rt->quiet = rt->quiet_loads = rt->quiet_stores = 0;
    if (const uint32_t n = rt->pending) {
        rt->pending = 0;
        ovm_slot<void (*)(uint32_t)>(rt, OVERLAY_SLOT_CPU_CHARGE)(n);
    }
}

// The block-end call; the span it answers, and which of its loads and stores may go direct (the
// modes that decide it change only inside calls, which end the span).
__attribute__((noinline)) static inline void ovm_block_end_call(OverlayModuleRuntime *rt, CPUState *cpu,
                                                                uint32_t resume) {
    ovm_report_stores(rt);
    const uint32_t n = rt->pending, quiet = rt->quiet_points;
    rt->pending = rt->quiet_points = rt->quiet = rt->quiet_loads = rt->quiet_stores = 0;
    using QuietFn = uint32_t (*)(CPUState *, uint32_t, uint32_t, uint32_t);
    const QuietFn end = ovm_slot<QuietFn>(rt, OVERLAY_SLOT_BLOCK_END_QUIET);
    const OverlayDirectRam *v = rt->view;
    if (!end || !v) {
        if (n) ovm_slot<void (*)(uint32_t)>(rt, OVERLAY_SLOT_CPU_CHARGE)(n);
        ovm_slot<void (*)(CPUState *, uint32_t)>(rt, OVERLAY_SLOT_CHECK_INTERRUPTS_AT)(cpu, resume);
        return;
    }
    const uint32_t span = end(cpu, n, quiet, resume);
    if (!span) return;
    rt->quiet = span;
    rt->ram = v->ram;
    rt->ram_mask = *v->ram_mask;
    rt->store_pages = v->store_pages;
    if (*v->load_slow == 0 && cpu->read_word == v->bus_read_word) rt->quiet_loads = span;
    if ((*v->store_slow & ~v->store_flush_bit) == 0 && (**v->status_register & 0x10000u) == 0 &&
        cpu->write_word == v->bus_write_word)
        rt->quiet_stores = span;
}

// A block end whose successor is resume: charged and its safe point passed.
__attribute__((always_inline)) static inline void ovm_block_end(OverlayModuleRuntime *rt, CPUState *cpu,
                                                                uint32_t resume) {
    if (__builtin_expect(rt->pending < rt->quiet, 1)) {
        rt->quiet_points++;
        return;
    }
    ovm_block_end_call(rt, cpu, resume);
}

// Leaves the function for next (a return or a call): the dispatcher goes on there.
static inline void ovm_exit(OverlayModuleRuntime *rt, CPUState *cpu, uint32_t next) {
    ovm_block_end(rt, cpu, next);
    cpu->pc = next;
}

// An aligned word load.
__attribute__((always_inline)) static inline uint32_t ovm_load_word(OverlayModuleRuntime *rt, CPUState *cpu,
                                                                    uint32_t address) {
    if (__builtin_expect(rt->pending < rt->quiet_loads && address <= 0xBFFFFFFFu && (address & 0x1F800000u) == 0, 1)) {
        const uint32_t off = address & rt->ram_mask;
        if (__builtin_expect(off <= rt->ram_mask - 3, 1)) {
            uint32_t v;
            std::memcpy(&v, rt->ram + off, 4);
            return v;
        }
    }
    ovm_flush(rt);
    return cpu->read_word(address);
}

// An aligned word store made at guest pc.
__attribute__((always_inline)) static inline void ovm_store_word(OverlayModuleRuntime *rt, CPUState *cpu,
                                                                 uint32_t pc, uint32_t address, uint32_t value) {
    if (__builtin_expect(rt->pending < rt->quiet_stores && rt->store_pages[address >> 12] != 0 &&
                             !(value == 0x00002000u && pc == 0x00001CE4u),
                         1)) {
        rt->stores++;
        rt->last_store_pc = pc;
        std::memcpy(rt->ram + (address & rt->ram_mask), &value, 4);
        return;
    }
    ovm_flush(rt);
    *rt->view->last_store_pc = pc;
    cpu->write_word(address, value);
}
