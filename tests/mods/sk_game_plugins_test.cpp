// The game's frame-rate plug-in and own-view hooks on fake guest memory (the booted machine's
// RAM filled here), with a recording fake of the render-pass functions and of the guest calls
// (the BIOS back end's call slot), reached through the mod runtime's own hook tables. The layout
// store's word is assembled here by the mipsel binutils.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_fixture.h"
#include "mod_runtime_session.h"
#include "psx_bios_dispatch.h"
#include "psx_env.h"
#include "psx_hot_flags.h"
#include "psx_loadstore.h"
#include "psx_mod_builtin_plugins.h"
#include "psx_mod_host_hooks.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_points.h"
#include "psx_mod_runtime.h"
#include "psx_netplay_facts.h"
#include "psx_store_slow.h"
#include "sk_game_drawing.h"

using namespace PSXZorvekV4;

namespace {

constexpr uint32_t kVectors[4] = {0x80125738u, 0x80126140u, 0x801197F8u, 0x801198ACu};
constexpr uint32_t kTaskTable = 0x80119AD8u;
constexpr uint32_t kHudRoutine = 0x8005CA7Cu;
uint32_t task_function(uint32_t t) { return 0x80180000u + 0x40 * t; }

std::vector<std::string> s_log;
std::vector<uint32_t> s_phases;
int s_pass_ok, s_span_ok, s_view_status, s_slot;
std::vector<int32_t> s_seen;   // the vectors' words while each pass ran
uint32_t s_probe_store;        // a RAM word the probed task writes (0: none)

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

uint32_t fake_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity) {
    s_log.push_back("plan " + std::to_string(period) + " " + std::to_string(offset));
    uint32_t n = 0;
    for (uint32_t p : s_phases)
        if (n < capacity) phases[n++] = p;
    return n;
}

// Runs the callback as a pass would, then puts back what a pass rolls back here.
int run_like_a_pass(const char *what, CPUState *cpu, const RenderPassRequest *r, RenderPassCallback cb, void *user) {
    s_log.push_back(std::string(what) + " a=" + hex(r->alpha_q16).substr(4) + " " + std::to_string(r->x) + "," +
                    std::to_string(r->y) + " " + std::to_string(r->w) + "x" + std::to_string(r->h));
    std::map<uint32_t, uint32_t> kept;
    for (uint32_t v : kVectors)
        for (uint32_t k = 0; k < 3; k++) kept[v + 4 * k] = psx_mod_read_word(v + 4 * k);
    for (uint32_t a : {0x80108A7Cu, 0x80108A9Cu, 0x801093B0u}) kept[a] = psx_mod_read_word(a);
    psx_set_render_pass_active(1);
    const int ok = cb(cpu, user, r->alpha_q16);
    psx_set_render_pass_active(0);
    for (uint32_t v : kVectors)
        for (uint32_t k = 0; k < 3; k++) s_seen.push_back((int32_t)psx_mod_read_word(v + 4 * k));
    for (const auto &[a, w] : kept) psx_host_write_word(a, w);
    return ok && s_pass_ok;
}
int fake_pass(CPUState *cpu, const RenderPassRequest *r, RenderPassCallback cb, void *user) {
    return run_like_a_pass("pass", cpu, r, cb, user);
}
int fake_local_view(CPUState *cpu, const RenderPassRequest *r, RenderPassCallback cb, void *user) {
    return run_like_a_pass("view", cpu, r, cb, user);
}
int fake_view_status() { return s_view_status; }
int fake_span(CPUState *cpu, uint32_t start, uint32_t stop) {
    s_log.push_back("span " + hex(start) + ".." + hex(stop) + " s1-s4 " + hex(cpu->gpr[R_S1]) + " " +
                    hex(cpu->gpr[R_S2]) + " " + hex(cpu->gpr[R_S3]) + " " + hex(cpu->gpr[R_S4]) + " gp " +
                    hex(cpu->gpr[R_GP]));
    cpu->gpr[R_S1] = 0xDEAD;
    return s_span_ok;
}
int fake_flip(uint32_t flag) {
    s_log.push_back("flip " + std::to_string(flag));
    return 1;
}

