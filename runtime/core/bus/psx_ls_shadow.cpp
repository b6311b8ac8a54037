// Load/store shadow: one run of guest code records its bus loads and stores, another run replays
// against the record (loads answered from it, stores compared with it) and keeps the first
// difference. This holds the trace and the overlay shadow's record/replay pair; the per-block and
// per-function lockstep forms are in psx_ls_lockstep.cpp.
#include "psx_ls_shadow.h"

#include "psx_hot_flags.h"
#include "psx_ls_internal.h"
#include "psx_store_slow.h"

// Keeps one trace of guest bus accesses, steered by g_ls_mode: 1 appends to it, 2 answers loads
// from it and compares stores with it, and otherwise traffic passes untouched. The overlay shadow
// goes through record begin, record end, replay begin and replay end, with s_ls_shadow_owner
// guarding each step. The lockstep forms use the same trace through ls_trace_start,
// ls_replay_start and ls_outcome and switch the modes themselves. A new recording by either side
// discards what the other left.
int g_ls_mode = 0;
int g_ls_replay_active = 0;

namespace {
LsTraceEntry s_ls_trace[LS_TRACE_MAX];
uint32_t s_ls_trace_n = 0;
uint32_t s_ls_trace_idx = 0;
int s_ls_overflow = 0, s_ls_unreplayable = 0, s_ls_replay_done = 0, s_ls_mismatch = 0;
int s_ls_m_kind = 0;
uint32_t s_ls_cur_pc = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;
int s_ls_shadow_owner = 0;   // 0 none, 1 recording, 2 replaying
int s_ls_shadow_saw_exception = 0;

void append(uint8_t kind, int size, uint32_t address, uint32_t value) {
    // A full trace keeps its earlier entries and drops the rest; the flag marks it as unfit for
    // replay.
    if (s_ls_trace_n >= LS_TRACE_MAX) {
        s_ls_overflow = 1;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = LsTraceEntry{kind, (uint8_t)size, address, value};
}

void mismatch(int kind, uint32_t address, uint32_t expected, uint32_t actual) {
    // The first difference wins, since later ones may merely follow from it.
    if (s_ls_mismatch) return;
    s_ls_mismatch = 1;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = address;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

void clear_modes(void) {
    if (g_ls_mode) psx_set_ls_mode(0);
    if (g_ls_replay_active) psx_set_ls_replay_active(0);
    s_ls_shadow_owner = 0;
}
}  // namespace

uint32_t ls_read_hook(uint32_t address, int width, uint32_t value) {
    if (g_ls_mode == 1) {
        append(0, width, address, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    // The replay made more accesses than were recorded; the load gets 0 and the flag tells the
    // caller to stop.
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return 0;
    }
    const LsTraceEntry &e = s_ls_trace[s_ls_trace_idx];
    // Width counts as well as address: a byte load where a word load was recorded mismatches
    // although both reported addresses are equal. The entry is then not consumed.
    if (e.kind == 0 && e.size == width && e.address == address) {
        s_ls_trace_idx++;
        return e.value;
    }
    mismatch(1, address, address, e.address);
    return 0;
}

void ls_write_hook(uint32_t address, int width, uint32_t value) {
    if (g_ls_mode == 1) {
        append(1, width, address, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return;
    }
    const LsTraceEntry &e = s_ls_trace[s_ls_trace_idx];
    if (e.kind == 1 && e.size == width && e.address == address) {
        s_ls_trace_idx++;
        // The place matched, so the entry is consumed even if the value differs; expected is the
        // replayed value and actual the recorded one.
        if (e.value != value) mismatch(3, address, value, e.value);
        return;
    }
    mismatch(2, address, address, e.address);
}

void ls_shadow_record_unreplayable(void) {
    if (s_ls_shadow_owner == 1) s_ls_unreplayable = 1;
}

void ls_note_exception_entry(void) {
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = 1;
    ls_lockstep_note_exception();
}

int ls_shadow_record_begin(void) {
    // Refuses while anyone records or replays, because clearing the trace would destroy their run.
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active) return 0;
    s_ls_trace_n = s_ls_trace_idx = 0;
    s_ls_overflow = s_ls_unreplayable = s_ls_replay_done = s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
    s_ls_shadow_saw_exception = 0;
    s_ls_shadow_owner = 1;
    psx_set_ls_mode(1);
    return 1;
}

int ls_shadow_record_end(int *entries, int *saw_exception) {
    if (s_ls_shadow_owner != 1) return 0;
    clear_modes();
    if (entries) *entries = (int)s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception;
    // The count is reported even when this returns 0, which means the recording cannot be
    // replayed.
    return !s_ls_overflow && !s_ls_unreplayable;
}

int ls_shadow_replay_begin(void) {
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || s_ls_overflow || s_ls_unreplayable) return 0;
    s_ls_trace_idx = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_replay_done = 0;
    s_ls_shadow_owner = 2;
    psx_set_ls_replay_active(1);
    psx_set_ls_mode(2);
    return 1;
}

int ls_shadow_replay_end(int *consumed, int *kind, uint32_t *pc, uint32_t *address, uint32_t *expected, uint32_t *actual) {
    if (s_ls_shadow_owner != 2) return 0;
    clear_modes();
    if (consumed) *consumed = (int)s_ls_trace_idx;
    if (kind) *kind = s_ls_m_kind;
    if (pc) *pc = s_ls_m_pc;
    if (address) *address = s_ls_m_addr;
    if (expected) *expected = s_ls_m_exp;
    if (actual) *actual = s_ls_m_act;
    // Leftover entries fail too: 10 recorded and 9 consumed gives 0 although the mismatch kind is
    // 0.
    return !s_ls_mismatch && !s_ls_replay_done && s_ls_trace_idx == s_ls_trace_n;
}

void ls_shadow_abort(void) {
    clear_modes();
    s_ls_shadow_saw_exception = 0;
}

// Hands out the live storage, not a copy, so the next recording overwrites what the pointer shows.
LsTraceEntry *ls_shadow_trace(uint32_t *count) {
    if (count) *count = s_ls_trace_n;
    return s_ls_trace;
}

void ls_shadow_reset(void) {
    ls_shadow_abort();
    g_ls_suppress_record = 0;
    s_ls_trace_n = s_ls_trace_idx = 0;
    s_ls_overflow = s_ls_unreplayable = s_ls_replay_done = s_ls_mismatch = 0;
    s_ls_m_kind = 0;
}

void ls_trace_start(void) {
    s_ls_trace_n = s_ls_trace_idx = 0;
    s_ls_overflow = s_ls_unreplayable = s_ls_replay_done = s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
}

// Entry count and overflow flag survive, and the old mismatch details too, which mean something
// only while the mismatch flag is set.
void ls_replay_start(void) {
    s_ls_trace_idx = 0;
    s_ls_mismatch = s_ls_m_kind = s_ls_replay_done = 0;
}

LsOutcome ls_outcome(void) {
    return LsOutcome{s_ls_trace_n, s_ls_trace_idx, s_ls_overflow, s_ls_replay_done, s_ls_mismatch, s_ls_m_kind,
                     s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act};
}

void ls_set_cur_pc(uint32_t pc) { s_ls_cur_pc = pc; }

bool ls_shadow_owned(void) { return s_ls_shadow_owner != 0; }
