// The parity trace. Both rings are in demand-zero pages (psx_zero_table): untouched pages cost no
// memory, and a reset hands the touched ones back instead of clearing them.
#include "parity_trace.h"

#include <algorithm>

#include "fntrace.h"
#include "psx_demand_zero.h"
#include "psx_store_slow.h"

namespace {

constexpr uint32_t kKernelProcessPointer = 0x108;   // the kernel's pointer to its process control block

struct LastWrite {
    uint32_t pc[PARITY_TRACE_WATCHES];
    uint64_t cycle[PARITY_TRACE_WATCHES];
    uint32_t frame[PARITY_TRACE_WATCHES];
    uint32_t tcb[PARITY_TRACE_WATCHES];
};

// Whole pages (each mapping starts on one): a reset hands every page back and clears none by hand.
ParityRecord (&s_ring)[PARITY_TRACE_RECORDS] = psx_zero_table<ParityRecord[PARITY_TRACE_RECORDS]>();
ParityRecord (&s_rring)[PARITY_TRACE_RECORDS] = psx_zero_table<ParityRecord[PARITY_TRACE_RECORDS]>();
static_assert(sizeof s_ring % 4096 == 0, "the ring fills whole pages");
uint64_t s_seq;
uint64_t s_rseq;

uint32_t s_watched_tcb;
uint32_t s_trigger;
uint32_t s_epc_off = 136;
uint32_t s_state_off;
uint32_t s_watch[PARITY_TRACE_WATCHES];
int s_watch_count;
uint64_t s_watch_lo, s_watch_hi;   // the physical span of the watched words: most stores miss it

LastWrite s_last;
uint32_t s_last_current_tcb;
uint32_t s_armed;
uint32_t s_frozen;

bool recording(void) { return s_armed && !s_frozen; }

int hook_armed(void) { return recording() ? 1 : 0; }
void hook_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn rw, void *ctx) {
    parity_trace_record(kind, pc, ra, sp, target, rw, ctx);
}
void hook_store(uint32_t phys, int width, uint32_t pc) { parity_trace_note_write(phys, (uint32_t)width, pc); }

// The core's hooks and its store-path flag follow the trace's state.
void sync_core(void) {
    PsxTraceHooks hooks = g_psx_hooks.trace;
    parity_trace_fill_hooks(&hooks);
    psx_set_trace_hooks(&hooks);
    psx_set_parity_trace_active(recording() ? 1 : 0);
}

// The watch index of the first watched word that [lo, lo + length) overlaps, from index `from`;
// -1 when none.
int overlapped_watch(uint32_t lo, uint32_t length, int from) {
    const uint64_t hi = (uint64_t)lo + length;
    if (lo >= s_watch_hi || hi <= s_watch_lo) return -1;
    for (int i = from; i < s_watch_count; i++) {
        if (!s_watch[i]) continue;
        const uint32_t word = s_watch[i] & 0x1FFFFFFFu;
        if (lo < (uint64_t)word + 4 && hi > word) return i;
    }
    return -1;
}

void copy_last_write(ParityRecord &r, int i) {
    r.wwpc[i] = s_last.pc[i];
    r.wwcy[i] = s_last.cycle[i];
    r.wwf[i] = s_last.frame[i];
    r.wwt[i] = s_last.tcb[i];
}

unsigned copy_newest(const ParityRecord *ring, uint64_t total, ParityRecord *out, unsigned count) {
    if (!out || !count) return 0;
    uint64_t n = total < (uint64_t)PARITY_TRACE_RECORDS ? total : (uint64_t)PARITY_TRACE_RECORDS;
    if (n > count) n = count;
    for (uint64_t k = 0; k < n; k++) out[k] = ring[(total - n + k) % PARITY_TRACE_RECORDS];
    return (unsigned)n;
}

}  // namespace

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t *watch,
                         int count) {
    s_watched_tcb = tcb;
    s_trigger = trigger;
    s_epc_off = epc_off;
    s_state_off = state_off;
    s_watch_count = count < 0 ? 0 : count > PARITY_TRACE_WATCHES ? PARITY_TRACE_WATCHES : count;
    s_watch_lo = UINT64_MAX;
    s_watch_hi = 0;
    for (int i = 0; i < PARITY_TRACE_WATCHES; i++) {
        s_watch[i] = watch && i < s_watch_count ? watch[i] : 0;
        if (!s_watch[i]) continue;
        s_watch_lo = std::min<uint64_t>(s_watch_lo, s_watch[i] & 0x1FFFFFFFu);
        s_watch_hi = std::max<uint64_t>(s_watch_hi, (uint64_t)(s_watch[i] & 0x1FFFFFFFu) + 4);
    }
    s_last = LastWrite{};
    s_rseq = 0;
}

