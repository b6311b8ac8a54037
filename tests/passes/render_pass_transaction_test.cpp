// Render-pass transactions on a booted machine: what a pass leaves behind (nothing), how a span
// that faults is stopped and rolled back, the fault accounting and the status gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "gpu.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_dirty_dispatch.h"
#include "psx_hle_threads.h"
#include "psx_hot_flags.h"
#include "psx_loadstore.h"
#include "psx_store_slow.h"
#include "psx_test_machine.h"
#include "render_pass.h"

namespace {
// A renderer side whose answers the test sets; it counts the VRAM writes a pass "refused".
struct FakeRenderer {
    // The first hook returns unavailable as a status code: 0 raises no objection, and a non-zero
    // value comes out of transaction_status once the checks ahead of it pass. begins and ends
    // count hook calls, so a test can show that a refused request never reached the renderer.
    int unavailable = 0, begin_ok = 1, leaks_per_pass = 0, begins = 0, ends = 0;
    // A running total over all passes: leaky adds to it and only the fresh FakeRenderer in SetUp
    // takes it back to 0.
    uint64_t leaks = 0;
    uint32_t last_alpha = 0;
};
// The hooks below capture nothing, so this file-level object is their only way to reach the
// answers a test sets.
FakeRenderer s_fake;
const RenderPassRenderer kFake = {
    [](int) { return s_fake.unavailable; },
    [](int, int, int, int, int, uint32_t, int) {
        // Counted before the answer is given, so a begin that is refused through begin_ok still
        // shows.
        s_fake.begins++;
        return s_fake.begin_ok;
    },
    [](uint32_t alpha, int) {
        s_fake.ends++;
        s_fake.last_alpha = alpha;
    },
    [](int, int, int, int) { return 1; },
    [](int) { return 1; },
    [](RenderPassBeginDiag *out) { *out = RenderPassBeginDiag{}; },
    [] { return s_fake.leaks; },
    [] { return 1; },
    [](uint64_t) {},
    [] {},
    [](uint32_t, uint32_t, uint32_t *, uint32_t, uint32_t *) { return 0u; },
    [](int flag) { return flag; },
};

struct Facts {
    int rewind = 0, fast_forward = 0;
};
Facts s_facts;
// Only rewind and fast forward are answered; the other entries stay null, and the gate has to cope
// with that.
const RenderPassSessionFacts kFacts = {nullptr, nullptr, [] { return s_facts.rewind; }, [] { return s_facts.fast_forward; },
                                       nullptr};

// Set on the line after the device read. If it is still 0 after the run, the read never returned
// to the callback.
int s_after_read = 0;

// Dirties one RAM word and one register, so the rollback has to restore both kinds of state. The
// return value follows user: null gives 0, which discards the picture without being a fault.
int write_ram(CPUState *cpu, void *user, uint32_t) {
    cpu->write_word(0x80010000, 0xDEADBEEF);
    cpu->gpr[4] = 0x1234;
    return user != nullptr;
}
// Draws where the renderer side refuses: it counts leaks_per_pass refused writes.
int leaky(CPUState *, void *, uint32_t) {
    s_fake.leaks += (uint64_t)s_fake.leaks_per_pass;
    return 1;
}
int read_cd_status(CPUState *cpu, void *, uint32_t) {
    // During a pass this call does not return: the abort jumps out of the callback, past the two
    // lines below.
    cpu->read_byte(0x1F801800);
    s_after_read = 1;
    return 1;
}
int read_gpustat(CPUState *cpu, void *, uint32_t) {
    cpu->read_word(0x1F801814);
    return 1;
}
int endless(CPUState *, void *, uint32_t) {
    // The volatile flag keeps the compiler from treating the loop as endless and dropping the
    // return. Each turn charges 1000 guest cycles, which is what lets the watchdog act: a budget
    // of 8,000,000 is used up after about 8000 turns.
    for (volatile int forever = 1; forever;) psx_charge_cycles(1000);
    return 1;
}
// One store for each filtered class, so each drop counter should end at 1. A dropped store does
// not stop the span, and the callback still returns 1.
int spu_stores(CPUState *cpu, void *, uint32_t) {
    cpu->write_half(0x1F801C00, 0x3FFF);       // voice 0 volume
    cpu->write_word(0x1F8010C8, 0x01000201);   // SPU DMA start
    return 1;
}
// Raises two nesting counters and never lowers them, as happens when an abort jumps over the host
// frames that would have done so. The amounts differ, 1 and 2, so the log shows which counter got
// which repair.
int nested_then_read(CPUState *cpu, void *, uint32_t) {
    psx_set_host_store_depth(g_host_store_depth + 1);
    g_call_unit_depth += 2;
    return read_cd_status(cpu, nullptr, 0);
}
uint16_t s_drawn = 0;
int fill_vram(CPUState *cpu, void *, uint32_t) {
    cpu->write_word(0x1F801810, 0x020000FF);   // fill rectangle, red
    cpu->write_word(0x1F801810, 0x00000000);
    cpu->write_word(0x1F801810, 0x00100010);
    // Sampled inside the pass, because the rollback has already put the old pixel back by the time
    // the test can look.
    s_drawn = gpu_get_vram()[0];
    return 1;
}

// Code above the overlay floor runs interpreted: the span sets t0 = imm and branches to its end,
// one decoded run whose words all ran.
constexpr uint32_t kSpan = 0x80100000, kSpanEnd = kSpan + 12;
// The two words differ only in the immediate, so the value left in t0 tells which version of the
// code ran.
constexpr uint32_t kSetT0To1 = 0x24080001, kSetT0To2 = 0x24080002;   // addiu $8, $0, imm
// Registers are rolled back with the rest of the machine, so the value seen in the pass is kept
// out here.
uint32_t s_t0_in_pass = 0;
int rewrite_and_run(CPUState *cpu, void *, uint32_t) {
    cpu->write_word(kSpan, kSetT0To2);
    psx_mod_run_guest_span(cpu, kSpan, kSpanEnd);
    s_t0_in_pass = cpu->gpr[8];
    return 1;
}

// Boots a machine for each test and clears the pass state around it. That state, the renderer
// hooks and the session facts are global, so anything left set would carry over into the next
// test.
class RenderPassTransaction : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        render_pass_reset_state();
        render_pass_set_renderer(nullptr);
        render_pass_set_session_facts(nullptr);
        s_fake = FakeRenderer{};
        s_facts = Facts{};
        s_after_read = 0;
    }
    void TearDown() override {
        render_pass_set_renderer(nullptr);
        render_pass_set_session_facts(nullptr);
        render_pass_reset_state();
        // Netplay is a global flag too, and the gate answers differently while it is on.
        psx_set_netplay_active(0);
    }
    // The defaults describe a request that should succeed: a non-null user so that write_ram keeps
    // its picture, mode -1 for a plain pass and alpha 0x8000, half of 65536. Mode -2 asks for a
    // local view instead.
    int run(RenderPassCallback cb, void *user = &s_fake, int mode = -1, uint32_t alpha = 0x8000) {
        const RenderPassRequest r{16, alpha, 0, 0, 320, 240};
        return render_transaction(&cpu, &r, cb, user, mode);
    }
    // Returns a copy taken at the moment of the call, so a test must call it again after further
    // passes.
    static RenderPassStats stats() {
        RenderPassStats st;
        render_pass_get_stats(&st);
        return st;
    }
};

