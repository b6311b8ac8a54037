// Lockstep forms of the load/store shadow: compiled code records its bus traffic, then the
// interpreter replays the same code from a copy of the context against the record and the
// first difference (memory traffic, final pc, registers) is kept with the trace around it.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cpu_state.h"
#include "psx_dispatch_watch.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_ls_internal.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_store_slow.h"
#include "psx_hot_flags.h"
#include "psx_trace_facts.h"

namespace {

// Checks compiled guest code against the interpreter in two forms that share one load/store trace.
// In the block form, ls_at_leader ends the recording of the previous block, replays it from the
// saved context and starts the next one. In the function form, ls_func_enter arms, the next
// ls_at_leader copies the context and starts recording, and ls_func_exit stops and replays.
// g_ls_mode is 1 while recording, 2 while replaying and 0 when idle, and both forms hold back when
// the trace is in use elsewhere. Each form stops at its first difference, which stays readable as
// JSON until ls_lockstep_reset.
enum : uint32_t { kDivTrace = 48, kBlockSteps = 512, kFuncSteps = 250000 };

struct BlockDiv {
    uint32_t found, kind, frame, block, pc, address, interp, compiled, reg;
    uint64_t blocks_checked;
};
struct FuncDiv {
    uint32_t found, kind, frame, entry, pc, address, interp, compiled, reg;
    uint64_t checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict, skipped_disabled;
    uint32_t trace_ops, replay_ops, steps;
};
struct DivTrace {
    LsTraceEntry entries[kDivTrace];
    uint32_t n, idx;
};

// Both bounds are inclusive, and a high bound of 0 switches the block form off whatever the low
// bound is.
uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
// While s_ls_prev_valid is set, s_ls_block and s_ls_R0 describe a recording in progress that the
// next leader has to close.
int s_ls_record_only = 0, s_ls_prev_valid = 0;
uint32_t s_ls_block = 0;
CPUState s_ls_R0;
BlockDiv s_ls_div;
DivTrace s_ls_div_trace;

uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
// Active spans from enter to exit; recording is set later, at the first leader reached in between,
// so an exit can find the first without the second.
int s_lsf_record_only = 0, s_lsf_active = 0, s_lsf_recording = 0, s_lsf_saw_irq = 0;
uint32_t s_lsf_dispatch_entry = 0, s_lsf_entry = 0, s_lsf_frame = 0;
CPUState s_lsf_R0;
FuncDiv s_lsf_div;
DivTrace s_lsf_div_trace;

// Indexed by BlockDiv::kind, so the order must match the numbers replay_block assigns: 4 to 6 for
// a mismatch, 7 for running past the trace.
const char *const kBlockKinds[] = {"none", "reg", "hi", "lo", "write-val", "read-addr", "write-addr",
                                   "trace-exhausted", "compiled-extra-ops", "path-cap"};
// Indexed by FuncDiv::kind and numbered differently from the block table: a differing store value
// is 5 here and 4 there.
const char *const kFuncKinds[] = {"none", "gpr", "hi", "lo", "pc", "write-val", "read-addr", "write-addr",
                                  "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};

uint32_t frame_now(void) { return (uint32_t)psx_frame_count(); }
bool in_window(uint32_t lo, uint32_t hi, uint32_t f) { return f >= lo && f <= hi; }
// Compares the physical address, so 0x80010000 becomes 0x10000 and passes while 0x8000FFFC is
// refused as part of the first 64 KiB.
bool in_ram_above_64k(uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFFu;
    return p > 0xFFFF && p < g_psx_ram_size;
}

void mode(int m) {
    if (g_ls_mode != m) psx_set_ls_mode(m);
}

// Copies from the start of the trace, at most kDivTrace entries, while idx is stored as given: a
// difference at entry 60 keeps entries 0 to 47 with idx 60.
void keep_trace(DivTrace *t, uint32_t idx) {
    uint32_t n = 0;
    const LsTraceEntry *e = ls_shadow_trace(&n);
    t->n = n < kDivTrace ? n : kDivTrace;
    std::memcpy(t->entries, e, t->n * sizeof *e);
    t->idx = idx;
}

// Saves what an interpreted replay would disturb and restores it.
struct ReplayGuard {
    // These initialisers run before the constructor body, so they hold the values from before the
    // replay touches anything.
    int unsupported_seen = g_unsupported.seen;
    uint32_t unsupported_pc = g_unsupported.pc, unsupported_insn = g_unsupported.insn;
    const char *unsupported_reason = g_unsupported.reason;
    uint32_t last_store = g_debug_last_store_pc, func = g_debug_current_func_addr;
    ReplayGuard() {
        psx_set_ls_replay_active(1);
        mode(2);
        ls_replay_start();
    }
    // The trace outcome is left alone here, which is why callers can still read ls_outcome after
    // the guard's scope has closed.
    ~ReplayGuard() {
        mode(0);
        psx_set_ls_replay_active(0);
        g_unsupported.seen = unsupported_seen;
        g_unsupported.pc = unsupported_pc;
        g_unsupported.insn = unsupported_insn;
        g_unsupported.reason = unsupported_reason;
        g_debug_last_store_pc = last_store;
        g_debug_current_func_addr = func;
        g_gte_words_raw = 1;   // the replay repaired its copy's GTE words, not the live context's
    }
};

// One interpreted instruction of a replay; false when the straight line ended (*pc then names
// where it went, 0 when nowhere) or the instruction is unsupported.
bool replay_step(CPUState *c, uint32_t *pc) {
    // Set before execution so that a mismatch raised by the bus hooks is recorded against this
    // instruction.
    ls_set_cur_pc(*pc);
    g_unsupported.seen = 0;
    uint32_t next = *pc + 4;
    const int ended = exec_one_fetched(c, *pc, fetch_word(*pc), &next);
    if (g_unsupported.seen) return false;  // *pc stays at the instruction
    if (!ended) {
        *pc = next;
        return true;
    }
    *pc = c->pc;
    // Cleared once taken, so a later end of the straight line without a destination reads as 0 and
    // not as this old target.
    c->pc = 0;
    return false;
}

void replay_block(void) {
    // The replay works on a copy, so the live context keeps the compiled code's results.
    CPUState c = s_ls_R0;
    c.pc = 0;
    uint32_t pc = 0x80000000u | (s_ls_block & 0x1FFFFFFFu);
    {
        ReplayGuard guard;
        for (uint32_t n = 0; n < kBlockSteps; n++) {
            const bool straight = replay_step(&c, &pc);
            const LsOutcome o = ls_outcome();
            if (!straight || o.mismatch || o.replay_done || g_unsupported.seen) break;
            // Coming back to the block's own start ends the replay, so a block that jumps to
            // itself is run through once.
            if ((pc & 0x1FFFFFFFu) == (s_ls_block & 0x1FFFFFFFu)) break;
        }
    }
    s_ls_div.blocks_checked++;
    const LsOutcome o = ls_outcome();
    // Only bus traffic decides here: registers are not compared, and entries left over in the
    // trace are no difference.
    if (!o.mismatch && !o.replay_done) return;
    // Translates the trace's mismatch numbers (1 load place, 2 store place, 3 store value) to
    // kBlockKinds; a differing store value, 3, becomes 4, "write-val".
    static const uint32_t kMapped[4] = {0, 5, 6, 4};
    s_ls_div.found = 1;
    s_ls_div.kind = o.mismatch ? kMapped[o.kind & 3] : 7;
    s_ls_div.frame = frame_now();
    s_ls_div.block = s_ls_block;
    s_ls_div.pc = o.pc;
    s_ls_div.address = o.address;
    s_ls_div.interp = o.expected;
    s_ls_div.compiled = o.actual;
    // For a wrong place this index is the entry that did not match; for a wrong store value the
    // entry was already consumed, so it is one past it.
    keep_trace(&s_ls_div_trace, o.consumed);
}

void replay_function(const CPUState *compiled) {
    CPUState c = s_lsf_R0;
    c.pc = 0;
    uint32_t pc = s_lsf_entry;
    const uint32_t final_pc = compiled->pc & 0x1FFFFFFFu;
    uint32_t steps = 0;
    uint32_t stop = 0;  // 10 path-cap, 11 unsupported
    {
        ReplayGuard guard;
        for (;;) {
            const LsOutcome o = ls_outcome();
            // The final pc alone is not enough, since the path may cross it earlier or even start
            // on it; at least one step and a fully consumed trace are needed too.
            if (steps > 0 && (pc & 0x1FFFFFFFu) == final_pc && o.consumed == o.entries) break;
            if (o.mismatch || o.replay_done) break;
            if (steps >= kFuncSteps) {
                stop = 10;
                break;
            }
            const bool straight = replay_step(&c, &pc);
            steps++;
            // Must be noted inside the guard's scope, because the guard's destructor puts the old
            // g_unsupported.seen back.
            if (g_unsupported.seen) {
                stop = 11;
                break;
            }
            // A jump or call with a known destination is followed; only a pc of 0, which leads
            // nowhere, ends the loop.
            if (!straight && pc == 0) break;
        }
    }
    FuncDiv &d = s_lsf_div;
    d.checked++;
    const LsOutcome o = ls_outcome();
    d.trace_ops = o.entries;
    d.replay_ops = o.consumed;
    d.steps = steps;
    static const uint32_t kMapped[4] = {0, 6, 7, 5};
    uint32_t kind = 0, reg = 0, interp = 0, comp = 0;
    // Tested from cause to consequence: after a traffic mismatch the pc and registers may differ
    // merely because the replay was cut short, so they are compared last.
    if (o.mismatch) {
        kind = kMapped[o.kind & 3];
        interp = o.expected;
        comp = o.actual;
    } else if (stop) {
        kind = stop;
    } else if (o.replay_done) {
        kind = 8;
    } else if ((pc & 0x1FFFFFFFu) != final_pc) {
        kind = 4;
        interp = pc;
        comp = compiled->pc;
    } else if (o.consumed != o.entries) {
        kind = 9;
    } else {
        // Starts at 1 because MIPS register 0 is constantly zero; the test on kind keeps the
        // lowest differing register.
        for (uint32_t r = 1; r < 32 && !kind; r++)
            if (c.gpr[r] != compiled->gpr[r]) {
                kind = 1;
                reg = r;
                interp = c.gpr[r];
                comp = compiled->gpr[r];
            }
        if (!kind && c.hi != compiled->hi) kind = 2, interp = c.hi, comp = compiled->hi;
        if (!kind && c.lo != compiled->lo) kind = 3, interp = c.lo, comp = compiled->lo;
    }
    if (!kind) return;
    d.found = 1;
    d.kind = kind;
    d.frame = s_lsf_frame;
    d.entry = s_lsf_entry;
    d.pc = o.mismatch ? o.pc : pc;
    d.address = o.mismatch ? o.address : 0;
    d.interp = interp;
    d.compiled = comp;
    d.reg = reg;
    keep_trace(&s_lsf_div_trace, o.consumed);
}

// Appends printf-style text while more than margin bytes remain; false once it stops.
bool put(char *buf, size_t size, size_t *len, size_t margin, const char *fmt, ...) __attribute__((format(printf, 5, 6)));
bool put(char *buf, size_t size, size_t *len, size_t margin, const char *fmt, ...) {
    if (*len + margin >= size) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *len, size - *len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, so text that does not fit is cut off again whole:
    // with 10 bytes left, 10 characters plus the terminator are dropped.
    if (n < 0 || (size_t)n >= size - *len) {
        buf[*len] = 0;
        return false;
    }
    *len += (size_t)n;
    return true;
}

// Finishes the object its callers opened: their text ends in a comma, and this adds the last two
// members and the closing brackets.
int trace_json(char *buf, size_t size, size_t len, const DivTrace &t) {
    put(buf, size, &len, 0, "\"div_idx\":%u,\"trace\":[", t.idx);
    for (uint32_t i = 0; i < t.n; i++) {
        const LsTraceEntry &e = t.entries[i];
        // An entry such as ,"W4:80012340=00000001" takes 23 characters, so the margin of 48 leaves
        // room for it and for the closing brackets.
        if (!put(buf, size, &len, 48, "%s\"%c%u:%08X=%08X\"", i ? "," : "", e.kind ? 'W' : 'R', e.size, e.address,
                 e.value))
            break;
    }
    if (size > 0 && len + 2 < size) {
        std::memcpy(buf + len, "]}", 3);
        len += 2;
    }
    return (int)len;
}

}  // namespace

void ls_lockstep_note_exception(void) {
    if (s_lsf_active) s_lsf_saw_irq = 1;
}

extern "C" {

void ls_set_window(uint32_t lo, uint32_t hi) {
    s_ls_frame_lo = lo;
    s_ls_frame_hi = hi;
}
// Kept for the debug server's lockstep commands.
void ls_set_record_only(int flag) { s_ls_record_only = flag != 0; }
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_lsf_frame_lo = lo;
    s_lsf_frame_hi = hi;
    // The watch stays on while a function is in progress even if the window is being closed;
    // ls_func_exit then settles it.
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_LOCKSTEP, hi != 0 || s_lsf_active);
}
void ls_func_set_record_only(int flag) { s_lsf_record_only = flag != 0; }

