// The title's immediate-operand and clamp sites: installation with its caps and warnings, the
// lookups on physical addresses and instruction words, the 64 selectors and the session
// protocol, the live flags, and the interpreter's patch and clamp of one stepped instruction
// (the clamp only in the game's text).
#include <climits>
#include <string>
#include <vector>

#include "game_config.h"
#include "mod_runtime_fixture.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_loadstore.h"
#include "psx_mod_points.h"
#include "psx_mod_sites.h"
#include "testgame.h"

using PSXZorvekV4::ModImmediateSite;

namespace {

constexpr uint32_t kAddiu = 0x2402000Au;   // addiu $v0, $zero, 10
constexpr uint32_t kAddu = 0x01001021u;    // addu $v0, $t0, $zero

ModImmediateSite immediate(uint32_t address, uint32_t expected, uint32_t group, std::vector<uint16_t> values) {
    ModImmediateSite s;
    s.address = address;
    s.expected = expected;
    s.group = group;
    s.values = std::move(values);
    return s;
}

DrawDistanceClampSite clamp(uint32_t address, uint32_t expected, uint32_t reg, int32_t max) {
    DrawDistanceClampSite s;
    s.address = address;
    s.expected = expected;
    s.reg = reg;
    s.max = max;
    return s;
}

void select_in_activation(uint32_t group, uint32_t selector, int want = 1) {
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(group, selector), want) << group << "/" << selector;
    psx_mod_immediate_end_activation();
}

using Sites = ModRuntimeTest;

TEST_F(Sites, AnImmediateSiteTakesTheValueItsGroupsSelectorChooses) {
    const std::vector<ModImmediateSite> sites = {immediate(0x80012000u, kAddiu, 3, {20, 30, 40}),
                                                 immediate(0x80012000u, 0x2403000Au, 4, {50}),
                                                 immediate(0x80012004u, kAddiu, 3, {60})};
    ASSERT_EQ(psx_mod_immediate_set_sites(sites.data(), sites.size()), 3);
    EXPECT_EQ(g_psx_mod_immediate_live, 0) << "no selector chosen";
    EXPECT_EQ(psx_mod_immediate_patch(0x80012000u, kAddiu), kAddiu);
    struct Case {
        uint32_t selector, pc, word, want;
    };
    const Case cases[] = {
        {2, 0x80012000u, kAddiu, 0x2402001Eu},       // the second value
        {2, 0xA0012000u, kAddiu, 0x2402001Eu},       // through KSEG1
        {2, 0x00012000u, kAddiu, 0x2402001Eu},       // through KUSEG
        {2, 0x80012000u, 0x2403000Au, 0x2403000Au},  // the other word's site is group 4's
        {2, 0x80012004u, kAddiu, kAddiu},            // one value: 2 is beyond it
        {1, 0x80012004u, kAddiu, 0x2402003Cu},
        {4, 0x80012000u, kAddiu, kAddiu},            // beyond three values
        {0, 0x80012000u, kAddiu, kAddiu},
        {2, 0x80012008u, kAddiu, kAddiu},            // no site there
    };
    for (const Case &c : cases) {
        psx_mod_immediate_begin_session(0);
        select_in_activation(3, c.selector);
        EXPECT_EQ(g_psx_mod_immediate_live, c.selector != 0);
        EXPECT_EQ(psx_mod_immediate_patch(c.pc, c.word), c.want) << "selector " << c.selector << " at 0x" << std::hex << c.pc;
    }
    psx_mod_immediate_begin_session(0);
    select_in_activation(4, 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80012000u, 0x2403000Au), 0x24030032u) << "each word its own site's value";
}

TEST_F(Sites, SelectorsAreTakenOnlyDuringActivationAndOfflineWhenNotZero) {
    const ModImmediateSite site = immediate(0x80012000u, kAddiu, 3, {20});
    ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 1), 0) << "outside activation";
    EXPECT_EQ(psx_mod_immediate_selector(3), 0);
    select_in_activation(64, 1, 0);
    select_in_activation(0, 16, 0);
    EXPECT_EQ(psx_mod_immediate_selector(64), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);

    EXPECT_EQ(psx_mod_immediate_begin_session(1), 1);
    select_in_activation(3, 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    select_in_activation(3, 1, 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0) << "a netplay session refused a selection";
    EXPECT_EQ(psx_mod_immediate_selector(3), 0);
    EXPECT_EQ(psx_mod_immediate_begin_session(0), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1) << "the next session starts valid";
    select_in_activation(3, 1);
    EXPECT_EQ(psx_mod_immediate_select(3), 1);
    psx_mod_immediate_reset();
    EXPECT_EQ(psx_mod_immediate_selector(3), 0);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
}

