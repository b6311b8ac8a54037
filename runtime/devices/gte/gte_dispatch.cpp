// The GTE command entry without timing: hooks around one command on the CPU context.
#include <cstdio>
#include <cstring>

#include "gte.h"
#include "gte_gpu_hooks.h"
#include "gte_hooks.h"
#include "psx_traps.h"

using PSXZorvek::GTE::GTEState;

namespace {
// Read only by the undefined-opcode report below, which prints whatever pc was last set here.
uint32_t s_command_pc = 0;
}  // namespace

void gte_set_command_pc(uint32_t pc) { s_command_pc = pc; }


void psx_hle_gte_execute(CPUState *cpu, uint32_t instruction) {
    const uint32_t opcode = instruction & 0x3F;
    const bool projects = opcode == GTE_OP_RTPS || opcode == GTE_OP_RTPT;
    const uint32_t ra = cpu->gpr[R_RA];
    gte_note_caller_return_address(ra);

    // Control words 0 to 7 are the rotation matrix and the translation vector; a hook's change to
    // a later word is not undone.
    uint32_t saved_ctrl[8];
    int restore_ctrl = 0;
    if (projects && g_gte_projection.command) {
        std::memcpy(saved_ctrl, cpu->gte_ctrl, sizeof saved_ctrl);
        // A nonzero return limits the hook's changes to this one command: it runs and packs with
        // them, then the saved words go back.
        restore_ctrl = g_gte_projection.command(cpu, instruction) != 0;
    }

    // These commands work on screen positions and depths, so the smaller unpack and pack are
    // enough for them.
    const bool screen = opcode == GTE_OP_NCLIP || opcode == GTE_OP_AVSZ3 || opcode == GTE_OP_AVSZ4;
    GTEState g;
    if (screen) gte_unpack_screen(cpu, &g);
    else gte_unpack(cpu, &g);   // after the hook, so the copy sees what it changed
    const bool sandbox = gte_replay_sandbox_active() != 0;
    if (projects && !sandbox && gte_gpu_hooks().note_project) gte_gpu_hooks().note_project(opcode == GTE_OP_RTPT ? 3 : 1);
    // Cleared ahead of the command, so a mark that the command itself sets outlives this call but
    // not the next one.
    gte_nclip_clear_zero_safe();

    if (!gte_run_command(&g, instruction)) {
        // trap_crash writes the crash report before the fatal stop.
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "gte: undefined command opcode 0x%02X at pc 0x%08X (instruction 0x%08X, ra 0x%08X)",
                      opcode, s_command_pc, instruction, ra);
        trap_crash(msg);
    }
    pgxp_gte_op_end(opcode);

    if (projects && !sandbox && gte_fg_source_enabled()) {
        const uint32_t site = ra & 0x1FFFFFFFu;
        // RTPT leaves vertex k's point in sxy[k]; RTPS projects vertex 0 and pushes its point into
        // the newest entry, sxy[2].
        if (opcode == GTE_OP_RTPT)
            for (int k = 0; k < 3; ++k) gte_fg_source_note(&g, k, g.sxy[k], site);
        else
            gte_fg_source_note(&g, 0, g.sxy[2], site);
    }

    if (screen) gte_pack_screen_results(&g, cpu);
    else gte_pack_results(&g, cpu);
    if (restore_ctrl) std::memcpy(cpu->gte_ctrl, saved_ctrl, sizeof saved_ctrl);
}