TEST_F(RenderPassTransaction, PassesLeaveTheMachineAsTheyFoundIt) {
    const uint64_t before = state_hash(&cpu);
    const uint64_t cycles = psx_cycle_count;
    const uint16_t pixel = gpu_get_vram()[0];
    EXPECT_EQ(run(write_ram), 1);
    EXPECT_EQ(state_hash(&cpu), before);
    EXPECT_EQ(run(write_ram, nullptr), 0);   // the callback discards its picture
    EXPECT_EQ(state_hash(&cpu), before);
    EXPECT_EQ(run(fill_vram), 1);
    EXPECT_NE(s_drawn, pixel);                // the pass did draw ...
    EXPECT_EQ(gpu_get_vram()[0], pixel);      // ... and the VRAM came back
    EXPECT_EQ(state_hash(&cpu), before);
    // Guest time must stand still over a pass, or the game would see the extra drawing as lost
    // time.
    EXPECT_EQ(psx_cycle_count, cycles);
    EXPECT_EQ(g_psx_render_pass_active, 0u);
    // A flag left set here would make the status gate answer busy to the next request.
    EXPECT_EQ(g_psx_guest_time_frozen, 0u);
    const RenderPassStats st = stats();
    // Three passes ran, but only write_ram with a user and fill_vram kept their pictures. The
    // null-user run is counted under discarded alone.
    EXPECT_EQ(st.passes, 2u);
    EXPECT_EQ(st.discarded, 1u);
    EXPECT_EQ(st.aborted, 0u);   // a discarded picture is not a fault
}

