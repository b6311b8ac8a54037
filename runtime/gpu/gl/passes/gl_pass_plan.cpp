// Planning the frame's plain passes in the OpenGL renderer: the phases of the presents the
// blender will make during the next guest frame, as many as the presenter's idle time, the time
// passes took last frame and the cost model allow; and the presents that came due while passes
// ran.
#include <cstdlib>

#include "frame_interpolation.h"
#include "gl_hold.h"
#include "gl_internal.h"
#include "gl_pass.h"
#include "gl_rth_internal.h"
#include "psx_machine.h"
#include "render_pass_plan.h"

namespace {
// Decides how many extra pictures of the coming guest frame to render, and at which phases.
// gl_renderer_pass_note_cost feeds pass times into a cost model valid for one capture size and
// into a tick counter; gl_renderer_pass_plan takes that counter and the presenter's idle time,
// forms a budget and has the phases chosen. gl_renderer_pass_service_presents shows generation
// images for presents that fall due meanwhile. Times are kept in clock ticks and converted for the
// reports.
RenderPassCost s_cost{};
int s_cost_w = 0, s_cost_h = 0;   // the capture size the model measured
uint64_t s_pass_ticks = 0;        // counter ticks of passes since the last plan
uint64_t s_rewarms = 0;
RenderPassPlanDiag s_diag{};

double budget_share(void) {
    static const uint32_t share = render_pass_budget_share(std::getenv("PSX_RENDER_PASS_BUDGET"));
    return share / 100.0;
}

double to_ms(double ticks) { return ticks * 1000.0 / (double)gl_clock_frequency(); }
}  // namespace

uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity,
                               uint32_t *wanted_out) {
    rth_borrow("pass_plan");
    uint32_t wanted = 0;
    if (wanted_out) *wanted_out = 0;
    const GlBlendAccum acc = interp_blend_take_accum();
    const double pass_last = (double)s_pass_ticks;
    // Cleared before the refusals below, so a refused plan also starts a new count.
    s_pass_ticks = 0;
    const GlBlendFacts b = interp_blend_facts();
    const FrameInterpolationSchedule sch = *b.schedule;
    if (gl_renderer_pass_unavailable() || acc.presents == 0 || !phases || !capacity || !(sch.present_interval > 0) ||
        !(sch.chain_end > 0))
        return 0;
    const GlInterpHistory h = interp_history();
    const uint64_t bytes = (uint64_t)(h.w > 0 ? h.w : 0) * (uint64_t)(h.h > 0 ? h.h : 0) * 12u;
    uint32_t max_images = 16;
    if (bytes) {
        // Caps the images by memory, leaving one place for image 0: 1280 x 960 gives n = 18, cut
        // to 17, so 16 phases; 2560 x 1920 gives n = 4, so 3.
        const uint64_t n = (1ull << 28) / bytes;
        if (n <= 1) return 0;
        max_images = (uint32_t)(n < 17 ? n : 17) - 1;
    }
    const double F = (double)gl_clock_frequency();
    const double source_period = F / b.source_hz;
    RenderPassPlan plan{};
    plan.first = sch.next_due;
    plan.step = sch.present_interval;
    // At 30 Hz, offset 1 and period 2 give a window that starts 33.3 ms after the chain's end and
    // lasts 66.7 ms.
    plan.window_start = sch.chain_end + offset * source_period;
    plan.window_length = period * source_period;
    const bool measured_here = h.w == s_cost_w && h.h == s_cost_h;
    plan.cost = measured_here ? render_pass_cost_estimate(&s_cost) : 0;
    // Two average presents are held back: 9 ms idle, 3 ms presenting and an average of 1 ms leave
    // 10 ms.
    double idle = (double)acc.idle + (double)acc.present - 2 * acc.present_avg;
    if (idle < 0) idle = 0;
    plan.budget = render_pass_budget(idle, pass_last, plan.window_length, budget_share());
    plan.max_count = max_images < capacity ? max_images : capacity;
    uint32_t planned = render_pass_plan_phases(&plan, phases, &wanted);
    // When the cost model asks for it, the phases are planned again as if the cost were unknown,
    // and this second plan replaces the first.
    if (wanted > 0 && measured_here && render_pass_cost_note_plan(&s_cost)) {
        s_rewarms++;
        plan.cost = 0;
        planned = render_pass_plan_phases(&plan, phases, &wanted);
    }
    if (wanted_out) *wanted_out = wanted;
    s_diag.plans++;
    s_diag.frame = psx_frame_count();
    s_diag.idle_ms = to_ms((double)acc.idle);
    s_diag.present_ms = to_ms((double)acc.present);
    s_diag.prior_pass_ms = to_ms(pass_last);
    s_diag.present_reserve_ms = to_ms(2 * acc.present_avg);
    s_diag.spare_ms = to_ms(idle);
    s_diag.frame_ms = to_ms(plan.window_length);
    s_diag.cost_ms = to_ms(plan.cost);
    s_diag.budget_ms = to_ms(plan.budget);
    s_diag.wanted = wanted;
    s_diag.planned = planned;
    if (!planned && wanted && plan.budget <= 0) s_diag.zero_credit_refusals++;
    return planned;
}

// The debug server's admission record of render-pass planning.
void gl_renderer_pass_plan_diag(RenderPassPlanDiag *out) {
    if (out) *out = s_diag;
}

// Call it before the next pass begins, because the allocation flag is relative to the latest
// begin. A new capture size discards the model, as times of another size don't apply. With a 10
// MHz clock, 2000000 ns become 20000 ticks.
void gl_renderer_pass_note_cost(uint64_t ticks_ns) {
    const GlInterpHistory h = interp_history();
    if (h.w != s_cost_w || h.h != s_cost_h) {
        s_cost = RenderPassCost{};
        s_cost_w = h.w;
        s_cost_h = h.h;
    }
    const double ticks = (double)ticks_ns * (double)gl_clock_frequency() / 1e9;
    render_pass_cost_add(&s_cost, ticks, pass_allocated_since_begin());
    s_pass_ticks += (uint64_t)ticks;
    gl_ledger_add_pass((uint64_t)ticks);
}

uint64_t pass_cost_estimate_us(void) {
    return (uint64_t)(render_pass_cost_estimate(&s_cost) * 1e6 / (double)gl_clock_frequency());
}
uint64_t pass_cost_rewarms(void) { return s_rewarms; }

void gl_renderer_pass_service_presents(void) {
    if (gl_renderer_pass_unavailable() || g_glr.pass_active) return;
    const GlBlendFacts b = interp_blend_facts();
    FrameInterpolationSchedule *sch = b.schedule;
    const double horizon = sch->phase_end + (double)gl_clock_frequency() / b.source_hz;
    uint64_t due = 0;
    while (frame_interpolation_schedule_due(sch, gl_clock_now(), horizon, &due)) {
        // A present no generation can fill is left unconsumed in the schedule and ends the loop.
        if (!pass_gen_present((double)due)) break;
        frame_interpolation_schedule_consume(sch);
        pass_gen_note_early();
    }
}
