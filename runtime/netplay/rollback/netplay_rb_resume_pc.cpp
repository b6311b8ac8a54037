// Where a restored guest may continue: the resume-PC rule, this game's two block remaps, the
// choice among the machine's candidate PCs, the sticky block-edge PC and the run loop's null-PC
// recovery. Main thread.
#include "cpu_state.h"
#include "netplay_rb_internal.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_run_loop.h"

namespace {

const uint32_t kBiosWindow = 0xBFC00000u, kBiosMask = 0xFFF00000u;
const uint32_t kExceptionVector = 0x80000000u, kBiosBreakVector = 0xBFC00180u;

// Each pair of this game's RAM PCs stands for one resume point: the second of the pair.
struct Remap {
    uint32_t from, to;
};
const Remap kGameRemaps[] = {{0x8006CD54u, 0x8006CDA0u}, {0x8006CDA0u, 0x8006CDA0u},
                             {0x800768C8u, 0x80076880u}, {0x80076880u, 0x80076880u}};

bool base_ok(uint32_t p) {
    return psx_is_dispatchable(p) && (p & 3) == 0 && (p & ~0x80u) != kExceptionVector && p != kBiosBreakVector;
}

}  // namespace

bool rb_in_bios(uint32_t p) { return (p & kBiosMask) == kBiosWindow; }
bool rb_in_ram(uint32_t p) { return (p & 0x1FFFF000u) != 0 && (p & 0x1FFFFFFFu) < g_psx_ram_size; }
bool rb_resume_pc_ok(uint32_t p) { return base_ok(p) && (rb_in_bios(p) || rb_in_ram(p)); }
bool rb_resume_pc_ok_boot(uint32_t p) { return base_ok(p) && rb_in_bios(p); }

uint32_t rb_remap_pc(uint32_t p) {
    for (const Remap &r : kGameRemaps)
        if (p == r.from) return r.to;
    return p;
}

uint32_t rb_pick_snap_resume_pc(const CPUState *cpu, uint32_t hint) {
    const RbGlue &g = rb_glue();
    // The caller's hint first: where the guest continues from this very point. At the VBlank the
    // last interrupt check's PC can lie behind it, and a resume there repeats guest work.
    const uint32_t candidates[] = {hint, psx_last_irq_check_pc(), g.last_good_bb_pc, psx_compiled_irq_resume_pc(),
                                   cpu ? cpu->gpr[31] : 0, cpu ? cpu->pc : 0};
    const bool boot = !g.bound || !rb_session() || rb_sim_tick() == 0 ||
                      (g.pending_save_valid && g.pending_save_tick == 0);
    for (uint32_t p : candidates) {
        if (boot && rb_resume_pc_ok_boot(p)) return p;
        if (!boot && rb_resume_pc_ok(p)) return rb_remap_pc(p);
    }
    return 0;
}

extern "C" uint32_t psx_netplay_rb_tick_resume_pc(const CPUState *cpu) {
    const uint32_t pc = psx_irq_resume_pc();
    return psx_is_dispatchable(pc) || !cpu ? pc : cpu->pc;
}

void rb_note_good_bb_pc(uint32_t p) {
    if (rb_resume_pc_ok(p)) rb_glue().last_good_bb_pc = rb_remap_pc(p);
}

extern "C" int psx_netplay_rb_recover_null_pc(CPUState *cpu, uint32_t *out) {
    if (!psx_scheduler_top_level_resume_active() || !cpu || !out) return 0;
    RbGlue &g = rb_glue();
    const uint32_t candidates[] = {cpu->gpr[31], g.last_good_bb_pc, psx_last_irq_check_pc(),
                                   psx_compiled_irq_resume_pc()};
    for (uint32_t p : candidates) {
        if (!rb_resume_pc_ok(p)) continue;
        *out = p;
        rb_log("psxzorvek: rb recover null-pc → 0x%08x (ra=0x%08x sticky=0x%08x)", p, cpu->gpr[31], g.last_good_bb_pc);
        g.last_good_bb_pc = rb_remap_pc(p);
        return 1;
    }
    rb_log("psxzorvek: rb recover null-pc FAILED ra=0x%08x sticky=0x%08x", cpu->gpr[31], g.last_good_bb_pc);
    psx_scheduler_top_level_resume_clear();
    return 0;
}
