// What compiled modules (overlays, BIOS back ends) receive from the runtime: the service table,
// pointer-sized slots through which module code reaches the bus, the clock, the interrupt
// safe point, the GTE, the widescreen engine and the mod hooks, handed to a module's init
// export: the 55 of every module, then the quiet block end and the direct RAM view, which module
// code reaches through the runtime support at the end. The BIOS layer fills every slot whose
// target lies at or below it; the overlay loader and the mod runtime offer theirs through the
// setters below at install. Also the module tag of cache paths and whether a C compiler is at
// hand to build modules.
//
// Module code includes this header for the layout (the slot numbers are the contract) and for
// the runtime support it is built with (at the end); it links nothing of the runtime.
#pragma once
#include <cstdint>
#include <cstring>

#include "cpu_state.h"

enum OverlayServiceSlot : int {
    OVERLAY_SLOT_DISPATCH_CALL = 0,      // (CPUState*, target, return address)
    OVERLAY_SLOT_CHECK_INTERRUPTS = 1,   // (CPUState*)
    OVERLAY_SLOT_CHECK_INTERRUPTS_AT = 2,   // (CPUState*, resume address)
    OVERLAY_SLOT_CPU_CHARGE = 3,         // (cycles)
    OVERLAY_SLOT_GTE_EXECUTE = 4,
    OVERLAY_SLOT_SYSCALL = 5,
    OVERLAY_SLOT_UNKNOWN_DISPATCH = 6,
    OVERLAY_SLOT_EMPTY = 7,              // never filled
    OVERLAY_SLOT_RESTORE_STATE_ESCAPE = 8,
    OVERLAY_SLOT_CALL_BAIL = 9,          // address of a 32-bit word
    OVERLAY_SLOT_BAIL_FIRST = 10,        // address of a 32-bit word
    OVERLAY_SLOT_BAIL_RESOLVED = 11,     // address of a 32-bit word
    OVERLAY_SLOT_WS_BACKDROP_X = 12,
    OVERLAY_SLOT_WS_X_MARGIN = 13,
    OVERLAY_SLOT_WS_SPRITE_TAG = 14,
    OVERLAY_SLOT_WS_BACKDROP_VALUE = 15,
    OVERLAY_SLOT_BAD_ENTRY = 16,         // (CPUState*, owner function address, guest pc)
    OVERLAY_SLOT_LOAD_WORD = 17,
    OVERLAY_SLOT_LOAD_HALF = 18,
    OVERLAY_SLOT_LOAD_BYTE = 19,
    OVERLAY_SLOT_LWC2_READ = 20,
    OVERLAY_SLOT_ICACHE_FETCH = 21,
    OVERLAY_SLOT_MULDIV_SET = 22,
    OVERLAY_SLOT_MULDIV_STALL = 23,
    OVERLAY_SLOT_MULT_LATENCY_S = 24,
    OVERLAY_SLOT_MULT_LATENCY_U = 25,
    OVERLAY_SLOT_GTE_STALL = 26,
    OVERLAY_SLOT_GTE_READ = 27,
    OVERLAY_SLOT_SLICE_BLOCK = 28,
    OVERLAY_SLOT_GTE_READ_DATA = 29,
    OVERLAY_SLOT_GTE_READ_CTRL = 30,
    OVERLAY_SLOT_GTE_WRITE_DATA = 31,
    OVERLAY_SLOT_GTE_WRITE_CTRL = 32,
    OVERLAY_SLOT_RFE_MARK_ESCAPE = 33,
    OVERLAY_SLOT_WS_PLAYER_X_BOUND = 34,
    OVERLAY_SLOT_GTE_PRECISION_STORE = 35,
    OVERLAY_SLOT_WS_DEPTH_BOUND = 36,
    OVERLAY_SLOT_WS_PLANE_NX = 37,
    OVERLAY_SLOT_WS_XCLIP_BOUND = 38,
    OVERLAY_SLOT_WS_CULL_KEEP = 39,
    OVERLAY_SLOT_WS_ASPECT_CONE = 40,
    OVERLAY_SLOT_WS_ANGLE_WIDEN = 41,
    OVERLAY_SLOT_GAME_TEXT_NATIVE_OK = 42,
    OVERLAY_SLOT_PGXP_HOOKS = 43,        // address of five hooks: load, store, alu, muldiv, cop2
    OVERLAY_SLOT_WS_SCREEN_X_BOUND = 44,
    OVERLAY_SLOT_MOD_FUNCTION_ENTRY = 45,
    OVERLAY_SLOT_LAST_STORE_PC = 46,     // address of a 32-bit word
    OVERLAY_SLOT_WS_MASKED_REJECT = 47,
    OVERLAY_SLOT_WS_NCLIP_BRANCH = 48,
    OVERLAY_SLOT_WS_CULL_SCALE = 49,
    OVERLAY_SLOT_NCLIP_EXACT_SIGN = 50,
    OVERLAY_SLOT_MOD_INSTRUCTION = 51,
    OVERLAY_SLOT_MOD_MEMORY_ADDRESS = 52,
    OVERLAY_SLOT_MOD_IMMEDIATE_SELECT = 53,
    OVERLAY_SLOT_MOD_FUNCTION_REPLACEMENT = 54,
    OVERLAY_SLOT_BLOCK_END_QUIET = 55,   // (CPUState*, cycles, quiet safe points, resume) -> quiet cycles
    OVERLAY_SLOT_DIRECT_RAM = 56,        // address of an OverlayDirectRam
    OVERLAY_SERVICE_SLOTS = 57,
};

