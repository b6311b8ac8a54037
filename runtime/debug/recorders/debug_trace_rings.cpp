// Trace rings of the debug server. Start-up work runs on the emulation thread; the emitters run
// on whichever thread writes a freeze dump and read entries without locks.
#include "debug_trace_rings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "debug_frame_history.h"
#include "debug_server.h"
#include "debug_watchpoints.h"
#include "fntrace.h"
#include "psx_demand_zero.h"
#include "psx_dirty_dispatch.h"

namespace {

struct Ring {
    uint64_t capacity;
    size_t entry_size;   // 0: only counted (no dump reads entries)
    bool wraps;          // false: keeps its first `capacity` entries
    void *data;          // demand-zero, kept for the process
    uint64_t seq;
    uint32_t head;
};

Ring s_rings[DTR_COUNT] = {
    {262144, sizeof(WtraceEntry), true, nullptr, 0, 0},        // write trace
    {262144, sizeof(WtraceEntry), false, nullptr, 0, 0},       // boot write trace
    {4194304, sizeof(WtraceAllEntry), true, nullptr, 0, 0},    // all-writes trace
    {1048576, sizeof(WtraceTransEntry), true, nullptr, 0, 0},  // transition write trace
    {262144, sizeof(FnEntryRecord), true, nullptr, 0, 0},      // function entries
    {262144, sizeof(FnExitRecord), true, nullptr, 0, 0},       // function exits
    {1048576, sizeof(CallFocusEntry), true, nullptr, 0, 0},    // call focus
    {4096, sizeof(EvcbSnapshot), true, nullptr, 0, 0},         // event callbacks
    {262144, sizeof(MmioTraceEntry), true, nullptr, 0, 0},     // MMIO writes
    {524288, sizeof(MmioTraceEntry), true, nullptr, 0, 0},     // GP1 writes
    {262144, sizeof(MmioTraceEntry), true, nullptr, 0, 0},     // MMIO reads
    // The static rings: storage on first use, counters kept across starts.
    {65536, sizeof(ThreadTraceEntry), true, nullptr, 0, 0},    // thread switches
    {65536, sizeof(RestoreTraceEntry), true, nullptr, 0, 0},   // context restores
    {262144, sizeof(SregTraceEntry), true, nullptr, 0, 0},     // s-register trace
    {65536, 0, true, nullptr, 0, 0},                           // probe trace
    {65536, sizeof(CardMgrTraceEntry), true, nullptr, 0, 0},   // card-manager trace
    {65536, sizeof(SioCtrlRegEntry), true, nullptr, 0, 0},     // SIO control-register trace
};

constexpr TraceRange kBuiltinWtraceRanges[] = {
    {0x79EB0, 0x79EC0}, {0x79DF0, 0x79E04}, {0xE044, 0xE054},     {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},   {0x7528, 0x7530},   {0x755A, 0x755C},     {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},   {0x74B8, 0x74C0},   {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430}, {0xB4E2C, 0xB4E40}, {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
constexpr int kMaxWtraceRanges = 64;
constexpr int kMaxEnvRanges = 8;

TraceRange s_wtrace_ranges[kMaxWtraceRanges];
int s_wtrace_range_count;
int s_wtrace_boot_range_count;
int s_wtrace_trans_range_count;
int s_wtrace_env_ranges;
char s_wtrace_env_error[96];
TraceRange s_mmio_rtrace_ranges[8];
int s_mmio_rtrace_range_count;
DebugFnTraceState s_fn = {0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0};

bool counter_kept_across_starts(int ring) { return ring >= DTR_THREAD; }
// The rings whose storage the first server start allocates (the others on their first entry).
bool allocated_at_start(int ring) {
    return !counter_kept_across_starts(ring) || ring == DTR_CARD_MGR || ring == DTR_SIO_CTRL_REG;
}

const char *skip_blanks(const char *p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// PSX_FN_FILTER: "lo <sep> hi" with one of : ; , - between; arms the filter when lo < hi.
void apply_fn_filter_env(void) {
    const char *v = getenv("PSX_FN_FILTER");
    if (!v || !*v) return;
    char *end = nullptr;
    unsigned long lo = strtoul(v, &end, 0);
    if (end == v) return;
    const char *p = skip_blanks(end);
    if (*p != ':' && *p != ';' && *p != ',' && *p != '-') return;
    p = skip_blanks(p + 1);
    unsigned long hi = strtoul(p, &end, 0);
    if (end == p || lo >= hi) return;
    s_fn.filter_lo = (uint32_t)lo;
    s_fn.filter_hi = (uint32_t)hi;
    s_fn.active = 1;
}

// PSX_WTRACE_BOOT_RANGES: "lo-hi,lo-hi,..." in hexadecimal, at most 8; 0 and the refusal text
// in err when refused, else the number of ranges.
int parse_boot_ranges(const char *text, char *err, size_t err_size) {
    const char *p = text;
    int n = 0;
    for (;;) {
        p = skip_blanks(p);
        if (n == kMaxEnvRanges) {
            snprintf(err, err_size, "more than %d ranges", kMaxEnvRanges);
            return -1;
        }
        char *end = nullptr;
        if (!isxdigit((unsigned char)*p)) goto bad;
        {
            unsigned long lo = strtoul(p, &end, 16);
            p = skip_blanks(end);
            if (*p != '-') goto bad;
            p = skip_blanks(p + 1);
            if (!isxdigit((unsigned char)*p)) goto bad;
            unsigned long hi = strtoul(p, &end, 16);
            p = skip_blanks(end);
            if (*p != ',' && *p) goto bad;
            if ((lo & 0x1FFFFFFFul) >= (hi & 0x1FFFFFFFul)) {
                snprintf(err, err_size, "range %d: hi must exceed lo (physical)", n + 1);
                return -1;
            }
            n++;
            if (!*p) return n;
            p++;
            continue;
        }
    bad:
        snprintf(err, err_size, "range %d: expected hex lo-hi", n + 1);
        return -1;
    }
}

void apply_boot_ranges_env(void) {
    s_wtrace_env_ranges = 0;
    s_wtrace_env_error[0] = 0;
    const char *v = getenv("PSX_WTRACE_BOOT_RANGES");
    if (!v || !*v) return;
    int n = parse_boot_ranges(v, s_wtrace_env_error, sizeof s_wtrace_env_error);
    if (n < 0) {
        printf("psxzorvek: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", s_wtrace_env_error);
        fflush(stdout);
        return;
    }
    s_wtrace_env_ranges = n;
    s_wtrace_boot_range_count += n;
    s_wtrace_trans_range_count += n;
}

template <typename T>
const T *ring_entry(int ring, uint64_t slot) {
    const Ring &r = s_rings[ring];
    return r.data ? (const T *)r.data + slot % r.capacity : nullptr;
}

// The write-trace selection: the newest n = min(held, limit) entries, oldest first.
template <typename T>
void emit_write_trace(FILE *file, int ring, unsigned limit, void (*print)(FILE *, const T *, const char *)) {
    if (!file) return;
    const Ring &r = s_rings[ring];
    fputc('[', file);
    uint64_t held = r.seq < r.capacity ? r.seq : r.capacity;
    uint64_t n = held < limit ? held : limit;
    if (r.data && n) {
        uint64_t first = r.seq >= r.capacity ? (r.head + r.capacity - n) % r.capacity : held - n;
        for (uint64_t i = 0; i < n; i++) print(file, ring_entry<T>(ring, first + i), i ? "," : "");
    }
    fputc(']', file);
}

void print_wtrace_all(FILE *f, const WtraceAllEntry *e, const char *sep) {
    fprintf(f, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
            sep, (unsigned long long)e->seq, e->addr, e->val_new, e->pc, e->ra, e->frame, e->w);
}

void print_wtrace(FILE *f, const WtraceEntry *e, const char *sep) {
    fprintf(f,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
            "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
            sep, (unsigned long long)e->seq, e->addr, e->old, e->val_new, e->ra, e->func, e->pc, e->cpu_pc, e->sp, e->v0,
            e->v1, e->a0, e->a1, e->a2, e->a3, e->t0, e->t1, e->frame, e->w);
}

// The newest min(total, capacity, limit) entries of a plain ring, oldest first.
template <typename T>
void emit_newest(FILE *file, int ring, unsigned limit, void (*print)(FILE *, const T *, const char *)) {
    if (!file) return;
    const Ring &r = s_rings[ring];
    fputc('[', file);
    uint64_t n = r.seq < r.capacity ? r.seq : r.capacity;
    if (n > limit) n = limit;
    if (r.data)
        for (uint64_t i = 0; i < n; i++) print(file, ring_entry<T>(ring, r.seq - n + i), i ? "," : "");
    fputc(']', file);
}

void print_thread(FILE *f, const ThreadTraceEntry *e, const char *sep) {
    fprintf(f,
            "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
            "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\","
            "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\","
            "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
            sep, (unsigned long long)e->seq, e->kind, thread_kind_name(e->kind), e->current_tcb, e->target_tcb,
            e->current_state, e->target_state, e->target_pc, e->func, e->store_pc, e->ra, e->sp, e->a0, e->a1, e->sr,
            e->epc, e->istat, e->imask, e->frame, e->in_exc);
}

void print_restore(FILE *f, const RestoreTraceEntry *e, const char *sep) {
    fprintf(f,
            "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"func\":\"0x%08X\","
            "\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
            "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
            sep, (unsigned long long)e->seq, e->kind, restore_kind_name(e->kind), e->jmp, e->target, e->cpu_pc, e->func,
            e->store_pc, e->byte_seq, e->ra, e->sp, e->sr, e->epc, e->istat, e->imask, e->frame, e->in_exc);
}

}  // namespace

uint64_t debug_trace_ring_capacity(int ring) { return ring >= 0 && ring < DTR_COUNT ? s_rings[ring].capacity : 0; }
uint64_t debug_trace_ring_total(int ring) { return ring >= 0 && ring < DTR_COUNT ? s_rings[ring].seq : 0; }

const void *debug_trace_ring_data(int ring) { return ring >= 0 && ring < DTR_COUNT ? s_rings[ring].data : nullptr; }
uint32_t debug_trace_ring_head(int ring) { return ring >= 0 && ring < DTR_COUNT ? s_rings[ring].head : 0; }

int debug_trace_ring_inject(int ring, const void *entry) {
    if (ring < 0 || ring >= DTR_COUNT || !entry) return 0;
    Ring &r = s_rings[ring];
    if (!r.entry_size) return 0;
    if (!r.data && counter_kept_across_starts(ring)) r.data = calloc(r.capacity, r.entry_size);
    if (!r.data) return 0;
    if (r.wraps || r.seq < r.capacity) {
        uint8_t *slot = (uint8_t *)r.data + (r.seq % r.capacity) * r.entry_size;
        memcpy(slot, entry, r.entry_size);
        memcpy(slot, &r.seq, sizeof r.seq);   // every entry starts with its sequence number
    }
    r.seq++;
    r.head = (uint32_t)(r.wraps ? r.seq % r.capacity : std::min(r.seq, r.capacity));
    return 1;
}

void debug_trace_ring_clear(int ring) {
    if (ring < 0 || ring >= DTR_COUNT) return;
    Ring &r = s_rings[ring];
    r.seq = 0;
    r.head = 0;
    if (r.data) psx_demand_zero(r.data, r.capacity * r.entry_size);
}

// Start-up work of the trace rings (each server start, after the socket thread runs).
void debug_server_clear_rings(void) {
    for (int i = 0; i < DTR_COUNT; i++) {
        Ring &r = s_rings[i];
        if (allocated_at_start(i) && !r.data && r.entry_size) r.data = calloc(r.capacity, r.entry_size);   // demand-zero
        if (counter_kept_across_starts(i)) continue;
        r.seq = 0;
        r.head = 0;
    }
    debug_frame_history_start();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    s_fn = {0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0};
    apply_fn_filter_env();
    s_wtrace_range_count = (int)(sizeof kBuiltinWtraceRanges / sizeof kBuiltinWtraceRanges[0]);
    memcpy(s_wtrace_ranges, kBuiltinWtraceRanges, sizeof kBuiltinWtraceRanges);
    s_wtrace_boot_range_count = 1;
    s_wtrace_trans_range_count = 1;
    apply_boot_ranges_env();
    s_mmio_rtrace_ranges[0] = {0x1F801800, 0x1F801804};
    s_mmio_rtrace_ranges[1] = {0x1F801070, 0x1F801078};
    s_mmio_rtrace_range_count = 2;
    debug_watchpoints_clear();
}

int debug_wtrace_range_count(void) { return s_wtrace_range_count; }
const TraceRange *debug_wtrace_ranges(void) { return s_wtrace_ranges; }

int debug_wtrace_range_add(uint32_t lo, uint32_t hi) {
    if (s_wtrace_range_count >= kMaxWtraceRanges) return -1;
    s_wtrace_ranges[s_wtrace_range_count] = {lo, hi};
    return s_wtrace_range_count++;
}

void debug_wtrace_range_set_only(uint32_t lo, uint32_t hi) {
    s_wtrace_ranges[0] = {lo, hi};
    s_wtrace_range_count = lo != hi ? 1 : 0;
}

int debug_wtrace_range_delete(int slot) {
    if (slot < 0 || slot >= s_wtrace_range_count) return 0;
    memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
            (size_t)(s_wtrace_range_count - slot - 1) * sizeof s_wtrace_ranges[0]);
    s_wtrace_range_count--;
    return 1;
}

void debug_wtrace_range_disarm_all(void) { s_wtrace_range_count = 0; }

int debug_mmio_rtrace_range_add(uint32_t lo, uint32_t hi) {
    constexpr int kMax = (int)(sizeof s_mmio_rtrace_ranges / sizeof s_mmio_rtrace_ranges[0]);
    if (s_mmio_rtrace_range_count >= kMax) return -1;
    s_mmio_rtrace_ranges[s_mmio_rtrace_range_count] = {lo, hi};
    return s_mmio_rtrace_range_count++;
}
int debug_wtrace_boot_range_count(void) { return s_wtrace_boot_range_count; }
int debug_wtrace_trans_range_count(void) { return s_wtrace_trans_range_count; }
int debug_wtrace_env_ranges(void) { return s_wtrace_env_ranges; }
const char *debug_wtrace_env_error(void) { return s_wtrace_env_error; }
int debug_mmio_rtrace_range_count(void) { return s_mmio_rtrace_range_count; }
const TraceRange *debug_mmio_rtrace_ranges(void) { return s_mmio_rtrace_ranges; }
DebugFnTraceState *debug_fn_trace_state(void) { return &s_fn; }

const char *thread_kind_name(uint32_t kind) {
    switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    default: return "unknown";
    }
}

const char *restore_kind_name(uint32_t kind) {
    switch (kind) {
    case 1: return "restore_escape";
    case 2: return "rfe_escape";
    case 3: return "restore_resume";
    case 4: return "rfe_resume";
    default: return "unknown";
    }
}

// Kept for the debug server's thread_trace command.
uint64_t append_thread_entry(char *buf, uint64_t pos, uint64_t size, const ThreadTraceEntry *e, int first) {
    if (!buf || !e || pos >= size) return pos;
    int n = snprintf(
        buf + pos, size - pos,
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\",\"current_state\":"
        "\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\","
        "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":"
        "\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
        "\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\","
        "\"saved_s1\":\"0x%08X\",\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\","
        "\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":"
        "\"0x%08X\",\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        first ? "" : ",", (unsigned long long)e->seq, e->kind, thread_kind_name(e->kind), e->current_tcb, e->target_tcb,
        e->current_state, e->target_state, e->current_ptr, e->target_pc, e->func, e->store_pc, e->ra, e->sp, e->a0, e->a1,
        e->a2, e->a3, e->s0, e->s1, e->s2, e->s3, e->sr, e->epc, e->saved_a0, e->saved_a1, e->saved_a2, e->saved_a3,
        e->saved_s0, e->saved_s1, e->saved_s2, e->saved_s3, e->saved_sp, e->saved_ra, e->saved_pc, e->saved_sr,
        e->task_ptr, e->task_state, e->task_mode, e->task_submode, e->istat, e->imask, e->frame, e->in_exc);
    if (n < 0 || (uint64_t)n >= size - pos) return pos;
    return pos + (uint64_t)n;
}

void debug_server_freeze_dump_wtrace_all_json(FILE *file, unsigned limit) {
    emit_write_trace<WtraceAllEntry>(file, DTR_WTRACE_ALL, limit, print_wtrace_all);
}
void debug_server_freeze_dump_wtrace_json(FILE *file, unsigned limit) {
    emit_write_trace<WtraceEntry>(file, DTR_WTRACE, limit, print_wtrace);
}
void debug_server_freeze_dump_thread_trace_json(FILE *file, unsigned limit) {
    emit_newest<ThreadTraceEntry>(file, DTR_THREAD, limit, print_thread);
}
void debug_server_freeze_dump_restore_trace_json(FILE *file, unsigned limit) {
    emit_newest<RestoreTraceEntry>(file, DTR_RESTORE, limit, print_restore);
}

void debug_server_freeze_dump_sio_pc_json(FILE *file, unsigned) {
    if (file) fputs("[]", file);
}

void debug_server_freeze_dump_frame_history_json(FILE *file, unsigned limit) {
    if (!file) return;
    fputc('[', file);
    const uint64_t end = debug_frame_history_count();
    if (debug_frame_history_slot(0) && end && limit) {
        uint64_t lo = end > limit ? end - limit : 0;
        if (end > DEBUG_HISTORY_FRAMES && end - DEBUG_HISTORY_FRAMES > lo) lo = end - DEBUG_HISTORY_FRAMES;
        bool first = true;
        for (uint64_t f = lo; f < end; f++) {
            const DebugFrameRecord *r = debug_frame_history_slot(f);
            if (r->frame != (uint32_t)f) continue;
            fprintf(file,
                    "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                    "\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
                    "\"total_dispatches\":%llu,\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                    first ? "" : ",", r->frame, r->verify_pass, r->sr, r->cause, r->epc, r->i_stat, r->i_mask, r->pad,
                    r->sio_stat, r->sio_ctrl, r->dispatch_count, (unsigned long long)r->total_dispatches, r->disp_x,
                    r->disp_y, r->disp_w, r->disp_h, r->disp_off, r->last_func);
            first = false;
        }
    }
    fputc(']', file);
}

void debug_server_freeze_dump_fn_entry_json(FILE *file, unsigned limit) {
    if (!file) return;
    fputc('[', file);
    const Ring &r = s_rings[DTR_FN_ENTRY];
    const uint64_t end = r.seq;
    if (r.data && end && limit) {
        uint64_t lo = end > limit ? end - limit : 0;
        if (end > r.capacity && end - r.capacity > lo) lo = end - r.capacity;
        bool first = true;
        for (uint64_t s = lo; s < end; s++) {
            const FnEntryRecord *e = ring_entry<FnEntryRecord>(DTR_FN_ENTRY, s);
            if (e->seq != s) continue;
            fprintf(file,
                    "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                    "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                    first ? "" : ",", (unsigned long long)e->seq, e->func, e->ra, e->a0, e->a1, e->a2, e->a3, e->t1, e->frame);
            first = false;
        }
    }
    fputc(']', file);
}

// The block log holds the latest block only: it is printed when it carries the log's last number.
void debug_server_freeze_dump_dirty_block_json(FILE *file, unsigned limit) {
    if (!file) return;
    DirtyRamBlockRecord b;
    const uint64_t total = dirty_ram_block_log_latest(&b);
    fputc('[', file);
    if (total && limit && b.seq == total - 1)
        fprintf(file,
                "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.t0, b.t1, b.sp, b.frame);
    fputc(']', file);
}