// The guest's side of a call: logged, the caller-saved registers clobbered; a HUD routine enters its own
// hooks again as the dispatcher would, and a probed task writes RAM.
void fake_call(CPUState *cpu, uint32_t target, uint32_t) {
    std::string line = "call " + hex(target) + " a0 " + hex(cpu->gpr[R_A0]) + " a2 " + hex(cpu->gpr[R_A2]);
    if (target == task_function(0) || target == task_function(3) || target == task_function(6))
        line += " task " + hex(psx_mod_read_word(0x801093B0u));
    if (target == kHudRoutine)
        line += " nested " + std::to_string(psx_mod_function_entry(cpu, target)) + " seat byte " +
                std::to_string(psx_mod_read_word(0x80108A7Cu) & 0xFF);
    s_log.push_back(line);
    if (s_probe_store && target == task_function(0)) psx_host_write_word(s_probe_store, 0x12345678u);
    for (int r : {R_AT, R_V0, R_V1, R_A0, R_A1, R_A2, R_A3, R_T8, R_T9}) cpu->gpr[r] = 0xBAD0000u + r;
    cpu->pc = 0;
}

std::vector<std::string> s_host;
int host_fps(unsigned v) { s_host.push_back("fps " + std::to_string(v)); return 1; }
int host_blend(unsigned v) { s_host.push_back("blend " + std::to_string(v)); return 1; }
int host_source(unsigned v) { s_host.push_back("source " + std::to_string(v)); return 1; }
int local_slot() { return s_slot; }

uint64_t counter(const std::string &name) {
    const char *names[256] = {};
    uint64_t counts[256] = {}, frames[256] = {}, overflow = 0;
    const uint32_t n = psx_mod_counters_snapshot(names, counts, frames, 256, &overflow);
    for (uint32_t i = 0; i < n && i < 256; i++)
        if (name == names[i]) return counts[i];
    return 0;
}

const char *const kSwitches[] = {"SK_FORCE_WIDE", "SK_OWN_VIEW",   "SK_TEST3", "SK_NO_BLEND",    "SK_DRAW_TASKS",
                                 "SK_REPLAY_OBJECTS", "SK_PROBE", "SK_PROBE_DETAIL"};

class SkGamePlugins : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        for (const char *name : kSwitches) unsetenv(name);
        s_log.clear();
        s_seen.clear();
        s_host.clear();
        s_phases = {0x8000};
        s_pass_ok = s_span_ok = 1;
        s_view_status = 0;
        s_slot = -1;
        s_probe_store = 0;
        const SkRenderPassCalls calls = {fake_plan, fake_pass, fake_local_view, fake_view_status, fake_span, fake_flip};
        sk_set_render_pass_calls(&calls);
        psx_dispatch_set_slots(nullptr, fake_call);
        PsxModHostHooks host{};
        host.set_frame_interpolation = host_fps;
        host.set_frame_interpolation_blend = host_blend;
        host.set_frame_interpolation_source = host_source;
        psx_mod_set_host_hooks(&host);
        PsxNetplayQueries queries{};
        queries.local_slot = local_slot;
        psx_netplay_set_queries(&queries);
        sk_register_frame_rate_plugin();
        sk_register_netplay_view();
        in_play();
        // The drawn buffer is 1: its origin (320, 256) and its draw environment.
        psx_host_write_word(0x8013855Cu, 1);
        psx_host_write_word(0x801384C0u, (320u << 16) | 8);
        psx_host_write_word(0x801384C4u, (256u << 16) | 16);
        psx_host_write_byte(0x801093A8u, 1);
        psx_host_write_word(0x801093A4u, 0x80150000u);
        for (uint32_t t = 0; t < kSkTaskCount; t++) task(t, true);
        cpu.gpr[R_RA] = kSkMainLoopReturn;
    }
    void TearDown() override {
        for (const char *name : kSwitches) unsetenv(name);
        psx_set_netplay_active(0);
        psx_netplay_set_queries(nullptr);
        psx_mod_set_host_hooks(nullptr);
        sk_set_render_pass_calls(nullptr);
        psx_dispatch_set_slots(nullptr, nullptr);
        ModRuntimeTest::TearDown();
    }
    static void in_play(bool on = true) {
        psx_host_write_byte(0x80119B61u, on ? 4 : 0);
        psx_host_write_word(0x80119B5Cu, 1);
    }
    static void task(uint32_t t, bool active) {
        psx_host_write_word(kTaskTable + 12 * t, task_function(t));
        psx_host_write_byte(kTaskTable + 12 * t + 5, active ? 4 : 0);
    }
    static void vector(int i, int32_t x, int32_t y, int32_t z) {
        psx_host_write_word(kVectors[i], (uint32_t)x);
        psx_host_write_word(kVectors[i] + 4, (uint32_t)y);
        psx_host_write_word(kVectors[i] + 8, (uint32_t)z);
    }
    void activate_frame_rate() {
        mod_test_install({mod_test_plugin("sk.frame-rate")});
        mod_runtime_activate_plugins();
    }
    int frame(uint32_t at = kSkFrameFunction) { return psx_mod_function_entry(&cpu, at); }
    std::vector<std::string> tasks_called() const {
        std::vector<std::string> out;
        for (const std::string &line : s_log)
            for (uint32_t t = 0; t < kSkTaskCount; t++)
                if (line.rfind("call " + hex(task_function(t)), 0) == 0) out.push_back(std::to_string(t));
        return out;
    }
};