// What module code needs to reach main RAM itself where the bus would do nothing but read or
// write it: the bus's own fields, read at every access (they change with the machine's modes).
struct OverlayDirectRam {
    uint8_t *ram;                      // main RAM, at (address & *ram_mask)
    const uint32_t *ram_mask;
    const uint32_t *load_slow;         // non-zero: loads take the callbacks
    const uint32_t *store_slow;        // store modes; a direct store needs none but the flush bit
    uint32_t store_flush_bit;          // the bit set while a module function runs
    const uint8_t *store_pages;        // indexed by address >> 12: non-zero where a store may go direct
    uint32_t *const *status_register;  // bit 16 (isolated cache) sends stores to the bus
    uint64_t *store_count;             // every guest store
    uint32_t *last_store_pc;           // the pc of the last guest store
    uint32_t (*bus_read_word)(uint32_t address);   // the callbacks that the direct paths stand for
    void (*bus_write_word)(uint32_t address, uint32_t value);
};

struct OverlayServiceTable {
    const void *slot[OVERLAY_SERVICE_SLOTS];
};
static_assert(sizeof(OverlayServiceTable) == OVERLAY_SERVICE_SLOTS * sizeof(void *));

// The overlay loader's targets (slots 0 to 3, 16 and 55).
struct OverlayLoaderServices {
    void (*dispatch_call)(CPUState *cpu, uint32_t target, uint32_t return_address);
    void (*check_interrupts)(CPUState *cpu);
    void (*check_interrupts_at)(CPUState *cpu, uint32_t resume);
    void (*cpu_charge)(uint32_t cycles);
    void (*bad_entry)(CPUState *cpu, uint32_t owner_function, uint32_t pc);
    uint32_t (*block_end_quiet)(CPUState *cpu, uint32_t cycles, uint32_t quiet_points, uint32_t resume);
};

// The mod runtime's targets (slots 45 and 51 to 54).
struct OverlayModServices {
    int (*function_entry)(CPUState *cpu, uint32_t function);        // 1: a hook took the call
    void (*instruction)(CPUState *cpu, uint32_t pc, uint32_t word);
    uint32_t (*memory_address)(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);   // address to use
    uint8_t (*immediate_select)(uint32_t group);                     // 0 for groups 64 and above
    int (*function_replacement)(CPUState *cpu, uint32_t address);    // non-zero: a replacement ran
};

extern "C" {
// The architecture and ABI tag of compiled modules; part of every module cache path.
const char *overlay_loader_arch_abi(void);
// The filled service table (filled again, with the same values, at every call).
const OverlayServiceTable *overlay_loader_callbacks(void);
// The loader's and the mod runtime's slots, offered at install (main thread, before the first
// module is loaded). A null entry leaves its slot as it was.
void overlay_services_set_loader(const OverlayLoaderServices *targets);
void overlay_services_set_mods(const OverlayModServices *targets);
// 1 once the mod runtime's slots were offered.
int overlay_services_mods_offered(void);
// 1 when a C compiler (gcc, cc or clang) is on the PATH; asked once.
int autocompile_toolchain_available(void);
}