// Each way a span writes RAM or VRAM, after the machine itself wrote the same page and row
// since the last pass: the rollback puts back exactly what the machine held at the start.
struct Writer {
    const char *what;
    void (*draw)(CPUState *cpu);
};
void gp0(CPUState *cpu, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) cpu->write_word(0x1F801810, w);
}
const Writer kWriters[] = {
    {"word store", [](CPUState *c) { c->write_word(0x80010000, 0xDEADBEEF); }},
    {"byte stores at the end of RAM", [](CPUState *c) {
         // Four stores, 0x801FFFFC to 0x801FFFFF, fill the last word of the 2 MB RAM, where an
         // error of one at the upper bound would show.
         for (uint32_t a = 0x801FFFFC; a < 0x80200000; a++) c->write_byte(a, 0x5A);
     }},
    {"ordering-table clear", [](CPUState *c) {
         c->write_word(0x1F8010F0, 0x0F000000);   // DMA control: channel 6 on
         c->write_word(0x1F8010E0, 0x00010400);   // from 0x10400 down
         // The clear walks downwards: 256 words of 4 bytes starting at 0x10400 end at 0x10004,
         // just above the word at 0x80010000 that the test changes every round.
         c->write_word(0x1F8010E4, 0x00000100);   // 256 entries
         c->write_word(0x1F8010E8, 0x11000002);   // start
     }},
    {"fill", [](CPUState *c) { gp0(c, {0x020000FF, 0x00000000, 0x00100010}); }},
    {"copy", [](CPUState *c) { gp0(c, {0x80000000, 0x01000000, 0x00000010, 0x00080008}); }},
    {"upload", [](CPUState *c) { gp0(c, {0xA0000000, 0x00000004, 0x00010002, 0x7C1F03E0}); }},
    {"triangle", [](CPUState *c) {
         // The first three words open the drawing area to all of VRAM and zero the drawing offset,
         // so the triangle is not clipped away. They also change GPU settings, which the rollback
         // must restore along with the pixels. The corners are (0,0), (64,32) and (16,64).
         gp0(c, {0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000, 0x2000FF00, 0x00000000, 0x00200040,
                 0x00400010});
     }},
};