TEST_F(SkGamePlugins, AFrameDrawsItsPassesAsTheGoldenListAndTheFirstWithoutInterpolation) {
    activate_frame_rate();
    EXPECT_EQ(s_host, (std::vector<std::string>{"source 1", "blend 2", "fps 60"}));
    EXPECT_EQ(s_log, (std::vector<std::string>{"flip 0"}));
    s_log.clear();
    for (int i = 0; i < 4; i++) vector(i, 100, 200, 300);
    s_phases = {0x4000, 0xC000};
    cpu.gpr[R_A0] = 0x1234;
    const uint64_t passes = counter("sk.fr.passes");
    EXPECT_EQ(frame(), 0) << "the game's frame function runs on";
    EXPECT_EQ(cpu.gpr[R_A0], 0x1234u);
    const std::vector<std::string> pass = {
        "call 800A4D68 a0 80150000 a2 00000000", "call 800A4AF8 a0 00000000 a2 8011995C",
        "call 800A4AF8 a0 00000000 a2 80119984", "call 800A4AF8 a0 00000000 a2 801199AC",
        "call 800A4AF8 a0 00000000 a2 80119A24", "call 80180180 a0 00000000 a2 00000000 task 80119B20",
        "call 80180280 a0 00000000 a2 00000000", "call 801802C0 a0 00000000 a2 00000000",
        "call 80180300 a0 00000000 a2 00000000", "call 80180340 a0 00000000 a2 00000000",
        "call 80180380 a0 00000000 a2 00000000",
        "span 80014CEC..80014F48 s1-s4 80119970 80119998 80119948 80119A10 gp 80108A74",
        "call 8009FED4 a0 00000000 a2 00000000"};
    std::vector<std::string> golden = {"plan 2 1", "pass a=4000 320,256 512x240"};
    golden.insert(golden.end(), pass.begin(), pass.end());
    golden.push_back("pass a=C000 320,256 512x240");
    golden.insert(golden.end(), pass.begin(), pass.end());
    EXPECT_EQ(s_log, golden);
    EXPECT_EQ(counter("sk.fr.passes"), passes + 2);
    std::vector<int32_t> still;
    for (int i = 0; i < 8; i++) still.insert(still.end(), {100, 200, 300});
    EXPECT_EQ(s_seen, still)
        << "no earlier frame: drawn where they stand";
    s_seen.clear();
    vector(0, 200, 0, 300);
    frame();
    EXPECT_EQ(std::vector<int32_t>(s_seen.begin(), s_seen.begin() + 3), (std::vector<int32_t>{125, 150, 300}));
    EXPECT_EQ(psx_mod_read_word(kVectors[0]), 200u) << "the pass's writes are undone";
}