// ---- module runtime support ------------------------------------------------------------
//
// What compiled overlay code is built with: its cycle count, block ends, exits and main-RAM
// loads and stores, reaching the runtime only through the service table.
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
// A function may hold the runtime and the guest registers it uses in locals, so that they stay
// in host registers: the held forms (ovm_*_held) pass on the copy, and before any call they put
// the registers back (the function's out) and the copy into the module's own runtime, call, and
// take both again (its in); at its exit the function puts them back itself.
//
// Everything below is static inline; one OverlayModuleRuntime per module, main thread only.

enum : uint32_t { OVM_DIRECT_LOADS = 1, OVM_DIRECT_STORES = 2 };

struct OverlayModuleRuntime {
    const OverlayServiceTable *table;
    const OverlayDirectRam *view;
    uint8_t *ram;                 // the view's fields as the last block-end call found them
    uint32_t ram_mask;
    const uint8_t *store_pages;
    uint32_t pending;        // cycles counted, not charged
    uint32_t quiet;          // the quiet span: block ends pass while pending stays below it
    uint32_t direct;         // OVM_DIRECT_*: what may go to RAM directly inside the span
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
    rt->quiet = rt->direct = 0;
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
    rt->pending = rt->quiet_points = rt->quiet = rt->direct = 0;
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
    // Direct loads take aligned words only: with the mask's two low bits set, every aligned
    // offset it gives has its four bytes inside RAM.
    if (*v->load_slow == 0 && cpu->read_word == v->bus_read_word && (rt->ram_mask & 3u) == 3u)
        rt->direct |= OVM_DIRECT_LOADS;
    if ((*v->store_slow & ~v->store_flush_bit) == 0 && (**v->status_register & 0x10000u) == 0 &&
        cpu->write_word == v->bus_write_word)
        rt->direct |= OVM_DIRECT_STORES;
}

// A block end passed quietly: 1, else 0 and the block end must call.
__attribute__((always_inline)) static inline int ovm_block_end_passes(OverlayModuleRuntime *rt) {
    if (__builtin_expect(rt->pending < rt->quiet, 1)) {
        rt->quiet_points++;
        return 1;
    }
    return 0;
}

// A block end whose successor is resume: charged and its safe point passed.
__attribute__((always_inline)) static inline void ovm_block_end(OverlayModuleRuntime *rt, CPUState *cpu,
                                                                uint32_t resume) {
    if (!ovm_block_end_passes(rt)) ovm_block_end_call(rt, cpu, resume);
}

// Leaves the function for next (a return or a call): the dispatcher goes on there.
static inline void ovm_exit(OverlayModuleRuntime *rt, CPUState *cpu, uint32_t next) {
    ovm_block_end(rt, cpu, next);
    cpu->pc = next;
}

// An aligned word load straight from RAM: 1 with *value, else 0 and the load must call.
__attribute__((always_inline)) static inline int ovm_load_word_direct(const OverlayModuleRuntime *rt, uint32_t address,
                                                                      uint32_t *value) {
    // The span's test first, the block end's, which the compiler then makes once for every access
    // of the block and its end; then the others in one branch. Outside: KSEG2 (bits 31 and 30 both
    // set), a physical address past 8 MiB, or not aligned.
    if (__builtin_expect(rt->pending >= rt->quiet, 0)) return 0;
    const uint32_t outside = address & (((address << 1) & 0x80000000u) | 0x1F800003u);
    if (__builtin_expect(((rt->direct & OVM_DIRECT_LOADS) == 0) | (outside != 0), 0)) return 0;
    std::memcpy(value, rt->ram + (address & rt->ram_mask), 4);
    return 1;
}

// An aligned word load through the bus.
static inline uint32_t ovm_load_word_call(OverlayModuleRuntime *rt, CPUState *cpu, uint32_t address) {
    ovm_flush(rt);
    return cpu->read_word(address);
}

// An aligned word load.
__attribute__((always_inline)) static inline uint32_t ovm_load_word(OverlayModuleRuntime *rt, CPUState *cpu,
                                                                    uint32_t address) {
    uint32_t v;
    return ovm_load_word_direct(rt, address, &v) ? v : ovm_load_word_call(rt, cpu, address);
}

// An aligned word store made at guest pc straight to RAM: 1, else 0 and the store must call.
__attribute__((always_inline)) static inline int ovm_store_word_direct(OverlayModuleRuntime *rt, uint32_t pc,
                                                                       uint32_t address, uint32_t value) {
    if (__builtin_expect(rt->pending < rt->quiet && (rt->direct & OVM_DIRECT_STORES) != 0 &&
                             rt->store_pages[address >> 12] != 0 &&
                             !(value == 0x00002000u && pc == 0x00001CE4u),
                         1)) {
        rt->stores++;
        rt->last_store_pc = pc;
        std::memcpy(rt->ram + (address & rt->ram_mask), &value, 4);
        return 1;
    }
    return 0;
}

