// What compiled modules (overlays, BIOS back ends) receive from the runtime: the service table,
// pointer-sized slots through which module code reaches the bus, the clock, the interrupt
// safe point, the GTE, the widescreen engine and the mod hooks, handed to a module's init
// export: the 55 of every module, then the quiet block end and the direct RAM view (see
// overlay_module_support.h, which module code uses to reach them). The BIOS layer fills every slot whose target lies at or below it; the overlay loader
// and the mod runtime offer theirs through the setters below at install. Also the module tag
// of cache paths and whether a C compiler is at hand to build modules.
//
// Module code includes this header for the layout only (the slot numbers are the contract);
// it links nothing of the runtime.
#pragma once
#include <cstdint>

struct CPUState;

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
