// Planning plain render passes and the pass cost model. Phases are Q16 fractions of the guest
// frame: t in (0, 1) is written clamp(floor(65536 t + 0.5), 1, 65535). Times are in
// performance-counter ticks.
#pragma once
#include <cstdint>
#include <cstdlib>

struct RenderPassPlan {
    double first;           // the next interpolated present
    double step;            // the present interval
    double window_start;    // the frame window: last phase end + offset x source period
    double window_length;   // period x source period
    double cost;            // one pass; 0 while there is no estimate
    double budget;          // ticks for passes this frame; negative: no limit
    uint32_t max_count;     // most passes the caller can take
};

struct RenderPassCost {
    double estimate;
    double samples[3];
    uint32_t sample_count;         // 0..3; the estimate is valid at 3
    uint32_t alloc_skips;          // consecutive samples skipped because the pass allocated
    uint32_t plans_since_sample;
    uint32_t rewarm_period;        // plans without a sample before warming up again; 0: 30
    double previous_estimate;      // before the last re-warm; 0 when none
};

uint32_t render_pass_phase_q16(double t);
// The phases planned into phases (at most 16), the count wanted into wanted_out.
uint32_t render_pass_plan_phases(const RenderPassPlan *plan, uint32_t *phases, uint32_t *wanted_out);
// Ticks available for passes: min(frame, (prior passes + idle) x share), 0 without a frame.
double render_pass_budget(double idle, double prior_pass, double frame, double share);
// The present-cost average: 0.75 x previous + 0.25 x sample (the sample alone at first).
double render_pass_ema(double previous, double sample);
void render_pass_cost_add(RenderPassCost *cost, double ticks, int allocated);
double render_pass_cost_estimate(const RenderPassCost *cost);
// One plan made: 1 when the model must warm up again (it forgot its estimate).
int render_pass_cost_note_plan(RenderPassCost *cost);
// The budget share in percent a PSX_RENDER_PASS_BUDGET value gives: 5..100, else 80.
uint32_t render_pass_budget_share(const char *value);