// An aligned word store made at guest pc through the bus.
static inline void ovm_store_word_call(OverlayModuleRuntime *rt, CPUState *cpu, uint32_t pc, uint32_t address,
                                       uint32_t value) {
    ovm_flush(rt);
    *rt->view->last_store_pc = pc;
    cpu->write_word(address, value);
}

// An aligned word store made at guest pc.
__attribute__((always_inline)) static inline void ovm_store_word(OverlayModuleRuntime *rt, CPUState *cpu,
                                                                 uint32_t pc, uint32_t address, uint32_t value) {
    if (!ovm_store_word_direct(rt, pc, address, value)) ovm_store_word_call(rt, cpu, pc, address, value);
}

// ---- held forms: the runtime a local copy (held) of the module's own (own) -------------------

// A value copied between the context (or the module's runtime) and a local as one general
// register: the compiler would pack neighbouring fields into vector lanes for the copy and keep
// them there across the loop, at a cost in every pass.
template <typename T>
__attribute__((always_inline)) static inline T ovm_scalar(T v) {
    __asm__("" : "+r"(v));
    return v;
}

// The fields a block end can change; the table and the view stay those of the module's own.
__attribute__((always_inline)) static inline void ovm_copy_runtime(OverlayModuleRuntime *to,
                                                                   const OverlayModuleRuntime *from) {
    to->ram = ovm_scalar(from->ram);
    to->ram_mask = ovm_scalar(from->ram_mask);
    to->store_pages = ovm_scalar(from->store_pages);
    to->pending = ovm_scalar(from->pending);
    to->quiet = ovm_scalar(from->quiet);
    to->direct = ovm_scalar(from->direct);
    to->quiet_points = ovm_scalar(from->quiet_points);
    to->last_store_pc = ovm_scalar(from->last_store_pc);
    to->stores = ovm_scalar(from->stores);
}

// The module's runtime taken into a held copy, and put back. The copy only passes: every call
// goes through the module's own runtime.
__attribute__((always_inline)) static inline OverlayModuleRuntime ovm_hold(const OverlayModuleRuntime *own) {
    OverlayModuleRuntime held{};
    ovm_copy_runtime(&held, own);
    return held;
}

__attribute__((always_inline)) static inline void ovm_put_back(OverlayModuleRuntime *own, const OverlayModuleRuntime *held) {
    ovm_copy_runtime(own, held);
}

template <typename Out, typename In, typename Call>
__attribute__((always_inline)) static inline void ovm_call_held(OverlayModuleRuntime *held, OverlayModuleRuntime *own,
                                                                Out out, In in, Call call) {
    out();
    ovm_put_back(own, held);
    call();
    ovm_copy_runtime(held, own);
    in();
}

template <typename Out, typename In>
__attribute__((always_inline)) static inline void ovm_block_end_held(OverlayModuleRuntime *held, OverlayModuleRuntime *own,
                                                                     CPUState *cpu, uint32_t resume, Out out, In in) {
    if (__builtin_expect(!ovm_block_end_passes(held), 0))
        ovm_call_held(held, own, out, in, [&] { ovm_block_end_call(own, cpu, resume); });
}

template <typename Out, typename In>
__attribute__((always_inline)) static inline uint32_t ovm_load_word_held(OverlayModuleRuntime *held,
                                                                         OverlayModuleRuntime *own, CPUState *cpu,
                                                                         uint32_t address, Out out, In in) {
    uint32_t v;
    if (__builtin_expect(!ovm_load_word_direct(held, address, &v), 0)) {
        ovm_call_held(held, own, out, in, [&] { v = ovm_load_word_call(own, cpu, address); });
        held->quiet = 0;   // as the call left it: the compiler then knows the block end must call
    }
    return v;
}

template <typename Out, typename In>
__attribute__((always_inline)) static inline void ovm_store_word_held(OverlayModuleRuntime *held, OverlayModuleRuntime *own,
                                                                      CPUState *cpu, uint32_t pc, uint32_t address,
                                                                      uint32_t value, Out out, In in) {
    if (__builtin_expect(!ovm_store_word_direct(held, pc, address, value), 0)) {
        ovm_call_held(held, own, out, in, [&] { ovm_store_word_call(own, cpu, pc, address, value); });
        held->quiet = 0;
    }
}
