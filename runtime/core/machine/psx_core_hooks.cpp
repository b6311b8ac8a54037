// The core's hook tables (psx_core_hooks.h): filled by the layers' install functions.
#include "psx_core_hooks.h"

#include "cpu_state.h"
#include "psx_dispatch_watch.h"
#include "psx_mod_points.h"

namespace {
void cop2_command(CPUState *, uint32_t, uint32_t) {}
uint32_t cop2_read_data(const CPUState *cpu, uint32_t n) { return n < 32 ? cpu->gte_data[n] : 0; }
uint32_t cop2_read_ctrl(const CPUState *cpu, uint32_t n) { return n < 32 ? cpu->gte_ctrl[n] : 0; }
void cop2_write_data(CPUState *cpu, uint32_t n, uint32_t value) {
    if (n < 32) cpu->gte_data[n] = value, g_gte_words_raw = 1;
}
void cop2_write_ctrl(CPUState *cpu, uint32_t n, uint32_t value) {
    if (n < 32) cpu->gte_ctrl[n] = value, g_gte_words_raw = 1;
}
void cop2_stored_word(uint32_t, uint32_t) {}
void cop2_restored(CPUState *) {}

constexpr PsxCop2Hooks kNeutralCop2 = {cop2_command, cop2_read_data, cop2_read_ctrl, cop2_write_data, cop2_write_ctrl,
                                       cop2_stored_word, cop2_restored};

template <typename F>
void take(F &slot, F given, F neutral) {
    slot = given ? given : neutral;
}
}  // namespace

constinit PsxCoreHooks g_psx_hooks = {.cop2 = kNeutralCop2};

void psx_set_cop2_hooks(const PsxCop2Hooks *hooks) {
    const PsxCop2Hooks h = hooks ? *hooks : PsxCop2Hooks{};
    take(g_psx_hooks.cop2.execute, h.execute, kNeutralCop2.execute);
    take(g_psx_hooks.cop2.read_data, h.read_data, kNeutralCop2.read_data);
    take(g_psx_hooks.cop2.read_ctrl, h.read_ctrl, kNeutralCop2.read_ctrl);
    take(g_psx_hooks.cop2.write_data, h.write_data, kNeutralCop2.write_data);
    take(g_psx_hooks.cop2.write_ctrl, h.write_ctrl, kNeutralCop2.write_ctrl);
    take(g_psx_hooks.cop2.stored_word, h.stored_word, kNeutralCop2.stored_word);
    take(g_psx_hooks.cop2.restored, h.restored, kNeutralCop2.restored);
}

void psx_set_trace_hooks(const PsxTraceHooks *hooks) {
    g_psx_hooks.trace = hooks ? *hooks : PsxTraceHooks{};
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_PARITY, g_psx_hooks.trace.parity_armed != nullptr);
}
// Kept for render passes' install step, which fills these hooks.
void psx_set_render_pass_hooks(const PsxRenderPassHooks *hooks) {
    g_psx_hooks.render_pass = hooks ? *hooks : PsxRenderPassHooks{};
}
void psx_set_state_hooks(const PsxStateHooks *hooks) { g_psx_hooks.state = hooks ? *hooks : PsxStateHooks{}; }
// Kept for the netplay session's install step, which fills these hooks.
void psx_set_netplay_hooks(const PsxNetplayHooks *hooks) { g_psx_hooks.netplay = hooks ? *hooks : PsxNetplayHooks{}; }
void psx_set_mod_hooks(const PsxModHooks *hooks) {
    g_psx_hooks.mods = hooks ? *hooks : PsxModHooks{};
    psx_mod_points_rewatch();
}
void psx_set_overlay_hooks(const PsxOverlayHooks *hooks) { g_psx_hooks.overlays = hooks ? *hooks : PsxOverlayHooks{}; }