void ls_at_leader(uint32_t leader, CPUState *cpu) {
    // The block form stays out while a function is active, since both would write the same trace.
    if (s_lsf_active) {
        if (!s_lsf_recording && g_ls_mode == 0 && cpu) {
            s_lsf_R0 = *cpu;
            ls_trace_start();
            s_lsf_entry = 0x80000000u | (leader & 0x1FFFFFFFu);
            s_lsf_recording = 1;
            mode(1);
        }
        return;
    }
    if (s_ls_frame_hi == 0 || s_ls_div.found || !cpu || g_ls_mode == 2 || ls_shadow_owned()) return;
    if (!in_window(s_ls_frame_lo, s_ls_frame_hi, frame_now())) {
        // Leaving the window drops the open recording without replaying it.
        if (s_ls_prev_valid) mode(0);
        s_ls_prev_valid = 0;
        return;
    }
    if (s_ls_prev_valid) {
        mode(0);
        s_ls_prev_valid = 0;
        if (s_ls_record_only) s_ls_div.blocks_checked++;
        else replay_block();
        if (s_ls_div.found) return;
    }
    // Code in the first 64 KiB or outside RAM is not recorded, but the block before it has already
    // been checked above.
    if (!in_ram_above_64k(leader)) return;
    s_ls_R0 = *cpu;
    ls_trace_start();
    s_ls_block = leader;
    s_ls_prev_valid = 1;
    mode(1);
}