TEST_F(SkGamePlugins, InterpolationSnapsAboveTwoThousandAndRoundsDownInSixtyFourBits) {
    struct Case {
        int32_t from, to;
        uint32_t phase;
        int32_t drawn;
        uint64_t snaps;
    } cases[] = {{0, 2001, 0x8000, 2001, 1}, {0, 2000, 0x8000, 1000, 0}, {0, -2001, 0x8000, -2001, 1},
                 {100, 200, 0x8000, 150, 0},  {100, -100, 0x8000, 0, 0},  {100, 101, 0x8000, 100, 0},
                 {-100, -101, 0x8000, -101, 0}, {7, 1007, 0xFFFF, 1006, 0}, {0x7FFFFF00, 0x7FFFFFFF, 0xC000, 0x7FFFFFBF, 0}};
    activate_frame_rate();
    for (const Case &c : cases) {
        vector(0, 0, c.from, 0);
        vector(1, 5, 5, 5);
        frame();
        vector(0, 0, c.to, 0);
        s_phases = {c.phase};
        s_seen.clear();
        const uint64_t snaps = counter("sk.fr.snap");
        frame();
        ASSERT_EQ(s_seen.size(), 12u);
        EXPECT_EQ(s_seen[1], c.drawn) << c.from << " -> " << c.to;
        EXPECT_EQ(s_seen[3], 5) << "a still vector stays";
        EXPECT_EQ(counter("sk.fr.snap") - snaps, c.snaps) << c.from << " -> " << c.to;
        s_phases = {0x8000};
    }
    setenv("SK_NO_BLEND", "", 1);
    vector(0, 0, 0, 0);
    frame();
    vector(0, 0, 1000, 0);
    s_seen.clear();
    frame();
    EXPECT_EQ(s_seen[1], 1000) << "SK_NO_BLEND, even empty, draws the current frame";
}

