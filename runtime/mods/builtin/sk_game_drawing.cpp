// The game's drawing as its plug-ins re-run it, and the calls they make.
#include "sk_game_drawing.h"

#include <cstdlib>

#include "cpu_state.h"
#include "psx_bios_dispatch.h"
#include "psx_cycle_freeze.h"
#include "psx_mod_plugin_api.h"

namespace {

constexpr SkRenderPassCalls kRendererCalls = {psx_mod_render_pass_plan, psx_mod_render_pass,
                                              psx_mod_render_local_view, psx_mod_render_local_view_status,
                                              psx_mod_run_guest_span, psx_mod_set_render_pass_flip};
SkRenderPassCalls s_calls = kRendererCalls;

constexpr uint32_t kOrderingTables[4] = {0x80119948u, 0x80119970u, 0x80119998u, 0x80119A10u};
constexpr uint32_t kTaskTable = 0x80119AD8u;
constexpr uint32_t kCurrentTask = 0x801093B0u;
constexpr uint32_t kBufferByte = 0x801093A8u;

}  // namespace

const SkRenderPassCalls &sk_render_pass_calls(void) { return s_calls; }
void sk_set_render_pass_calls(const SkRenderPassCalls *calls) { s_calls = calls ? *calls : kRendererCalls; }

const char *sk_env(const char *name) { return std::getenv(name); }

bool sk_render_pass_active(void) { return g_psx_render_pass_active != 0; }

bool sk_in_play(void) { return (psx_mod_read_byte(0x80119B61u) & 4) && psx_mod_read_word(0x80119B5Cu); }

RenderPassRequest sk_pass_request(uint32_t phase) {
    const unsigned shift = (psx_mod_read_word(0x8013855Cu) & 1) * 16;
    const uint16_t x = (uint16_t)(psx_mod_read_word(0x801384C0u) >> shift);
    const uint16_t y = (uint16_t)(psx_mod_read_word(0x801384C4u) >> shift);
    return RenderPassRequest{16, phase, x, y, 512, 240};
}

void sk_call_guest(CPUState *cpu, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2) {
    const CPUState saved = *cpu;
    cpu->gpr[R_A0] = a0;
    cpu->gpr[R_A1] = a1;
    cpu->gpr[R_A2] = a2;
    cpu->gpr[R_A3] = 0;
    cpu->pc = 0;
    psx_dispatch_call(cpu, function, cpu->gpr[R_RA]);
    *cpu = saved;
}

uint32_t sk_active_task(uint32_t index) {
    if (index >= kSkTaskCount) return 0;
    const uint32_t entry = kTaskTable + 12 * index;
    if (!(psx_mod_read_byte(entry + 5) & 4)) return 0;
    return psx_mod_read_word(entry);
}

void sk_run_task(CPUState *cpu, uint32_t index) {
    const uint32_t function = sk_active_task(index);
    if (!function) return;
    psx_mod_write_word(kCurrentTask, kTaskTable + 12 * index);
    sk_call_guest(cpu, function, 0, 0, 0);
}

void sk_draw_begin(CPUState *cpu) {
    const uint32_t b = psx_mod_read_byte(kBufferByte) & 1;
    sk_call_guest(cpu, 0x800A4D68u, psx_mod_read_word(0x801093A0u + 4 * b), 0, 0);
    for (uint32_t table : kOrderingTables) sk_call_guest(cpu, 0x800A4AF8u, 0, 0, table + 20 * b);
}

int sk_draw_submit(CPUState *cpu, const char *failure_counter) {
    const CPUState saved = *cpu;
    cpu->gpr[R_S1] = 0x80119970u;
    cpu->gpr[R_S2] = 0x80119998u;
    cpu->gpr[R_S3] = 0x80119948u;
    cpu->gpr[R_S4] = 0x80119A10u;
    cpu->gpr[R_GP] = 0x80108A74u;
    const int ok = s_calls.run_guest_span(cpu, 0x80014CECu, 0x80014F48u);
    *cpu = saved;
    if (!ok) {
        psx_mod_counter_add(failure_counter, 1);
        return 0;
    }
    sk_call_guest(cpu, 0x8009FED4u, 0, 0, 0);
    return 1;
}
