// Summary words of the block-end paths. The block charge, the flush and the safe point run at
// the end of nearly every translated block; instead of testing each mode flag they test one
// word each, with a bit for every flag that takes the path out of its plain case:
//   g_psx_clock_slow: the charge and the flush are not "add to the count" (scaled clock,
//     load/store replay, conservative event stepping, a local accumulator installed);
//   g_psx_irq_slow: the safe point cannot take its inline fast path (guest time frozen, a
//     handler running, a deferred thread switch, netplay, a pending save state, idle skip, a
//     local accumulator to fold), and, for the block end's one test, a clock mode or an
//     interrupt pending (I_STAT & I_MASK);
//   g_psx_span_slow: a translated load cannot read main RAM directly (load/store shadow or
//     replay, data-shard recording, the RAM read watch, a DMA moving data).
// Every writer of these flags goes through the setters below, which keep flags and words in
// step; a writer of I_STAT or I_MASK calls psx_irq_mark_pending after it. Debug builds check
// the words on the hot paths. Main thread only.
//
// The local accumulator is the one exception to exact agreement: the charge paths clear the
// pointer for the length of a fold and put it back through the setter, so its bits may be set
// while the pointer is briefly null (that only sends a path out of line); they are clear only
// when no accumulator is installed.
#pragma once
#include <cstdint>

extern "C" {
extern uint32_t g_psx_clock_slow;
extern uint32_t g_psx_irq_slow;
extern uint32_t g_psx_span_slow;

// The flags summed up (owned by the clock, the cycle scale, the load/store shadow, the
// interrupt controller, netplay, save states and idle skip; declared again so that this header
// stands alone).
extern uint32_t g_psx_gcs_recip_q16;
extern int g_ls_replay_active;
extern uint32_t g_event_step_conservative;
extern uint32_t *g_psx_cyc_local_acc;
extern uint32_t g_psx_guest_time_frozen;
extern uint32_t in_exception;
extern uint32_t s_defer_switch_pending;
extern int g_psx_netplay_active;
extern int g_psx_savestate_pending;
extern uint32_t g_psx_idle_skip_enabled;
extern int g_ls_mode;
extern int g_ds_recording;
extern int g_ram_read_watch_active;
extern int32_t g_dma_exec_depth;
extern uint32_t i_stat;
extern uint32_t i_mask;
void psx_mod_points_netplay_changed(void);   // the session's entry hooks counted again (psx_mod_points.h)
}

enum : uint32_t {
    PSX_CLOCK_SLOW_SCALED = 1u << 0,
    PSX_CLOCK_SLOW_REPLAY = 1u << 1,
    PSX_CLOCK_SLOW_CONSERVATIVE = 1u << 2,
    PSX_CLOCK_SLOW_LOCAL_ACC = 1u << 3,
};

enum : uint32_t {
    PSX_IRQ_SLOW_FROZEN = 1u << 0,
    PSX_IRQ_SLOW_EXCEPTION = 1u << 1,
    PSX_IRQ_SLOW_DEFER = 1u << 2,
    PSX_IRQ_SLOW_NETPLAY = 1u << 3,
    PSX_IRQ_SLOW_SAVESTATE = 1u << 4,
    PSX_IRQ_SLOW_IDLE_SKIP = 1u << 5,
    PSX_IRQ_SLOW_LOCAL_ACC = 1u << 6,
    PSX_IRQ_SLOW_CLOCK = 1u << 7,     // g_psx_clock_slow holds a mode besides the local accumulator
    PSX_IRQ_SLOW_PENDING = 1u << 8,   // I_STAT & I_MASK is nonzero
};

enum : uint32_t {
    PSX_SPAN_SLOW_LS_MODE = 1u << 0,
    PSX_SPAN_SLOW_REPLAY = 1u << 1,
    PSX_SPAN_SLOW_DS_RECORDING = 1u << 2,
    PSX_SPAN_SLOW_READ_WATCH = 1u << 3,
    PSX_SPAN_SLOW_DMA = 1u << 4,
};

inline void psx_hot_flag_mark(uint32_t *word, uint32_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); }