TEST_F(RenderPassTransaction, EveryWriterIsRolledBackAfterTheMachineMoved) {
    // Without this first pass, the rounds below would not test copies that the machine's own later
    // writes have made stale.
    ASSERT_EQ(run(write_ram), 1);   // the pass side's copies exist
    uint32_t round = 0;
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.what);
        // The machine moves on: the same page, the last RAM word and the same VRAM rows change.
        round++;
        // The round number makes each value new, so a rollback to a copy from an earlier round
        // cannot match by chance.
        cpu.write_word(0x80010000, round);
        cpu.write_word(0x801FFFFC, round);
        // Round 1 fills 64 by 64 pixels with colour 0x102030 and round 7 with 0x70E150. The
        // product stays clear of the command byte up to round 15; a table with more writers needs
        // another formula.
        gp0(&cpu, {0x02000000 | round * 0x00102030u, 0x00000000, 0x00400040});
        const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        const uint64_t before = state_hash(&cpu);
        // The callback captures nothing, so the writer of this round reaches it through a static
        // variable.
        static void (*s_draw)(CPUState *);
        s_draw = w.draw;
        ASSERT_EQ(run([](CPUState *c, void *, uint32_t) {
                      s_draw(c);
                      return 1;
                  }),
                  1);
        EXPECT_EQ(state_hash(&cpu), before);
        // Compares every pixel directly, so the VRAM check does not rest on what state_hash
        // covers.
        EXPECT_TRUE(std::equal(vram.begin(), vram.end(), gpu_get_vram()));
    }
    EXPECT_EQ(stats().aborted, 0u);
}

// The interpreter decodes a code page once; a pass that rewrites it must see its own code, and
// the code the rollback brings back must run after it.
TEST_F(RenderPassTransaction, CodeThePassWritesRunsInItAndIsForgottenAfter) {
    cpu.write_word(kSpan, kSetT0To1);
    // The offset counts words from the delay slot: kSpan + 8 plus 1 * 4 is kSpan + 12, which is
    // kSpanEnd. The zero word after it is a nop in the delay slot.
    cpu.write_word(kSpan + 4, 0x10000001);   // b kSpanEnd
    cpu.write_word(kSpan + 8, 0);
    // This run makes the interpreter decode the page with the old code. Without it there would be
    // no earlier decoding for the pass to invalidate.
    ASSERT_EQ(dirty_ram_run_span(&cpu, kSpan, kSpanEnd, 100), 1);
    ASSERT_EQ(cpu.gpr[8], 1u);
    // Cleared so that a 1 seen at the end can only come from the last run.
    cpu.gpr[8] = 0;
    s_t0_in_pass = 0;
    EXPECT_EQ(run(rewrite_and_run), 1);
    EXPECT_EQ(s_t0_in_pass, 2u);
    EXPECT_EQ(cpu.gpr[8], 0u);
    // RAM holds the first instruction again. A decoding kept from the pass would leave 2 in t0
    // here.
    ASSERT_EQ(dirty_ram_run_span(&cpu, kSpan, kSpanEnd, 100), 1);
    EXPECT_EQ(cpu.gpr[8], 1u);
}

TEST_F(RenderPassTransaction, DeviceReadsAbortTheSpanAndGpustatReads) {
    const uint64_t before = state_hash(&cpu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(read_cd_status), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_after_read, 0);   // the span stopped at the read
    EXPECT_EQ(state_hash(&cpu), before);
    RenderPassStats st = stats();
    EXPECT_EQ(st.device_reads, 1u);
    EXPECT_EQ(st.last_device_read, 0x1F801800u);
    EXPECT_EQ(st.last_device_read_width, 1u);
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_NE(log.find("render pass rolled back (read from an uncheckpointed device)"), std::string::npos) << log;
    EXPECT_EQ(run(read_gpustat), 1);
    // The aborted run is not counted in passes; only the GPUSTAT one is.
    EXPECT_EQ(stats().passes, 1u);
}