void ls_func_enter(uint32_t target, CPUState *cpu) {
    if (s_lsf_frame_hi == 0 || s_lsf_div.found || !cpu) return;
    // A call made inside an active function lands here too: its traffic belongs to the outer
    // recording.
    if (g_ls_mode || g_ls_replay_active || s_lsf_active || ls_shadow_owned()) {
        s_lsf_div.skipped_conflict++;
        return;
    }
    if (psx_get_in_exception()) {
        s_lsf_div.skipped_irq++;
        return;
    }
    const uint32_t f = frame_now();
    if (!in_window(s_lsf_frame_lo, s_lsf_frame_hi, f)) {
        s_lsf_div.skipped_disabled++;
        return;
    }
    if (!in_ram_above_64k(target)) return;
    // Only arms the form; the context is copied at the first leader, right where recording begins.
    s_lsf_active = 1;
    s_lsf_recording = 0;
    s_lsf_saw_irq = 0;
    s_lsf_dispatch_entry = target;
    s_lsf_frame = f;
}

void ls_func_exit(uint32_t target, CPUState *cpu, int handled) {
    if (!s_lsf_active) return;
    if (s_lsf_recording) mode(0);
    s_lsf_active = 0;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_LOCKSTEP, s_lsf_frame_hi != 0);
    FuncDiv &d = s_lsf_div;
    // An exit for another target ends the attempt without a replay, because the recording no
    // longer matches one whole call.
    if (target != s_lsf_dispatch_entry) {
        d.skipped_conflict++;
        return;
    }
    if (!s_lsf_recording || !handled || !cpu) d.skipped_unhandled++;
    else if (s_lsf_saw_irq) d.skipped_irq++;
    else if (ls_outcome().overflow) d.skipped_overflow++;
    else if (s_lsf_record_only) d.checked++;
    else replay_function(cpu);
    s_lsf_recording = 0;
}

