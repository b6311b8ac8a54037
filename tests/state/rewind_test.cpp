// Rewind: the resolved settings, the capture cadence, eviction of the oldest snapshot, loading
// a past snapshot (newer ones dropped), a failed load, and the netplay freeze.
#include <cstdlib>
#include <string>

#include "host_osd.h"
#include "psx_env.h"
#include "psx_hot_flags.h"
#include "psx_loadstore.h"
#include "psx_rewind.h"
#include "rbe_snap_ring.h"
#include "state_test_util.h"

namespace {

uint32_t s_resumed_at;
int s_resumes;
void fake_resume(uint32_t pc) {
    s_resumed_at = pc;
    s_resumes++;
}

class Rewind : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        for (const char *v : {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_DEPTH", "PSX_REWIND_FMV_INTERVAL"}) unsetenv(v);
        psx_env_forget_all();
        psx_rewind_test_reset();
        psx_rewind_test_set_resume(fake_resume);
        s_resumes = 0;
    }
    void TearDown() override {
        psx_set_netplay_active(0);
        psx_rewind_test_reset();
        psx_rewind_test_set_resume(nullptr);
        for (const char *v : {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_DEPTH", "PSX_REWIND_FMV_INTERVAL"}) unsetenv(v);
        psx_env_forget_all();
        StateTest::TearDown();
    }
    void configure(unsigned depth, unsigned interval) {
        psx_rewind_set_enabled(1);
        psx_rewind_set_depth(depth);
        psx_rewind_set_interval(interval);
        testing::internal::CaptureStdout();
        psx_rewind_configure(kTestBios, kTestEntry);
        config_line = testing::internal::GetCapturedStdout();
    }
    // One VBlank of host work and a safe point, with the frame number in RAM.
    void frame() {
        psx_host_write_word(0x80100000, psx_rewind_frame() + 1);
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, cpu.pc);
    }
    std::string config_line;
};

struct EnvCase {
    const char *name, *var, *value;
    uint32_t interval, depth, fmv;
};

class RewindSettings : public Rewind, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(RewindSettings, ResolveFromTheEnvironment) {
    const EnvCase &c = GetParam();
    setenv(c.var, c.value, 1);
    psx_env_forget_all();
    psx_rewind_set_enabled(1);
    psx_rewind_configure(kTestBios, kTestEntry);
    EXPECT_EQ(psx_rewind_interval(), c.interval);
    EXPECT_EQ(psx_rewind_depth(), c.depth);
    EXPECT_EQ(psx_rewind_fmv_interval(), c.fmv);
}

INSTANTIATE_TEST_SUITE_P(Cases, RewindSettings, ::testing::Values(
    EnvCase{"interval_6", "PSX_REWIND_INTERVAL", "6", 4, 50, 4}, EnvCase{"interval_10", "PSX_REWIND_INTERVAL", "10", 8, 50, 4},
    EnvCase{"interval_13", "PSX_REWIND_INTERVAL", "13", 12, 50, 4}, EnvCase{"interval_0", "PSX_REWIND_INTERVAL", "0", 1, 50, 4},
    EnvCase{"interval_100", "PSX_REWIND_INTERVAL", "100", 15, 50, 4}, EnvCase{"interval_empty", "PSX_REWIND_INTERVAL", "", 15, 50, 4},
    EnvCase{"depth_1", "PSX_REWIND_DEPTH", "1", 15, 50, 4}, EnvCase{"depth_125", "PSX_REWIND_DEPTH", "125", 15, 100, 4},
    EnvCase{"depth_126", "PSX_REWIND_DEPTH", "126", 15, 150, 4}, EnvCase{"depth_175", "PSX_REWIND_DEPTH", "175", 15, 150, 4},
    EnvCase{"depth_500", "PSX_REWIND_DEPTH", "500", 15, 200, 4}, EnvCase{"depth_minus_3", "PSX_REWIND_DEPTH", "-3", 15, 200, 4},
    EnvCase{"fmv_0", "PSX_REWIND_FMV_INTERVAL", "0", 15, 50, 1}, EnvCase{"fmv_40", "PSX_REWIND_FMV_INTERVAL", "40", 15, 50, 16}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Rewind, OnOffFollowsPsxRewindOverTheHost) {
    setenv("PSX_REWIND", "0", 1);
    psx_env_forget_all();
    configure(50, 15);
    EXPECT_EQ(psx_rewind_enabled(), 0) << "0 keeps it off though the host asks";
    psx_rewind_test_reset();
    setenv("PSX_REWIND", "1", 1);
    psx_env_forget_all();
    psx_rewind_configure(kTestBios, kTestEntry);
    EXPECT_EQ(psx_rewind_enabled(), 1) << "1 turns it on without a host request";
}

TEST_F(Rewind, SettersSnapAndTheLineReportsTheHistory) {
    configure(0, 30);
    EXPECT_EQ(psx_rewind_depth(), 50u);
    EXPECT_EQ(psx_rewind_interval(), 15u);
    EXPECT_NE(config_line.find("psxzorvek: rewind on (interval=15 fmv=4 depth=50 ~12.5s)"), std::string::npos) << config_line;
}

TEST_F(Rewind, CadenceAndEvictionOfTheOldest) {
    configure(50, 1);
    for (int i = 0; i < 51; i++) frame();
    EXPECT_EQ(psx_rewind_snap_count(), 50);
    EXPECT_EQ(psx_rewind_tick_at(0), 2u) << "tick 1 was evicted";
    EXPECT_EQ(psx_rewind_tick_at(49), 51u);
    EXPECT_EQ(psx_rewind_selected(), 49) << "the newest is selected";
    ASSERT_NE(psx_rewind_thumb_at(0), nullptr);
}

TEST_F(Rewind, LoadingAPastSnapshotDropsNewerOnes) {
    configure(50, 4);
    for (int i = 0; i < 20; i++) frame();   // captures at 1, 5, 9, 13, 17
    ASSERT_EQ(psx_rewind_snap_count(), 5);
    ASSERT_EQ(psx_rewind_request_load(2), 1);   // the third-newest, tick 9
    testing::internal::CaptureStdout();
    psx_rewind_poll(&cpu, cpu.pc);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_resumes, 1);
    EXPECT_EQ(psx_rewind_snap_count(), 3);
    EXPECT_EQ(psx_rewind_tick_at(2), 9u);
    EXPECT_EQ(psx_rewind_frame(), 9u);
    EXPECT_EQ(psx_read_word(0x80100000), 9u) << "RAM of the loaded frame";
    char shown[64] = "";
    EXPECT_EQ(host_osd_message_text(shown, sizeof shown), 1);
    EXPECT_STREQ(shown, "Rewind loaded") << out;
    for (int i = 0; i < 4; i++) frame();
    EXPECT_EQ(psx_rewind_snap_count(), 4) << "the next snapshot one interval after the loaded tick";
    EXPECT_EQ(psx_rewind_tick_at(3), 13u);
}

TEST_F(Rewind, NetplayStopsTheFrameCounter) {
    configure(50, 1);
    frame();
    psx_set_netplay_active(1);
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(psx_rewind_frame(), 1u);
    EXPECT_EQ(psx_rewind_snap_count(), 1);
}

TEST_F(Rewind, DiscardHistoryKeepsCounting) {
    configure(50, 1);
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(psx_rewind_discard_history(), 3);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    frame();
    EXPECT_EQ(psx_rewind_tick_at(0), 4u);
}

}  // namespace