TEST_F(RenderPassTransaction, EndlessSpanStopsAtTheWatchdog) {
    const uint64_t before = state_hash(&cpu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(endless), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    const RenderPassStats st = stats();
    EXPECT_EQ(st.watchdog, 1u);
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_GE(st.guest_cycles_last, 8000000u);
    // The stop need not fall exactly on the budget: an overshoot of less than 65536 cycles is
    // accepted.
    EXPECT_LT(st.guest_cycles_last, 8000000u + 65536u);
    EXPECT_EQ(state_hash(&cpu), before);
    EXPECT_NE(log.find("render pass watchdog pc="), std::string::npos) << log;
    EXPECT_NE(log.find("render pass rolled back (guest-cycle watchdog)"), std::string::npos) << log;
}

TEST_F(RenderPassTransaction, SpuStoresAreDroppedAndTheSpanGoesOn) {
    EXPECT_EQ(run(spu_stores), 1);
    const RenderPassStats st = stats();
    EXPECT_EQ(st.dropped[RENDER_PASS_STORE_SPU], 1u);
    EXPECT_EQ(st.dropped[RENDER_PASS_STORE_DMA], 1u);
    EXPECT_EQ(st.aborted, 0u);
}

TEST_F(RenderPassTransaction, AbortInNestedHostFramesListsItsRepairs) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(nested_then_read), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_host_store_depth, 0);
    EXPECT_EQ(g_call_unit_depth, 0);
    const RenderPassStats st = stats();
    // Counts the abort once, although two counters had to be put back.
    EXPECT_EQ(st.nesting_repairs, 1u);
    EXPECT_STREQ(st.last_abort_detail, "call unit +2, host store depth +1");
    EXPECT_NE(log.find("(read from an uncheckpointed device; restored skipped exits: call unit +2, host store depth +1)"),
              std::string::npos)
        << log;
}

TEST_F(RenderPassTransaction, EighthFaultedPassDisablesPassesOnePassOfEightLeaksDoesNot) {
    render_pass_set_renderer(&kFake);
    s_fake.leaks_per_pass = 8;   // one pass, eight refused VRAM writes
    EXPECT_EQ(run(leaky), 0);
    RenderPassStats st = stats();
    // Refused writes are counted one by one, but the pass that made them is a single fault.
    // Otherwise this pass alone would reach the limit of eight.
    EXPECT_EQ(st.vram_leaks, 8u);
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_EQ(st.disabled, 0);
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_PLAIN), 0);
    s_fake.leaks_per_pass = 0;
    testing::internal::CaptureStderr();
    // With the leaking pass these make seven faults, one short of the limit, so the gate must
    // still answer 0.
    for (int i = 0; i < 6; i++) EXPECT_EQ(run(read_cd_status), 0);
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_PLAIN), 0);
    EXPECT_EQ(run(read_cd_status), 0);   // the eighth fault
    // The gate turns this request away before the callback runs, so it adds to status_refused and
    // leaves aborted at 8.
    EXPECT_EQ(run(write_ram), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    st = stats();
    EXPECT_EQ(st.disabled, 1);
    EXPECT_EQ(st.aborted, 8u);
    EXPECT_EQ(st.status_refused, 1u);
    EXPECT_EQ(st.last_failure.status, 3u);
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_PLAIN), RENDER_PASS_DISABLED);
    const std::string line = "render passes disabled for this session after 8 faults";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // Searches again from just past the first hit: the message may appear only once, even though
    // another request followed.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
    render_pass_reset_state();
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_PLAIN), 0);
}

// Sets every obstacle at once and then removes them one at a time, so each answer shows which
// check comes first: disabled, netplay, rewind, fast forward, renderer, then frozen guest time.
TEST_F(RenderPassTransaction, StatusGateAnswersInItsOrder) {
    render_pass_set_renderer(&kFake);
    render_pass_set_session_facts(&kFacts);
    s_fake.leaks_per_pass = 1;
    testing::internal::CaptureStderr();
    // The eight faults have to come before the other obstacles are set, since a request refused by
    // the gate never runs and adds no fault.
    for (int i = 0; i < 8; i++) run(leaky);
    testing::internal::GetCapturedStderr();
    s_fake.leaks_per_pass = 0;
    psx_set_netplay_active(1);
    s_facts = {1, 1};
    s_fake.unavailable = RENDER_PASS_RENDERER_REFUSED;
    psx_set_guest_time_frozen(1);
    EXPECT_EQ(transaction_status(0), RENDER_PASS_DISABLED);
    // Clears the disabled state but leaves the renderer and session hooks installed; the answers
    // below still come from them.
    render_pass_reset_state();
    EXPECT_EQ(transaction_status(0), RENDER_PASS_NOT_NOW);   // netplay without the allowed flag
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_PAIR), RENDER_PASS_NOT_NOW);
    render_pass_set_netplay_allowed(1);
    EXPECT_EQ(transaction_status(0), RENDER_PASS_NOT_NOW);   // rewind open
    s_facts.rewind = 0;
    EXPECT_EQ(transaction_status(0), RENDER_PASS_FAST_FORWARD);
    s_facts.fast_forward = 0;
    EXPECT_EQ(transaction_status(0), RENDER_PASS_RENDERER_REFUSED);
    s_fake.unavailable = 0;
    EXPECT_EQ(transaction_status(0), RENDER_PASS_BUSY);
    psx_set_guest_time_frozen(0);
    EXPECT_EQ(transaction_status(0), RENDER_PASS_READY);
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_LOCAL), RENDER_PASS_READY);
    psx_set_netplay_active(0);
    // A local view has the opposite need to a plain pass: it is ready during netplay and refused
    // outside it.
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_LOCAL), RENDER_PASS_NOT_NOW);
}