int ls_get_diverge_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    const BlockDiv &d = s_ls_div;
    size_t len = 0;
    put(buf, size, &len, 0,
        "{\"found\":%u,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%u,\"blocks_checked\":%" PRIu64
        ",\"window\":[%u,%u],",
        d.found, d.kind < 10 ? kBlockKinds[d.kind] : "none", d.frame, d.block, d.pc, d.address, d.interp, d.compiled,
        d.reg, d.blocks_checked, s_ls_frame_lo, s_ls_frame_hi);
    return trace_json(buf, size, len, s_ls_div_trace);
}

int ls_get_func_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    const FuncDiv &d = s_lsf_div;
    size_t len = 0;
    put(buf, size, &len, 0,
        "{\"found\":%u,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%u,\"segments_checked\":%" PRIu64
        ",\"skipped_irq\":%" PRIu64 ",\"skipped_overflow\":%" PRIu64 ",\"skipped_unhandled\":%" PRIu64
        ",\"skipped_conflict\":%" PRIu64 ",\"skipped_disabled\":%" PRIu64
        ",\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,",
        d.found, d.kind < 12 ? kFuncKinds[d.kind] : "none", d.frame, d.entry, d.pc, d.address, d.interp, d.compiled,
        d.reg, d.checked, d.skipped_irq, d.skipped_overflow, d.skipped_unhandled, d.skipped_conflict,
        d.skipped_disabled, s_lsf_frame_lo, s_lsf_frame_hi, d.trace_ops, d.replay_ops, d.steps);
    return trace_json(buf, size, len, s_lsf_div_trace);
}

void ls_lockstep_reset(void) {
    // Decided before the flags are cleared, and only for a recording of this side, so an overlay
    // shadow's mode is not switched off.
    if (s_ls_prev_valid || s_lsf_recording) mode(0);
    s_ls_frame_lo = s_ls_frame_hi = 0;
    s_ls_record_only = s_ls_prev_valid = 0;
    s_ls_div = BlockDiv{};
    s_ls_div_trace = DivTrace{};
    s_lsf_frame_lo = s_lsf_frame_hi = 0;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_LOCKSTEP, false);
    s_lsf_record_only = s_lsf_active = s_lsf_recording = s_lsf_saw_irq = 0;
    s_lsf_div = FuncDiv{};
    s_lsf_div_trace = DivTrace{};
}

}  // extern "C"