TEST_F(SkGamePlugins, DrawTasksComeFromTheSwitchWithinTheTable) {
    task(7, false);
    task(13, false);
    activate_frame_rate();
    struct Case {
        const char *value;   // null: unset
        std::vector<std::string> tasks;
    } cases[] = {{nullptr, {"6", "10", "11", "12", "14"}},
                 {"3,7", {"3"}},
                 {"3,8", {"3", "8"}},
                 {"", {}},
                 {"x,,99999", {}},
                 {"17,18,-1,+2,0x3, 5,4 ,2", {"17", "2"}},
                 {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1", std::vector<std::string>(18, "0")},
                 {"99999999999999999999999,1", {"1"}}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("SK_DRAW_TASKS", c.value, 1);
        else
            unsetenv("SK_DRAW_TASKS");
        s_log.clear();
        frame();
        EXPECT_EQ(tasks_called(), c.tasks) << (c.value ? c.value : "unset");
    }
}

TEST_F(SkGamePlugins, TheOwnViewStepFollowsTheSwitchEveryFrame) {
    activate_frame_rate();
    psx_host_write_word(0x80108A7Cu, 0x11223344u);
    psx_host_write_word(0x80108A9Cu, 0xAABBCCDDu);
    setenv("SK_OWN_VIEW", "0", 1);
    s_log.clear();
    frame();
    ASSERT_GE(s_log.size(), 3u);
    EXPECT_EQ(s_log[2], "call 800151E0 a0 800F541C a2 00000000");
    EXPECT_EQ(psx_mod_read_word(0x80108A7Cu), 0x11223344u) << "undone after the pass";
    unsetenv("SK_OWN_VIEW");
    s_log.clear();
    frame();
    for (const std::string &line : s_log) EXPECT_EQ(line.find("800151E0"), std::string::npos) << line;
}

uint32_t s_owner_seen, s_hud_seen;
int owner_span(CPUState *, uint32_t, uint32_t) {
    s_owner_seen = psx_mod_read_word(0x80108A9Cu);
    s_hud_seen = psx_mod_read_word(0x80108A7Cu);
    return 1;
}

TEST_F(SkGamePlugins, TheOwnViewStepWritesTheSeatPairAndTheHudByte) {
    activate_frame_rate();
    SkRenderPassCalls calls = sk_render_pass_calls();
    calls.run_guest_span = owner_span;
    sk_set_render_pass_calls(&calls);
    psx_host_write_word(0x80108A7Cu, 0x11223344u);
    for (auto [seat, owner] : {std::pair<const char *, uint32_t>{"0", 0xAABB0100u}, {"1", 0xAABB0001u}}) {
        psx_host_write_word(0x80108A9Cu, 0xAABBCCDDu);
        setenv("SK_OWN_VIEW", seat, 1);
        frame();
        EXPECT_EQ(s_owner_seen, owner) << seat;
        EXPECT_EQ(s_hud_seen, 0x11003344u) << seat;
    }
}

TEST_F(SkGamePlugins, TheFrameFunctionActsOnlyForTheMainLoopInPlayWithAPlan) {
    activate_frame_rate();
    s_log.clear();
    cpu.gpr[R_RA] = 0x80014CDCu;
    frame();
    EXPECT_TRUE(s_log.empty());
    cpu.gpr[R_RA] = kSkMainLoopReturn;
    psx_set_render_pass_active(1);
    frame();
    psx_set_render_pass_active(0);
    EXPECT_TRUE(s_log.empty()) << "not inside a pass";
    in_play(false);
    uint64_t before = counter("sk.fr.result_screen");
    frame();
    EXPECT_EQ(counter("sk.fr.result_screen"), before + 1);
    EXPECT_TRUE(s_log.empty());
    in_play();
    psx_host_write_word(0x80119B5Cu, 0);
    frame();
    EXPECT_EQ(counter("sk.fr.result_screen"), before + 2);
    in_play();
    s_phases.clear();
    before = counter("sk.fr.plan_empty");
    frame();
    EXPECT_EQ(counter("sk.fr.plan_empty"), before + 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"plan 2 1"}));
    s_phases = {0x8000};
    s_pass_ok = 0;
    before = counter("sk.fr.pass_failed");
    frame();
    EXPECT_EQ(counter("sk.fr.pass_failed"), before + 1);
    s_pass_ok = 1;
    s_span_ok = 0;
    s_log.clear();
    before = counter("sk.fr.submit_span_failed");
    frame();
    EXPECT_EQ(counter("sk.fr.submit_span_failed"), before + 1);
    EXPECT_EQ(s_log.back().rfind("span ", 0), 0u) << "no frame end after a failed span";
    s_span_ok = 1;
    setenv("SK_TEST3", "", 1);
    setenv("SK_REPLAY_OBJECTS", "", 1);
    setenv("SK_DRAW_TASKS", "", 1);
    s_log.clear();
    frame();
    std::vector<std::string> passes;
    for (const std::string &line : s_log)
        if (line.rfind("pass", 0) == 0 || line.rfind("call 80015BF0", 0) == 0) passes.push_back(line.substr(0, 11));
    EXPECT_EQ(passes, (std::vector<std::string>{"pass a=4000", "call 80015B", "pass a=8000", "call 80015B",
                                                 "pass a=C000", "call 80015B"}));
}

TEST_F(SkGamePlugins, TheLayoutStoreIsForcedWideOnlyUnderItsSwitch) {
    const uint32_t word = (uint32_t)std::stoul(mod_test_mips_hex("sb $v0, -30082($at)"), nullptr, 16);
    const uint32_t store = __builtin_bswap32(word);   // the hex text is the bytes in memory order
    const std::vector<ModInstructionHook> hooks = mod_instruction_hooks("sk.frame-rate");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].address, 0x00028DB4u);
    EXPECT_EQ(hooks[0].instruction, store);
    activate_frame_rate();
    psx_host_write_word(0x80028DB4u, store);
    cpu.gpr[R_V0] = 1;
    psx_mod_instruction(&cpu, 0x80028DB4u, store);
    EXPECT_EQ(cpu.gpr[R_V0], 1u);
    setenv("SK_FORCE_WIDE", "", 1);
    psx_mod_instruction(&cpu, 0x80028DB4u, store);
    EXPECT_EQ(cpu.gpr[R_V0], 0u) << "set by its mere presence";
}

