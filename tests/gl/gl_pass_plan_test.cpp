// Planning plain render passes in the OpenGL renderer on llvmpipe: the phases it plans from the
// blender's schedule (hold mode on guest flips, 240 presents/s from 60 frames/s), the presenter's
// idle time and the pass cost model, as a table; the refusals, which still hand the frame's
// accumulators over; a capture of another size forgetting the cost; and the re-warm that lets
// one pass through after 30 plans a stale estimate kept at zero.
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "gl_hold.h"
#include "gl_pass.h"
#include "gl_present_internal.h"
#include "gpu_services.h"
#include "render_pass.h"

namespace {

constexpr int kW = 320, kH = 240;

// The renderer's clock: it moves only when the presenter waits, so a phase of presents waits one
// whole guest frame (at 12 MHz, 200000 ticks; a present 50000).
constexpr uint64_t kHz = 12000000;
uint64_t s_now = kHz;
uint64_t clock_now(void) { return s_now; }
uint64_t clock_hz(void) { return kHz; }
uint64_t clock_wait(uint64_t deadline, uint64_t, uint64_t max) {
    if (deadline <= s_now) return 0;
    const uint64_t wait = deadline - s_now < max ? deadline - s_now : max;
    s_now += wait;
    return wait;
}
GlRendererHooks clock_hooks(void) {
    GlRendererHooks h{};
    h.counter = clock_now;
    h.counter_frequency = clock_hz;
    h.wait_until = clock_wait;
    return h;
}
const GlRendererHooks kClock = clock_hooks();

class GlPassPlan : public GlTest {
protected:
    void SetUp() override { gl_renderer_set_hooks(&kClock); }
    void TearDown() override {
        gl_test_hold_blending(false);
        gl_renderer_pass_force_refuse(0);
        gl_renderer_set_hooks(nullptr);
        GlTest::TearDown();
    }
    bool open(void) {
        if (!start() || gl_present_offscreen_window(kW, kH) != 1) return false;
        gpu_write_gp1(0x05000000);
        gl_test_hold_blending(true);
        // Presents cost nothing on this clock: the blender's running average of a present's
        // cost (kept from whatever ran before) falls to nothing, and the planner starts afresh.
        for (int i = 0; i < 16; i++) present();
        gl_renderer_pass_plan(1, 0, nullptr, 0, nullptr);
        return true;
    }
    // A new guest frame of width w presented: one phase of presents.
    void present(int w = kW) {
        GL_BACKEND.fill_rect(0, 0, w, kH, (uint16_t)(++frame_colour & 0x7FFF));
        gl_renderer_present_vram(0, 0, w, kH, 0, 1);
    }
    // A fresh cost model whose three samples say a pass costs ms, at the blender's capture size;
    // a plan then takes the samples' time off the accumulators.
    void measured(double ms) {
        present(kW - 64);
        gl_renderer_pass_note_cost(1);   // recorded at another size: the next sample starts afresh
        present();
        EXPECT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 0, 1, 0), 0);   // no generation: the begin
        for (int i = 0; i < 3; i++) gl_renderer_pass_note_cost((uint64_t)(ms * 1e6));   // allocated nothing
        plan();
    }
    std::vector<uint32_t> plan(uint32_t period = 1, uint32_t offset = 0, uint32_t capacity = 16,
                               uint32_t *wanted = nullptr) {
        uint32_t out[16] = {}, w = 0;
        const uint32_t n = gl_renderer_pass_plan(period, offset, out, capacity, &w);
        if (wanted) *wanted = w;
        return std::vector<uint32_t>(out, out + n);
    }
    uint32_t frame_colour = 0;
};