TEST_F(Sites, ASelectorWithoutSitesIsKeptButNothingGoesLive) {
    psx_mod_immediate_begin_session(0);
    select_in_activation(7, 2, 0);
    EXPECT_EQ(psx_mod_immediate_selector(7), 2);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    const ModImmediateSite site = immediate(0x80012000u, kAddiu, 7, {1, 2});
    ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 1);
}

TEST_F(Sites, FiveThousandImmediateSitesKeepTheFirst4096LessTheMalformed) {
    std::vector<ModImmediateSite> sites;
    for (uint32_t i = 0; i < 5000; i++) sites.push_back(immediate(0x80020000u + 4 * i, kAddiu, i % 64, {1}));
    sites[10].group = 64;
    sites[20].values.clear();
    sites[30].values.assign(16, 1);
    testing::internal::CaptureStderr();
    const int kept = psx_mod_immediate_set_sites(sites.data(), sites.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxzorvek: [[mod_immediate.sites]] lists 5000 sites; keeping the first 4096\n");
    EXPECT_EQ(kept, 4093);
    EXPECT_EQ(psx_mod_immediate_site_count(), 4093);
    psx_mod_immediate_begin_session(0);
    for (uint32_t g = 0; g < 64; g++) select_in_activation(g, 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000u + 4 * 4095, kAddiu), 0x24020001u);
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000u + 4 * 4096, kAddiu), kAddiu) << "site 4097 was not considered";
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000u + 4 * 10, kAddiu), kAddiu) << "a malformed one was dropped";
}

TEST_F(Sites, ClampSitesAreCappedFoundByAddressAndWordAndLiveOnRequest) {
    std::vector<DrawDistanceClampSite> sites;
    for (uint32_t i = 0; i < 300; i++) sites.push_back(clamp(0x80030000u + 4 * (299 - i), kAddu, 8, 100));
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), sites.size()), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxzorvek: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);
    EXPECT_NE(psx_draw_distance_clamp_find(0x80030000u + 4 * 299, kAddu), nullptr) << "the first listed";
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80030000u + 4 * 43, kAddu), nullptr) << "the 257th listed";

    const DrawDistanceClampSite one = clamp(0x80030000u, kAddu, 8, 100);
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 1);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0) << "no sites: kept, not live";
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(&one, 1), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1) << "the request was kept";
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    for (uint32_t form : {0x80030000u, 0x00030000u, 0xA0030000u}) EXPECT_NE(psx_draw_distance_clamp_find(form, kAddu), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80030000u, 0x01001821u), nullptr) << "another word";
    psx_mod_set_draw_distance_clamp(0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

// One interpreted step of `word` at pc with t0 = t0_value: v0 afterwards.
uint32_t step_v0(CPUState &cpu, uint32_t pc, uint32_t word, uint32_t t0_value) {
    psx_host_write_word(pc, word);
    cpu.gpr[R_T0] = t0_value;
    cpu.gpr[R_V0] = 0;
    uint32_t next = 0;
    exec_one_fetched(&cpu, pc, word, &next);
    return cpu.gpr[R_V0];
}

TEST_F(Sites, TheInterpreterPatchesThenClampsAndClampsOnlyInTheGamesText) {
    psx_dispatch_set_tables(&psx_testgame_tables);   // the game's text: 0x80010000..0x80010600
    constexpr uint32_t kInText = 0x80010100u, kOutside = 0x80100000u;
    const DrawDistanceClampSite sites[] = {clamp(kInText, kAddu, 8, 100), clamp(kOutside, kAddu, 8, 100),
                                           clamp(kInText + 4, 0x25020005u, 8, 100)};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(sites, 3), 3);
    psx_mod_set_draw_distance_clamp(1);
    EXPECT_EQ(step_v0(cpu, kInText, kAddu, 0x7FFFFFFFu), 100u);
    EXPECT_EQ(step_v0(cpu, kInText, kAddu, (uint32_t)-5), (uint32_t)-5);
    EXPECT_EQ(step_v0(cpu, kOutside, kAddu, 0x7FFFFFFFu), 0x7FFFFFFFu) << "outside the game's text";

    // addiu $v0, $t0, 2 patched to addiu $v0, $t0, 5: the clamp looks up the patched word.
    const ModImmediateSite imm = immediate(kInText + 4, 0x25020002u, 1, {5});
    ASSERT_EQ(psx_mod_immediate_set_sites(&imm, 1), 1);
    psx_mod_immediate_begin_session(0);
    select_in_activation(1, 1);
    EXPECT_EQ(step_v0(cpu, kInText + 4, 0x25020002u, 0x7FFFFFFFu), 105u);
    EXPECT_EQ(step_v0(cpu, kOutside + 8, 0x25020002u, 1), 3u) << "no site there";
    psx_dispatch_set_tables(nullptr);
}

}  // namespace