TEST_F(SkGamePlugins, TheProbeMeasuresOneTaskEveryFifteenthFrame) {
    setenv("SK_PROBE", "", 1);
    setenv("SK_PROBE_DETAIL", "0", 1);
    activate_frame_rate();
    s_log.clear();
    s_probe_store = 0x801FF008u;
    const uint64_t runs = counter("sk.probe.t00.runs");
    for (int i = 0; i < 30; i++) frame();
    std::vector<std::string> passes;
    for (const std::string &line : s_log)
        if (line.rfind("plan", 0) == 0 || line.rfind("pass", 0) == 0) passes.push_back(line);
    EXPECT_EQ(passes, (std::vector<std::string>{"plan 2 0", "pass a=8000 320,256 512x240", "plan 2 0",
                                                 "pass a=8000 320,256 512x240"}));
    EXPECT_EQ(counter("sk.probe.t00.runs"), runs + 1) << "then task 1";
    EXPECT_EQ(counter("sk.probe.t01.runs"), 1u);
    EXPECT_EQ(counter("sk.probe.t00.801FF000"), 1u) << "the task's store";
    EXPECT_EQ(counter("sk.probe.t00.80109000"), 1u) << "the current-task word";
    EXPECT_EQ(counter("sk.d.801FF008.00000000.12345678"), 1u);
}