// The words as the flags say they should be (the local-accumulator bits aside).
inline uint32_t psx_clock_slow_expected(void) {
    return (g_psx_gcs_recip_q16 != 0x10000 ? PSX_CLOCK_SLOW_SCALED : 0u) | (g_ls_replay_active ? PSX_CLOCK_SLOW_REPLAY : 0u) |
           (g_event_step_conservative ? PSX_CLOCK_SLOW_CONSERVATIVE : 0u);
}
inline uint32_t psx_irq_slow_expected(void) {
    return (g_psx_guest_time_frozen ? PSX_IRQ_SLOW_FROZEN : 0u) | (in_exception ? PSX_IRQ_SLOW_EXCEPTION : 0u) |
           (s_defer_switch_pending ? PSX_IRQ_SLOW_DEFER : 0u) | (g_psx_netplay_active ? PSX_IRQ_SLOW_NETPLAY : 0u) |
           (g_psx_savestate_pending ? PSX_IRQ_SLOW_SAVESTATE : 0u) | (g_psx_idle_skip_enabled ? PSX_IRQ_SLOW_IDLE_SKIP : 0u) |
           (psx_clock_slow_expected() ? PSX_IRQ_SLOW_CLOCK : 0u) | ((i_stat & i_mask) ? PSX_IRQ_SLOW_PENDING : 0u);
}
inline uint32_t psx_span_slow_expected(void) {
    return (g_ls_mode ? PSX_SPAN_SLOW_LS_MODE : 0u) | (g_ls_replay_active ? PSX_SPAN_SLOW_REPLAY : 0u) |
           (g_ds_recording ? PSX_SPAN_SLOW_DS_RECORDING : 0u) | (g_ram_read_watch_active ? PSX_SPAN_SLOW_READ_WATCH : 0u) |
           (g_dma_exec_depth ? PSX_SPAN_SLOW_DMA : 0u);
}
inline bool psx_hot_flags_consistent(void) {
    bool acc = g_psx_cyc_local_acc != nullptr;
    return (g_psx_clock_slow & ~PSX_CLOCK_SLOW_LOCAL_ACC) == psx_clock_slow_expected() &&
           (g_psx_irq_slow & ~PSX_IRQ_SLOW_LOCAL_ACC) == psx_irq_slow_expected() &&
           (!acc || ((g_psx_clock_slow & PSX_CLOCK_SLOW_LOCAL_ACC) && (g_psx_irq_slow & PSX_IRQ_SLOW_LOCAL_ACC)));
}

// A clock mode's bit, and the interrupt word's summary of the modes.
inline void psx_clock_slow_mark(uint32_t bit, bool on) {
    psx_hot_flag_mark(&g_psx_clock_slow, bit, on);
    psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_CLOCK, (g_psx_clock_slow & ~PSX_CLOCK_SLOW_LOCAL_ACC) != 0);
}
// After a write of I_STAT or I_MASK.
inline void psx_irq_mark_pending(void) { psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_PENDING, (i_stat & i_mask) != 0); }

inline void psx_cycle_scale_set_recip_q16(uint32_t recip) {
    g_psx_gcs_recip_q16 = recip;
    psx_clock_slow_mark(PSX_CLOCK_SLOW_SCALED, recip != 0x10000);
}
inline void psx_set_ls_replay_active(int on) {
    g_ls_replay_active = on;
    psx_clock_slow_mark(PSX_CLOCK_SLOW_REPLAY, on != 0);
    psx_hot_flag_mark(&g_psx_span_slow, PSX_SPAN_SLOW_REPLAY, on != 0);
}
inline void psx_set_event_step_conservative(uint32_t on) {
    g_event_step_conservative = on;
    psx_clock_slow_mark(PSX_CLOCK_SLOW_CONSERVATIVE, on != 0);
}
// Installs (or, with null, removes) a local accumulator.
inline void psx_set_cyc_local_acc(uint32_t *acc) {
    g_psx_cyc_local_acc = acc;
    psx_hot_flag_mark(&g_psx_clock_slow, PSX_CLOCK_SLOW_LOCAL_ACC, acc != nullptr);
    psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_LOCAL_ACC, acc != nullptr);
}
inline void psx_set_guest_time_frozen(uint32_t on) {
    g_psx_guest_time_frozen = on;
    psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_FROZEN, on != 0);
}
inline void psx_set_in_exception(uint32_t on) {
    in_exception = on;
    psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_EXCEPTION, on != 0);
}
inline void psx_set_defer_switch_pending(uint32_t on) {
    s_defer_switch_pending = on;
    psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_DEFER, on != 0);
}
inline void psx_set_netplay_active(int on) {
    g_psx_netplay_active = on;
    psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_NETPLAY, on != 0);
    psx_mod_points_netplay_changed();
}
inline void psx_set_savestate_pending(int on) {
    g_psx_savestate_pending = on;
    psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_SAVESTATE, on != 0);
}
inline void psx_set_idle_skip_enabled(uint32_t on) {
    g_psx_idle_skip_enabled = on;
    psx_hot_flag_mark(&g_psx_irq_slow, PSX_IRQ_SLOW_IDLE_SKIP, on != 0);
}