TEST_F(RenderPassTransaction, BadArgumentsAreRefusedBeforeAnythingRuns) {
    render_pass_set_renderer(&kFake);
    // Together with the next line this marks the limits of alpha: 0 and 65536 are both refused, so
    // a plain pass lies strictly inside the frame.
    EXPECT_EQ(run(write_ram, &s_fake, -1, 0), 0);
    EXPECT_EQ(run(write_ram, &s_fake, -1, 65536), 0);
    EXPECT_EQ(run(nullptr), 0);
    RenderPassStats st = stats();
    EXPECT_EQ(st.argument_refused, 3u);
    EXPECT_STREQ(st.last_failure.reason, "arguments");
    // The renderer hook was never called, so bad arguments are caught before any pass work begins.
    EXPECT_EQ(s_fake.begins, 0);
    EXPECT_EQ(run(write_ram, &s_fake, -2, 0), 0);   // a local view ignores alpha; netplay is off
    st = stats();
    EXPECT_EQ(st.argument_refused, 3u);
    EXPECT_EQ(st.status_refused, 1u);
    EXPECT_EQ(st.last_failure.status, (uint32_t)RENDER_PASS_NOT_NOW);
    EXPECT_EQ(run(write_ram, &s_fake, -1, 0x4000), 1);
    EXPECT_EQ(s_fake.last_alpha, 0x4000u);
}

// A request from a BIOS thread running on a host fiber of its own answers busy: the abort jump
// must never cross execution contexts.
void *s_main_fiber = nullptr;
int s_fiber_status = -1;
// Leaves by switching back to the main fiber, not by returning, so the test goes on after its own
// switch and can then destroy this fiber.
void fiber_body(void *) {
    s_fiber_status = transaction_status(RENDER_PASS_KIND_PLAIN);
    psx_fiber_switch(s_main_fiber);
}

TEST_F(RenderPassTransaction, RequestFromAnotherFiberIsBusy) {
    // The test's thread must itself be a fiber before it can switch to another one and be switched
    // back to.
    s_main_fiber = psx_fiber_convert_thread();
    ASSERT_NE(s_main_fiber, nullptr);
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_PLAIN), RENDER_PASS_READY);
    void *f = psx_fiber_create(256 * 1024, fiber_body, nullptr);
    ASSERT_NE(f, nullptr);
    psx_fiber_switch(f);
    psx_fiber_destroy(f);
    EXPECT_EQ(s_fiber_status, RENDER_PASS_BUSY);
}
}  // namespace