// The own-view hooks run during netplay only.
class SkNetplayView : public SkGamePlugins {
protected:
    void SetUp() override {
        SkGamePlugins::SetUp();
        psx_set_netplay_active(1);
        view_condition();
    }
    static void view_condition(bool on = true) {
        psx_host_write_byte(0x80108A7Eu, 0);
        psx_host_write_byte(0x801093CCu, on ? 9 : 8);
        psx_host_write_byte(0x80108A80u, 1);
        psx_host_write_byte(0x80108A81u, 1);
    }
    std::vector<std::string> views() const {
        std::vector<std::string> out;
        for (const std::string &line : s_log)
            if (line.rfind("view", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(SkNetplayView, OnlySeatOneRendersItsViewOncePerGameFrame) {
    const uint64_t views_before = counter("sk.np.own_views");
    for (int seat : {-1, 0, 2}) {
        s_slot = seat;
        for (int i = 0; i < 3; i++) frame();
    }
    EXPECT_TRUE(s_log.empty());
    s_slot = 1;
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(views(), std::vector<std::string>(3, "view a=0000 320,256 512x240"));
    EXPECT_EQ(counter("sk.np.own_views"), views_before + 3);
    s_log.clear();
    psx_set_netplay_active(0);
    frame();
    EXPECT_TRUE(s_log.empty()) << "no session";
}

TEST_F(SkNetplayView, TheOwnViewDrawsTheSeatsTasksAndSubmits) {
    s_slot = 1;
    SkRenderPassCalls calls = sk_render_pass_calls();
    calls.run_guest_span = owner_span;
    sk_set_render_pass_calls(&calls);
    psx_host_write_word(0x80108A9Cu, 0xAABBCCDDu);
    frame();
    EXPECT_EQ(s_owner_seen, 0xAABB0001u);
    EXPECT_EQ(tasks_called(), (std::vector<std::string>{"3", "6", "10", "11", "12", "13", "14"}));
    EXPECT_EQ(s_log.back(), "call 8009FED4 a0 00000000 a2 00000000");
    calls.run_guest_span = fake_span;
    sk_set_render_pass_calls(&calls);
    s_span_ok = 0;
    uint64_t failed = counter("sk.np.own_view_failed"), span = counter("sk.np.span_failed");
    frame();
    EXPECT_EQ(counter("sk.np.own_view_failed"), failed + 1);
    EXPECT_EQ(counter("sk.np.span_failed"), span + 1);
    s_view_status = RENDER_PASS_NOT_NOW;
    s_log.clear();
    const uint64_t unavailable = counter("sk.np.view_unavailable");
    frame();
    EXPECT_EQ(counter("sk.np.view_unavailable"), unavailable + 1);
    EXPECT_TRUE(views().empty());
    s_view_status = 0;
    in_play(false);
    const uint64_t result = counter("sk.np.result_screen");
    frame();
    EXPECT_EQ(counter("sk.np.result_screen"), result + 1);
}

TEST_F(SkNetplayView, OutsideTheViewConditionOnlyThePictureIsReplaced) {
    view_condition(false);
    s_slot = 1;
    psx_host_write_word(0x80108A7Cu, 0x11223344u);
    frame();
    cpu.gpr[R_A1] = 3;
    frame(0x80031014u);
    EXPECT_EQ(cpu.gpr[R_A1], 3u) << "the camera needs only its three bytes";
    EXPECT_EQ(frame(kHudRoutine), 0);
    EXPECT_TRUE(s_log.empty());
    struct Case {
        uint32_t ra, a0, after;
    } cases[] = {{0x80028EB8u, 0x800F945Cu, 0x800F541Cu}, {0x800282C4u, 0x800F945Cu, 0x800F541Cu},
                 {0x80028EBCu, 0x800F945Cu, 0x800F945Cu}, {0x80028EB8u, 0x800F9460u, 0x800F9460u}};
    for (const Case &c : cases) {
        psx_host_write_word(0x80108A7Cu, 0x11223344u);
        cpu.gpr[R_RA] = c.ra;
        cpu.gpr[R_A0] = c.a0;
        const uint64_t wide = counter("sk.np.wide_setup");
        frame(kSkLoadTim);
        EXPECT_EQ(cpu.gpr[R_A0], c.after) << hex(c.ra);
        const bool replaced = c.after != c.a0;
        EXPECT_EQ(psx_mod_read_word(0x80108A7Cu), replaced ? 0x11003344u : 0x11223344u) << hex(c.ra);
        EXPECT_EQ(counter("sk.np.wide_setup") - wide, replaced ? 1u : 0u);
    }
}

TEST_F(SkNetplayView, TheCameraIsCentredFromThreeAndFourOnly) {
    for (auto [a1, after] : {std::pair<uint32_t, uint32_t>{3, 2}, {4, 2}, {5, 5}, {2, 2}, {0, 0}}) {
        cpu.gpr[R_A1] = a1;
        frame(0x80031014u);
        EXPECT_EQ(cpu.gpr[R_A1], after) << a1;
    }
    psx_host_write_byte(0x80108A81u, 0);
    cpu.gpr[R_A1] = 3;
    frame(0x80031014u);
    EXPECT_EQ(cpu.gpr[R_A1], 3u);
}

TEST_F(SkNetplayView, TheHudIsDrawnForTheViewsOwnerAndANestedCallPasses) {
    psx_host_write_word(0x80108A7Cu, 0x110033F0u);   // byte 2 is the view condition's first
    psx_host_write_byte(0x80108A9Cu, 1);
    cpu.gpr[R_RA] = 0x80040000u;
    const uint64_t wrapped = counter("sk.np.hud_wrapped");
    EXPECT_EQ(frame(kHudRoutine), 1) << "the original call is skipped";
    EXPECT_EQ(cpu.pc, 0x80040000u);
    EXPECT_EQ(s_log, (std::vector<std::string>{"call 8005CA7C a0 00000000 a2 00000000 nested 0 seat byte 2"}));
    EXPECT_EQ(psx_mod_read_word(0x80108A7Cu), 0x110033F0u);
    EXPECT_EQ(counter("sk.np.hud_wrapped"), wrapped + 1);
}

}  // namespace
