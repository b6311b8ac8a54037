// The interpreter's widescreen consultation with a scripted engine: each widened instruction
// class asks its sites in order and takes the deciding evaluator's value or branch outcome;
// with the plain engine (no fake) nothing is consulted and every result is the console's.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interp_test_machine.h"
#include "psx_interp.h"
#include "psx_loadstore.h"
#include "ws_engine.h"
#include "psx_ws_sites.h"

namespace {

// Every routine here is loaded at this address. Site entries use it with the top three bits masked
// off, 0x00100000.
constexpr uint32_t kBase = 0x80100000;

// The scripted engine: sites are (list, pc) pairs; "known" evaluators answer with marker values.
struct Script {
    // The pc is stored masked with 0x1FFFFFFF because the lookups in kFake mask theirs. An entry
    // inserted with its segment bits would not be found.
    std::set<std::pair<int, uint32_t>> sites;
    std::set<std::string> known;  // known-site evaluators that report a site
    int margin = 0, activation = 0, auto_cull = 0, preload = 0;
    // Evaluators that decline are recorded too, so the list shows the order of asking and where
    // the asking stopped.
    std::vector<std::string> calls;
};
// Global because the callbacks in kFake are lambdas without captures, as conversion to plain
// function pointers requires, and so can reach their script just through a global.
Script s_script;

// Logs the name before looking it up, so a question leaves a trace even when the answer is no.
bool knows(const char *name) {
    s_script.calls.push_back(name);
    return s_script.known.count(name) != 0;
}

// The initialisers are positional, so their order must match the fields of PsxWsSiteFake. Each
// evaluator returns a marker or does distinct arithmetic, so the register value tells which one
// decided: 0x51 is "scale", 0x54 is "cone", 0x61 to 0x65 are the plain comparisons. Exchanging two
// entries of the same signature would still compile and would credit the wrong evaluator.
const PsxWsSiteFake kFake = {
    [] { return s_script.margin; },
    [] { return s_script.activation; },
    [] { return s_script.auto_cull; },
    [] { return s_script.preload; },
    [](PsxWsSiteList list, uint32_t pc) { return (int)s_script.sites.count({list, pc & 0x1FFFFFFFu}); },
    [](uint32_t pc, uint32_t) { return (int)s_script.sites.count({-1, pc & 0x1FFFFFFFu}); },
    [](uint32_t imm16) { return imm16 == 320 ? 1 : 0; },
    [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t *r) { return knows("scale") ? (*r = 0x51, 1) : 0; },
    [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t *r) { return knows("packed") ? (*r = 0x52, 1) : 0; },
    [](uint32_t, uint32_t, uint32_t, uint32_t *r) { return knows("keep") ? (*r = 0x53, 1) : 0; },
    [](CPUState *, uint32_t, uint32_t, uint32_t, uint32_t *r) { return knows("cone") ? (*r = 0x54, 1) : 0; },
    [](uint32_t, uint32_t, uint32_t *r) { return knows("angle") ? (*r = 0x1234, 1) : 0; },
    [](uint32_t, uint32_t, uint32_t (*)(uint32_t)) { return knows("sxy") ? 4u : 0u; },
    [](uint32_t a, uint32_t b) { return (a & b) | 0x10000u; },
    [](uint32_t v) { return (int32_t)v < 100 ? 1 : 0; },
    [](uint32_t v) { return (int32_t)v < 200 ? 1 : 0; },
    [](uint32_t, int plain) { return plain ? 0 : 1; },
    [](uint32_t, uint32_t) { return 0x61u; },
    [](uint32_t, uint32_t) { return 0x62u; },
    [](uint32_t, uint32_t) { return 0x63u; },
    [](uint32_t, uint32_t) { return 0x64u; },
    [](uint32_t, uint32_t) { return 0x65u; },
    [](uint32_t imm16) { return (imm16 << 16) + 7; },
    [](int32_t bound) { return bound + 50; },
    [](uint32_t bound) { return bound * 2; },
    [](int32_t v) { return v / 2; },
    [](uint32_t, uint32_t, uint32_t, int plain) { return knows("masked") ? 1 : plain; },
    [](uint32_t, uint32_t, uint32_t, int plain) { return knows("nclip") ? 1 : plain; },
    [](uint32_t w) { return w + 1; },
    [](uint32_t v) { return v + 2; },
    [](uint32_t) { return 0x7FFFFFFFu; },
    [] { return 256u; },
    [](uint32_t v, uint32_t edge) { return v + edge; },
    [](int32_t x) { return (uint32_t)(x * 2); },
    [](const uint32_t *, int) { return 1; },
    [](const uint32_t *, int, int) { return 1; },
    [](uint32_t v, int side, int step) { return v + (side ? 1000u : 2000u) + (uint32_t)step; },
    [](uint32_t pc, int kind, int, uint32_t, uint32_t, int32_t t, uint32_t camera, uint32_t byte, uint32_t, uint32_t) {
        // The pc is written as an offset from kBase and the numbers in decimal, so a note from
        // word 8 begins "note 32".
        s_script.calls.push_back("note " + std::to_string(pc - kBase) + " " + std::to_string(kind) + " " +
                                 std::to_string(t) + " " + std::to_string(camera) + " " + std::to_string(byte));
    },
};

// The callback for signed bounds receives no list argument and looks up -1 itself, so cases name
// this value to put kBase on that list.
constexpr int kSigned = -1;  // the signed-X-bound list of the fake

struct StepCase {
    const char *name;
    const char *source;               // the instruction under test at kBase, then a delay slot
    std::vector<std::pair<int, uint32_t>> regs;
    std::vector<int> lists;           // site lists holding kBase
    std::vector<std::string> known;
    int margin, activation, auto_cull;
    // 99 is a further special value: it selects the half-word stored at 0x80120010, for the store
    // case, which leaves no result in a register.
    int check_reg;                    // register to compare; -1: the pc after the step
    uint32_t want_wide, want_plain;
    // An empty list means the order is not checked, not that nothing was asked.
    std::vector<std::string> want_calls;  // known-site evaluators asked, in order (when given)
};

class WsInterpStep : public ::testing::TestWithParam<StepCase> {
protected:
    // run() leaves the script in place so that the test can read its calls, which is why it is
    // cleared here and not there.
    void TearDown() override {
        psx_ws_sites_install_fake(nullptr);
        s_script = Script{};
    }
    // Executes one instruction on a fresh machine, with the fake engine installed or without it,
    // and returns the value the case compares. Nothing in the machine carries over from the wide
    // run to the plain one.
    uint32_t run(const StepCase &c, bool wide) {
        InterpMachine m;
        const std::vector<uint32_t> words = interp_assemble(c.source, kBase);
        m.load(kBase, words);
        // The word that the load cases read through $5. Its value 0x140 is what they expect
        // without the engine.
        m.poke(0x80120000, 0x00000140);
        for (auto [reg, value] : c.regs) m.cpu.gpr[reg] = value;
        // Cleared in both modes. In the plain run it stays empty unless an evaluator is called,
        // and the last check of the test relies on that.
        s_script = Script{};
        if (wide) {
            for (int l : c.lists) s_script.sites.insert({l, kBase & 0x1FFFFFFFu});
            s_script.known.insert(c.known.begin(), c.known.end());
            s_script.margin = c.margin;
            s_script.activation = c.activation;
            s_script.auto_cull = c.auto_cull;
            // Lives outside Script, so resetting the script does not undo it; it is put back to 0
            // after the step.
            g_psx_ws_sxy_cull_n = 1;
            psx_ws_sites_install_fake(&kFake);
        }
        // Cases reuse the same pc with different instructions and site lists, so no consultation
        // state from an earlier step may reach this one.
        psx_ws_interp_reset();
        uint32_t next = 0;
        // Zeroed so that a branch case passes just when the step itself writes the pc, whether or
        // not the branch is taken.
        m.cpu.pc = 0;
        const int r = exec_one_fetched(&m.cpu, kBase, words[0], &next);
        psx_ws_sites_install_fake(nullptr);
        g_psx_ws_sxy_cull_n = 0;
        // The step is expected to return 0 for ordinary instructions, and 1 for branches, which
        // leave their outcome in the pc.
        if (c.check_reg >= 0) {
            EXPECT_EQ(r, 0);
            return c.check_reg == 99 ? m.peek(0x80120010) & 0xFFFFu : m.cpu.gpr[c.check_reg];
        }
        EXPECT_EQ(r, 1);
        return m.cpu.pc;
    }
};

TEST_P(WsInterpStep, WidenedAtTheSitePlainWithoutEngine) {
    const StepCase &c = GetParam();
    EXPECT_EQ(run(c, true), c.want_wide) << "at the site";
    // The calls must be compared before the second run, which starts by clearing the script.
    if (!c.want_calls.empty()) {
        EXPECT_EQ(s_script.calls, c.want_calls);
    }
    EXPECT_EQ(run(c, false), c.want_plain) << "plain engine";
    EXPECT_TRUE(s_script.calls.empty()) << "nothing is asked while the consultation is off";
}

// The branch target of the cases: 0x40 bytes past the delay slot.
#define kFar " nop\n .space 0x3C\nfar: nop\n"
// The branch is at offset 0, its delay slot at 4 and 0x3C bytes of filler at 8, which puts the
// label at 0x44. A branch not taken continues at offset 8, past the delay slot.
constexpr uint32_t kTaken = kBase + 4 + 0x40, kFall = kBase + 8;
using L = std::vector<int>;
using K = std::vector<std::string>;

// Where a case names two lists or several known evaluators, the wanted marker shows which takes
// precedence: "slti_lower" is on both SLTI lists and gets 0x62. Other values follow from the
// fake's arithmetic. "subu_negsub" gives 0 - 10 - 4 = -14, "addiu_bias" 1 + 5 + 8 = 14, and
// "slti_depth" halves the bound 100 to 50, so 60 is no longer below it. In "sh_backdrop_x" the low
// half 0xFF9C is -100, doubled to -200, or 0xFF38. "and_sxy_fold" gets 4 as a register number, so
// $4 supplies the 0x0F.
INSTANTIATE_TEST_SUITE_P(Cases, WsInterpStep, ::testing::Values(
    StepCase{"subu_negsub", "subu $2, $0, $3\n nop\n", {{3, 10}}, L{PSX_WS_NEGSUB}, {}, 4, 0, 0, 2, 0u - 14, 0u - 10, {}},
    StepCase{"subu_with_rs_is_plain", "subu $2, $4, $3\n nop\n", {{3, 10}, {4, 30}}, L{PSX_WS_NEGSUB}, {}, 4, 0, 0, 2,
             20, 20, {}},
    StepCase{"and_sxy_fold_uses_rs_and_the_vertex", "and $2, $3, $4\n nop\n", {{3, 0xFF}, {4, 0x0F}}, {}, K{"sxy"}, 0, 0,
             0, 2, 0x1000F, 0x0F, {"sxy"}},
    StepCase{"slt_scale_decides_first", "slt $2, $3, $4\n nop\n", {{3, 1}, {4, 2}}, {}, K{"scale", "cone", "keep"}, 0, 0,
             0, 2, 0x51, 1, {"scale"}},
    StepCase{"slt_cone_before_keep", "slt $2, $3, $4\n nop\n", {{3, 1}, {4, 2}}, {}, K{"cone", "keep"}, 0, 0, 0, 2, 0x54,
             1, {"scale", "cone"}},
    StepCase{"slt_no_site_plain", "slt $2, $3, $4\n nop\n", {{3, 1}, {4, 2}}, {}, {}, 0, 0, 0, 2, 1, 1,
             {"scale", "cone", "keep"}},
    StepCase{"sltu_packed_first", "sltu $2, $3, $4\n nop\n", {{3, 1}, {4, 2}}, {}, K{"packed", "scale"}, 0, 0, 0, 2, 0x52,
             1, {"packed"}},
    StepCase{"sltu_screen_x_band", "sltu $2, $3, $4\n nop\n", {{3, 1}, {4, 2}}, L{PSX_WS_SCREEN_X}, {}, 0, 0, 0, 2, 0x65,
             1, {"packed", "scale", "keep"}},
    StepCase{"bltz_site", "bltz $3, far\n" kFar, {{3, 50}}, L{PSX_WS_BLTZ}, {}, 0, 0, 0, -1, kTaken, kFall, {}},
    StepCase{"bltz_screen_x_hi", "bltz $3, far\n" kFar, {{3, 150}}, L{PSX_WS_SCREEN_X}, {}, 0, 0, 0, -1, kTaken, kFall,
             {}},
    StepCase{"bltz_automatic", "bltz $3, far\n" kFar, {{3, 50}}, {}, {}, 0, 0, 1, -1, kTaken, kFall, {}},
    StepCase{"bgez_site", "bgez $3, far\n" kFar, {{3, 5}}, L{PSX_WS_BGEZ}, {}, 0, 0, 0, -1, kFall, kTaken, {}},
    StepCase{"bgez_keep_blocks", "bgez $3, far\n" kFar, {{3, 5}}, L{PSX_WS_BRANCH_KEEP}, {}, 3, 0, 0, -1, kFall, kTaken,
             {"masked", "nclip"}},
    StepCase{"keep_needs_a_margin", "bgez $3, far\n" kFar, {{3, 5}}, L{PSX_WS_BRANCH_KEEP}, {}, 0, 0, 0, -1, kTaken,
             kTaken, {}},
    StepCase{"bltzal_nclip_links", "bltzal $3, far\n" kFar, {{3, 5}}, {}, K{"nclip"}, 0, 0, 0, -1, kTaken, kFall, {}},
    StepCase{"beq_keep", "beq $3, $3, far\n" kFar, {}, L{PSX_WS_BRANCH_KEEP}, {}, 2, 0, 0, -1, kFall, kTaken, {}},
    StepCase{"bne_masked_reject", "bne $3, $3, far\n" kFar, {}, {}, K{"masked"}, 0, 0, 0, -1, kTaken, kFall,
             {"masked"}},
    StepCase{"blez_nclip", "blez $3, far\n" kFar, {{3, 9}}, {}, K{"nclip"}, 0, 0, 0, -1, kTaken, kFall, {"nclip"}},
    StepCase{"addiu_angle", "addiu $2, $3, 5\n nop\n", {{3, 1}}, {}, K{"angle"}, 0, 0, 0, 2, 0x1234, 6, {"angle"}},
    StepCase{"addiu_signed_bound_from_r0", "addiu $2, $0, 100\n nop\n", {}, L{kSigned}, {}, 0, 0, 0, 2, 150, 100, {}},
    StepCase{"addi_signed_bound_is_addiu_only", "addi $2, $0, 100\n nop\n", {}, L{kSigned}, {}, 0, 0, 0, 2, 100, 100, {}},
    StepCase{"addiu_bias", "addiu $2, $3, 5\n nop\n", {{3, 1}}, L{PSX_WS_BIAS}, {}, 0, 8, 0, 2, 14, 6, {}},
    StepCase{"addiu_bias_lower", "addiu $2, $3, 5\n nop\n", {{3, 1}}, L{PSX_WS_BIAS_LOWER}, {}, 0, 8, 0, 2, 0u - 2, 6, {}},
    StepCase{"slti_keep_first", "slti $2, $3, 320\n nop\n", {{3, 1}}, L{PSX_WS_DEPTH}, K{"keep"}, 0, 0, 0, 2, 0x53, 1,
             {"cone", "keep"}},
    StepCase{"slti_depth", "slti $2, $3, 100\n nop\n", {{3, 60}}, L{PSX_WS_DEPTH}, {}, 0, 0, 0, 2, 0, 1, {}},
    StepCase{"slti_zero_screen_x", "slti $2, $3, 0\n nop\n", {{3, 150}}, L{PSX_WS_SCREEN_X}, {}, 0, 0, 0, 2, 1, 0, {}},
    StepCase{"slti_lower", "slti $2, $3, 5\n nop\n", {{3, 1}}, L{PSX_WS_SLTI_LOWER, PSX_WS_SLTI}, {}, 0, 0, 0, 2, 0x62, 1,
             {}},
    StepCase{"slti_site", "slti $2, $3, 5\n nop\n", {{3, 1}}, L{PSX_WS_SLTI}, {}, 0, 0, 0, 2, 0x61, 1, {}},
    StepCase{"slti_automatic_width", "slti $2, $3, 320\n nop\n", {{3, 1}}, {}, {}, 0, 0, 1, 2, 0x61, 1, {}},
    StepCase{"slti_automatic_needs_the_width", "slti $2, $3, 240\n nop\n", {{3, 1}}, {}, {}, 0, 0, 1, 2, 1, 1, {}},
    StepCase{"sltiu_vxrange", "sltiu $2, $3, 5\n nop\n", {{3, 1}}, L{PSX_WS_VXRANGE, PSX_WS_RANGE}, {}, 0, 0, 0, 2, 0x64,
             1, {"keep"}},
    StepCase{"sltiu_range", "sltiu $2, $3, 5\n nop\n", {{3, 10}}, L{PSX_WS_RANGE}, {}, 0, 3, 0, 2, 1, 0, {}},
    StepCase{"sltiu_screen_x", "sltiu $2, $3, 5\n nop\n", {{3, 10}}, L{PSX_WS_SCREEN_X}, {}, 0, 0, 0, 2, 0x63, 0, {}},
    StepCase{"ori_signed_bound", "ori $2, $0, 0x8000\n nop\n", {}, L{kSigned}, {}, 0, 0, 0, 2, 0x8000 + 50, 0x8000, {}},
    StepCase{"lui_player_bound", "lui $2, 3\n nop\n", {}, L{kSigned, PSX_WS_SCREEN_X}, {}, 0, 0, 0, 2, 0x60000, 0x30000,
             {}},
    StepCase{"lui_screen_x", "lui $2, 3\n nop\n", {}, L{PSX_WS_SCREEN_X}, {}, 0, 0, 0, 2, 0x30007, 0x30000, {}},
    StepCase{"lw_viewport_width", "lw $2, 0($5)\n nop\n", {{5, 0x80120000}}, L{PSX_WS_LOCAL_VIEWPORT_WIDTH, PSX_WS_PLANE_NX},
             {}, 0, 0, 0, 2, 0x141, 0x140, {}},
    StepCase{"lw_plane_nx", "lw $2, 0($5)\n nop\n", {{5, 0x80120000}}, L{PSX_WS_PLANE_NX, PSX_WS_XCLIP_LOAD}, {}, 0, 0, 0,
             2, 0x142, 0x140, {}},
    StepCase{"lw_xclip", "lw $2, 0($5)\n nop\n", {{5, 0x80120000}}, L{PSX_WS_XCLIP_LOAD, PSX_WS_CLIP_EDGE_X_LOAD}, {}, 0,
             0, 0, 2, 0x7FFFFFFF, 0x140, {}},
    StepCase{"lw_clip_edge", "lw $2, 0($5)\n nop\n", {{5, 0x80120000}}, L{PSX_WS_CLIP_EDGE_X_LOAD}, {}, 0, 0, 0, 2,
             0x140 + 256, 0x140, {}},
    StepCase{"lhu_clip_edge", "lhu $2, 0($5)\n nop\n", {{5, 0x80120000}}, L{PSX_WS_CLIP_EDGE_X_LOAD}, {}, 0, 0, 0, 2,
             0x140 + 256, 0x140, {}},
    StepCase{"sh_backdrop_x", "sh $3, 0x10($5)\n nop\n", {{3, 0x0FFFFF9C}, {5, 0x80120000}}, L{PSX_WS_BACKDROP}, {}, 0, 0,
             0, 99, 0xFF38, 0xFF9C, {}}),
    [](const auto &i) { return std::string(i.param.name); });

// A short routine run by the interpreter: only the SLTI at the listed pc is widened.
TEST(WsInterpRun, OnlyTheListedPcIsWidened) {
    InterpMachine m;
    // Three equal comparisons of 1 with 5 differ just in destination and address, so a widened
    // result in $2 or $6 would mean the site had matched at the wrong pc.
    const std::vector<uint32_t> words = interp_assemble(
        "slti $2, $4, 5\n slti $3, $4, 5\n slti $6, $4, 5\n jr $31\n nop\n", kBase);
    m.load(kBase, words);
    m.cpu.gpr[4] = 1;
    // The return address lies outside the range given to run(), and the pc check below confirms
    // that the routine left through its JR.
    m.cpu.gpr[31] = 0x80180000;
    s_script = Script{};
    // Word 1, the middle SLTI.
    s_script.sites.insert({PSX_WS_SLTI, (kBase + 4) & 0x1FFFFFFFu});
    psx_ws_sites_install_fake(&kFake);
    m.run(kBase, kBase, kBase + 4 * (uint32_t)words.size());
    psx_ws_sites_install_fake(nullptr);
    EXPECT_EQ(m.cpu.pc, 0x80180000u);
    EXPECT_EQ(m.cpu.gpr[2], 1u);
    EXPECT_EQ(m.cpu.gpr[3], 0x61u) << "the site";
    EXPECT_EQ(m.cpu.gpr[6], 1u);
}

// With preload on, an ADDIU of the recognised parallax pair goes through the backdrop value.
TEST(WsInterpRun, BackdropRuleThroughTheStep) {
    InterpMachine m;
    const std::vector<uint32_t> words = interp_assemble(
        "lui $8, 0x1F80\n lh $9, 0x176($8)\n lui $10, 0x6666\n ori $10, $10, 0x6667\n mult $9, $10\n nop\n"
        "mfhi $11\n sra $12, $11, 5\n addiu $13, $12, 100\n addiu $14, $12, 40\n jr $31\n nop\n",
        kBase);
    m.load(kBase, words);
    m.cpu.gpr[31] = 0x80180000;
    m.cpu.gpr[R_S7] = 0x1234FFFD;  // T = -3: no table bounds
    m.cpu.gpr[R_S0] = 0x80120001;  // s0 + 3 = 0x80120004, the low byte of its word
    m.poke(0x80120004, 0x000000AB);
    // The camera half-word at 0x1F800176 is the upper half of this little-endian word: 0x1234,
    // which the notes show as 4660.
    psx_write_word(0x1F800174, 0x12340000);
    psx_ws_interp_reset();
    g_ws_bd_from_interp = 0;
    s_script = Script{};
    // No site is listed, so the two ADDIUs can be widened just through the recogniser, which
    // preload turns on.
    s_script.preload = 1;
    psx_ws_sites_install_fake(&kFake);
    m.run(kBase, kBase, kBase + 4 * (uint32_t)words.size());
    psx_ws_sites_install_fake(nullptr);
    // Neither ADDIU writes $12, so the quotient can still be read from it after the run.
    const uint32_t q = m.cpu.gpr[12];
    // Offsets 32 and 36 are words 8 and 9. The use with immediate 100 is kind 2 and comes first,
    // and the byte 0xAB appears as 171.
    EXPECT_EQ(s_script.calls, (std::vector<std::string>{"note 32 2 -3 4660 171", "note 36 1 -3 4660 171"}))
        << "trace: s7's low half, the camera half-word and the byte at s0 + 3";
    // The routine's own LH reads 0x1F800176, a different address from the two checked here, so it
    // does not trip the test.
    for (const BusAccess &a : m.log)
        EXPECT_FALSE(a.kind == 'r' && (a.address == 0x1F800174u || a.address == 0x80120004u))
            << "the trace peeks, it does not read through the bus: " << std::hex << a.address;
    // The backdrop function gets the plain sum q + 100 and adds 1000 for a nonzero side plus the
    // step, 100 - 40 = 60. The second use has side 0 and gets 2000 instead.
    EXPECT_EQ(m.cpu.gpr[13], q + 100 + 1000 + 60) << "first use: kind 2, side 1";
    EXPECT_EQ(m.cpu.gpr[14], q + 40 + 2000 + 60) << "second use: kind 1";
    EXPECT_EQ(g_ws_bd_from_interp, 1);
}

// The fake's recognisers accept whatever code they are given, so an answer of 0 for these ROM
// addresses shows that they were not consulted.
TEST(WsInterpRun, RomCodeHasNoRecogniserWindow) {
    InterpMachine m;
    s_script = Script{};
    s_script.preload = 1;
    psx_ws_interp_reset();
    psx_ws_sites_install_fake(&kFake);
    EXPECT_EQ(ws_cull_site(0xBFC01000), 0);
    EXPECT_EQ(ws_bltz_site(0xBFC01000), 0);
    // The word is addiu $2, $0, 1, passed in directly, so no routine has to be loaded at the ROM
    // address.
    EXPECT_EQ(psx_ws_backdrop_rule(&m.cpu, 0xBFC01000, 0x24020001), 0);
    // The control for the zeros above: the same fake and the same call give 1 once the address is
    // in RAM.
    EXPECT_EQ(ws_cull_site(kBase), 1) << "the fake finds a cull in RAM";
    psx_ws_sites_install_fake(nullptr);
}

}  // namespace