namespace {
// What a plug-in's callback may do inside a pass: set the render pose (checked) and the view.
struct PoseResults {
    int ok4096, refused4097, ok_double, refused_double, offset, scope;
};
// Host memory outside the machine, so the results are still there after the rollback.
PoseResults s_pose;
int set_poses(CPUState *, void *, uint32_t) {
    VAVUveRenderView v{};
    v.size = sizeof v;
    // In this fixed-point form 4096 stands for 1.0, so the diagonal makes an identity matrix. An
    // entry of 4096 passes and 4097 is refused.
    v.rotation[0] = v.rotation[4] = v.rotation[8] = 4096;
    s_pose.ok4096 = psx_mod_render_view(&v);
    v.rotation[1] = 4097;
    s_pose.refused4097 = !psx_mod_render_view(&v);
    // Put back in range so that the calls below are judged on the double matrix alone. Its limit
    // is a little looser, between 1.001 and 1.002.
    v.rotation[1] = 0;
    v.form = 1;
    v.rotation_d[0] = 1.001;
    s_pose.ok_double = psx_mod_render_view(&v);
    v.rotation_d[0] = 1.002;
    s_pose.refused_double = !psx_mod_render_view(&v);
    s_pose.offset = psx_mod_render_view_offset(10, -20, 30);
    s_pose.scope = psx_mod_local_view_scope();
    return 1;
}

TEST_F(RenderPassTransaction, PluginFunctionsCheckTheirArguments) {
    VAVUveRenderView v{};
    v.size = sizeof v;
    EXPECT_EQ(psx_mod_render_view(&v), 0);   // no pass running
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    EXPECT_EQ(psx_mod_run_guest_span(&cpu, 0x80010000, 0x80010010), 0);
    const RenderPassRequest r{16, 0x8000, 0, 0, 320, 240};
    s_pose = {};
    EXPECT_EQ(psx_mod_render_pass(&cpu, &r, set_poses, nullptr), 1);
    EXPECT_EQ(s_pose.ok4096, 1);
    EXPECT_EQ(s_pose.refused4097, 1);
    EXPECT_EQ(s_pose.ok_double, 1);
    EXPECT_EQ(s_pose.refused_double, 1);
    EXPECT_EQ(s_pose.offset, 1);
    EXPECT_EQ(s_pose.scope, 0);
    EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
    EXPECT_EQ(psx_mod_set_render_pass_flip(1), 1);
    uint32_t phases[16];
    EXPECT_EQ(psx_mod_render_pass_plan(0, 1, phases, 16), 0u);   // period outside 1..8
    EXPECT_EQ(psx_mod_render_pass_plan(2, 9, phases, 16), 0u);   // offset above 8
    EXPECT_EQ(psx_mod_render_pass_plan(2, 1, nullptr, 16), 0u);
    // One phase is planned, at 32768 of 65536, the middle of the frame.
    EXPECT_EQ(psx_mod_render_pass_plan(2, 1, phases, 16), 1u);   // the software side: mid-frame
    EXPECT_EQ(phases[0], 32768u);
    // A local view outside netplay: a valid request meets the status gate, a bad one is refused
    // as arguments.
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &r, set_poses, nullptr), 0);
    RenderPassStats st = stats();
    // The attempt is counted even though the gate then refused it.
    EXPECT_EQ(st.local_attempts, 1u);
    EXPECT_EQ(st.argument_refused, 0u);
    EXPECT_EQ(st.last_failure.status, (uint32_t)RENDER_PASS_NOT_NOW);
    // Starts at 900 and is 200 wide, so it ends at 1100, beyond the 1024 pixels of a VRAM row. The
    // zero alpha is not the cause, as a local view ignores it.
    const RenderPassRequest wide{16, 0, 900, 0, 200, 240};
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &wide, set_poses, nullptr), 0);
    st = stats();
    EXPECT_EQ(st.argument_refused, 1u);
    EXPECT_STREQ(st.last_failure.reason, "arguments");
    EXPECT_EQ(psx_mod_render_local_view_status(), RENDER_PASS_NOT_NOW);
    // The session reset brings everything back.
    psx_mod_set_render_pass_netplay(1);
    render_pass_reset_session();
    st = stats();
    EXPECT_EQ(st.local_attempts, 0u);
    EXPECT_EQ(st.plans, 0u);
    // The permission granted just before the reset is gone as well, so netplay passes must be
    // allowed anew in each session.
    EXPECT_EQ(render_pass_netplay_enabled(), 0);
}
}  // namespace