TEST_F(GlPassPlan, PhasesFollowTheScheduleTheBudgetAndTheCost) {
    ASSERT_TRUE(open());
    // One frame's presents wait 16.67 ms: the budget is 80 % of it, 13.33 ms.
    struct Row {
        const char *name;
        double cost_ms;   // 0: no estimate yet
        uint32_t period, offset, capacity;
        std::vector<uint32_t> phases;
        uint32_t wanted;
    };
    const Row rows[] = {
        {"no estimate: one pass, the middle one", 0, 1, 0, 16, {32768}, 3},
        {"4 ms: all three", 4, 1, 0, 16, {16384, 32768, 49152}, 3},
        {"6 ms: two of three, spread", 6, 1, 0, 16, {16384, 49152}, 3},
        {"20 ms: none", 20, 1, 0, 16, {}, 3},
        {"two intervals a frame, one later: six of seven eighths", 2, 2, 1, 16,
         {8192, 16384, 24576, 40960, 49152, 57344}, 7},
        {"room for two", 1, 1, 0, 2, {16384, 49152}, 3},
    };
    for (const Row &row : rows) {
        if (row.cost_ms > 0) measured(row.cost_ms);
        else {
            present(kW - 64);
            gl_renderer_pass_note_cost(1);   // the estimate is forgotten at the next size change
            present();
            plan();
        }
        present();
        uint32_t wanted = 0;
        EXPECT_EQ(plan(row.period, row.offset, row.capacity, &wanted), row.phases) << row.name;
        EXPECT_EQ(wanted, row.wanted) << row.name;
        RenderPassPlanDiag d{};
        gl_renderer_pass_plan_diag(&d);
        EXPECT_NEAR(d.idle_ms, 1000.0 / 60, 1e-4) << row.name;
        EXPECT_NEAR(d.frame_ms, row.period * 1000.0 / 60, 1e-4) << row.name;
        EXPECT_NEAR(d.budget_ms, 0.8 * 1000.0 / 60, 1e-4) << row.name;
        EXPECT_NEAR(d.cost_ms, row.cost_ms, 1e-4) << row.name;
        EXPECT_EQ(d.planned, row.phases.size()) << row.name;
        EXPECT_EQ(d.zero_credit_refusals, 0u) << row.name;
    }
}

// A refused plan still takes the frame's accumulators: the next plan has no present to plan from.
TEST_F(GlPassPlan, RefusalsHandTheAccumulatorsOver) {
    ASSERT_TRUE(open());
    present();
    RenderPassPlanDiag before{};
    gl_renderer_pass_plan_diag(&before);
    uint32_t phases[16];
    EXPECT_EQ(gl_renderer_pass_plan(1, 0, nullptr, 16, nullptr), 0u) << "no array";
    EXPECT_EQ(plan(), std::vector<uint32_t>{}) << "the refusal took the present";
    present();
    EXPECT_EQ(gl_renderer_pass_plan(1, 0, phases, 0, nullptr), 0u) << "no room";
    present();
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(plan(), std::vector<uint32_t>{}) << "passes refused";
    gl_renderer_pass_force_refuse(0);
    EXPECT_EQ(plan(), std::vector<uint32_t>{}) << "the refusal took the present";
    RenderPassPlanDiag d{};
    gl_renderer_pass_plan_diag(&d);
    EXPECT_EQ(d.plans, before.plans) << "refusals before the phases are not counted as plans";
    present();
    EXPECT_FALSE(plan().empty());
    gl_renderer_pass_plan_diag(&d);
    EXPECT_EQ(d.plans, before.plans + 1);
}

// The cost was measured at the capture size: a capture of another size plans without it.
TEST_F(GlPassPlan, ACaptureOfAnotherSizePlansWithoutTheCost) {
    ASSERT_TRUE(open());
    measured(4);
    present();
    EXPECT_EQ(plan().size(), 3u);
    present(kW - 64);
    EXPECT_EQ(plan(), std::vector<uint32_t>{32768});
    RenderPassPlanDiag d{};
    gl_renderer_pass_plan_diag(&d);
    EXPECT_EQ(d.cost_ms, 0.0);
}

// An estimate too high for any pass is kept for 30 plans; then one pass measures the cost afresh.
TEST_F(GlPassPlan, AStaleEstimateIsRewarmedAfterThirtyPlans) {
    ASSERT_TRUE(open());
    GlPassDiag d0{};
    gl_renderer_pass_diag(&d0);
    measured(20);   // its plan is the first of the thirty
    for (int k = 2; k < 30; k++) {
        present();
        ASSERT_EQ(plan(), std::vector<uint32_t>{}) << k;
    }
    present();
    EXPECT_EQ(plan(), std::vector<uint32_t>{32768});
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.cost_rewarms, d0.cost_rewarms + 1);
    EXPECT_EQ(d.cost_us, 0u) << "the model warms up again";
}

}  // namespace
