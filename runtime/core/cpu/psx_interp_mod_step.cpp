// The interpreter's step while the mod runtime watches it: the plug-ins' instruction hooks see
// the word as memory holds it, then the immediate patch and, in the game's text, the register
// clamp change what executes.
#include "psx_dispatch.h"
#include "psx_interp_step.h"

namespace interp_step {

int mod_step(CPUState *cpu, uint32_t pc, uint32_t fetched, uint32_t *next) {
    psx_mod_instruction(cpu, pc, fetched);
    const PsxModHooks &m = g_psx_hooks.mods;
    uint32_t word = fetched;
    if (g_psx_mod_immediate_live && m.immediate_patch) word = m.immediate_patch(pc, word);
    uint32_t reg;
    int32_t max;
    if (g_psx_draw_distance_clamp_live && m.clamp && m.clamp(pc, word, &reg, &max) && psx_game_address_in_text(pc)) {
        uint32_t &r = cpu->gpr[reg & 31];
        if ((int32_t)r > max) r = (uint32_t)max;
        cpu->gpr[0] = 0;
    }
    return step_word<true>(cpu, pc, word, next, fetched);
}

}  // namespace interp_step