void parity_trace_arm(int on) {
    s_armed = on ? 1 : 0;
    sync_core();
}

int parity_trace_is_armed(void) { return (int)s_armed; }
int parity_trace_is_frozen(void) { return (int)s_frozen; }
uint64_t parity_trace_total(void) { return s_seq; }
uint64_t parity_trace_reads_total(void) { return s_rseq; }

void parity_trace_reset(void) {
    s_seq = s_rseq = 0;
    s_frozen = 0;
    psx_demand_zero(s_ring, sizeof s_ring);
    psx_demand_zero(s_rring, sizeof s_rring);
    s_last = LastWrite{};
    s_last_current_tcb = 0;
    sync_core();
}

void parity_trace_record(uint32_t kind, uint32_t pc, uint64_t ra, uint64_t sp, uint32_t target, ParityReadFn reader,
                         void *ctx) {
    if (!recording() || !reader) return;
    const uint32_t process = reader(ctx, kKernelProcessPointer);
    const uint32_t tcb = process ? reader(ctx, process) : 0;
    s_last_current_tcb = tcb;
    if (s_watched_tcb && tcb != s_watched_tcb) return;
    ParityRecord &r = s_ring[s_seq % PARITY_TRACE_RECORDS];
    r.seq = s_seq;
    r.frame = parity_host_frame();
    r.kind = kind;
    r.cycle = parity_host_cycle();
    r.cur_tcb = tcb;
    r.pc = pc;
    r.ra = (uint32_t)ra;
    r.sp = (uint32_t)sp;
    r.epc = s_watched_tcb ? reader(ctx, tcb + s_epc_off) : 0;
    r.state = s_watched_tcb ? reader(ctx, tcb + s_state_off) : 0;
    r.target = target;
    for (int i = 0; i < PARITY_TRACE_WATCHES; i++) {
        r.w[i] = i < s_watch_count && s_watch[i] ? reader(ctx, s_watch[i]) : 0;
        copy_last_write(r, i);
    }
    s_seq++;
    if (s_trigger && target == s_trigger) {
        r.kind = PARITY_TRIGGER;
        s_frozen = 1;
        sync_core();
    }
}

void parity_trace_note_write(uint32_t addr, uint32_t length, uint32_t writer_pc) {
    if (!recording()) return;
    const uint32_t lo = addr & 0x1FFFFFFFu;
    const uint32_t len = length ? length : 1;
    for (int i = overlapped_watch(lo, len, 0); i >= 0; i = overlapped_watch(lo, len, i + 1)) {
        s_last.pc[i] = writer_pc;
        s_last.cycle[i] = parity_host_cycle();
        s_last.frame[i] = parity_host_frame();
        s_last.tcb[i] = s_last_current_tcb;
    }
}

void parity_trace_note_read(uint32_t addr, uint32_t info, uint32_t value) {
    const int i = overlapped_watch(addr & 0x1FFFFFFFu, 4, 0);
    if (!recording() || i < 0) return;
    ParityRecord &r = s_rring[s_rseq % PARITY_TRACE_RECORDS];
    r = ParityRecord{};
    r.seq = s_rseq;
    r.frame = parity_host_frame();
    r.kind = PARITY_DISPATCH;
    r.cycle = parity_host_cycle();
    r.pc = value;
    r.epc = addr;
    r.target = info;
    r.w[i] = info;
    copy_last_write(r, i);
    s_rseq++;
}

unsigned parity_trace_get(ParityRecord *out, unsigned count) { return copy_newest(s_ring, s_seq, out, count); }
unsigned parity_trace_reads_get(ParityRecord *out, unsigned count) { return copy_newest(s_rring, s_rseq, out, count); }

const char *parity_kind_str(unsigned kind) {
    static const char *const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void parity_trace_fill_hooks(PsxTraceHooks *hooks) {
    const bool on = recording();
    hooks->parity_armed = on ? hook_armed : nullptr;
    hooks->parity_record = on ? hook_record : nullptr;
    hooks->parity_store = on ? hook_store : nullptr;
}
