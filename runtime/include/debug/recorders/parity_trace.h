// The parity trace: guest scheduling events (dispatches, thread changes, exception returns,
// yields, context saves and restores) with the current guest thread, two words of a followed
// thread control block, up to six watched RAM words and who last wrote each of them, so that two
// runs of the same game can be compared event by event. A trigger value freezes it. Armed by the
// host from PSX_PARITY_TRACE and by the debug server's parity_ctl. Emulation thread only.
//
// The core reaches it through its trace hooks, which hold the parity entries only while the trace
// is armed and not frozen (then every dispatch is watched and every RAM store takes the slow path).
#pragma once
#include <cstdint>

#include "psx_core_hooks.h"

enum ParityTraceKind : uint32_t {
    PARITY_DISPATCH = 0,
    PARITY_CHANGETHREAD = 1,
    PARITY_RFE = 2,
    PARITY_YIELD = 3,
    PARITY_SAVE = 4,
    PARITY_RESTORE = 5,
    PARITY_TRIGGER = 6,
};

enum { PARITY_TRACE_RECORDS = 131072, PARITY_TRACE_WATCHES = 6 };

struct ParityRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t cur_tcb;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
    uint32_t epc;      // the followed thread block's word at the epc offset
    uint32_t state;    // and at the state offset
    uint32_t target;
    uint32_t w[PARITY_TRACE_WATCHES];       // the watched words' values
    uint32_t wwpc[PARITY_TRACE_WATCHES];    // their last writes: pc, cycle, frame, thread block
    uint64_t wwcy[PARITY_TRACE_WATCHES];
    uint32_t wwf[PARITY_TRACE_WATCHES];
    uint32_t wwt[PARITY_TRACE_WATCHES];
};

// tcb: the thread control block to follow (0 any); trigger: the target value that freezes the
// trace (0 none); the offsets of the two block words sampled; count clamped to 0..6, missing
// addresses 0. Clears the last-write records and the read counter.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t *watch,
                         int count);
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
uint64_t parity_trace_reads_total(void);
// Counters, the frozen flag, both rings, the last-write records and the last thread block back
// to zero (the rings' pages handed back); the configuration and the armed flag stay.
void parity_trace_reset(void);

// One event, recorded while armed and not frozen with a reader (reader(ctx, address): the guest
// word there); target equal to the trigger
// freezes the trace after storing the event as kind 6.
void parity_trace_record(uint32_t kind, uint32_t pc, uint64_t ra, uint64_t sp, uint32_t target, ParityReadFn reader,
                         void *ctx);
// A guest store of length bytes (0 counts as 1) at addr by writer_pc: the last-write record of
// every watched word it overlaps.
void parity_trace_note_write(uint32_t addr, uint32_t length, uint32_t writer_pc);
// A read of a watched word, kept in the read ring (offered: nothing in the machine calls it).
void parity_trace_note_read(uint32_t addr, uint32_t info, uint32_t value);

// The last min(total, 131072, count) records oldest first; the number copied.
unsigned parity_trace_get(ParityRecord *out, unsigned count);
unsigned parity_trace_reads_get(ParityRecord *out, unsigned count);
const char *parity_kind_str(unsigned kind);   // "?" for another kind

// The parity entries of the core's trace hooks as the trace's state wants them (null unless
// armed and not frozen); the debug layer's install step fills its table with them.
void parity_trace_fill_hooks(PsxTraceHooks *hooks);
