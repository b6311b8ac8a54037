// The host's work after a state load: a whole headless session of the kit's state_frames
// program (its game.toml names the entry pc) saves slot 1 and loads it back through the
// save-state requests at the machine's safe point; the load is shown, the next frame finds the
// presentation reset, and the post-load probe reports the 300 VBlanks after it, then the
// session is left for a launcher that closes. The probe's stall report on a machine that draws
// nothing; a load without the switch; the rollback-snapshot variant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cpu_state.h"
#include "disc_fixtures.h"
#include "frame_diag.h"
#include "frame_present.h"
#include "game_config.h"
#include "gpu.h"
#include "host_settings.h"
#include "host_options.h"
#include "host_present_cadence.h"
#include "host_prompt.h"
#include "host_session.h"
#include "host_startup_state.h"
#include "host_title_config.h"
#include "host_title_setters_recorder.h"
#include "host_vblank.h"
#include "mod_host_functions.h"
#include "post_load_probe.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_frontend_savestate.h"
#include "psx_host_audio.h"
#include "psx_machine.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "savestate.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kPacerSentinel = 0x1234;

// What the test's hooks saw: the request steps, and the first frame after the load.
struct LoadSeen {
    int step;                  // 0 nothing asked, 1 save asked, 2 load asked, 3 loaded
    uint64_t load_frame;       // the frame the load completed in
    uint32_t epoch_before;
    bool after_seen;           // the frame hook ran after the load
    uint64_t pacer_after;
    PresentLoadFlags flags_after;
};
LoadSeen s_seen;

// Saves slot 0 at frame 10 and loads it at frame 20; requests go through the save-state
// module, which carries them out at the next safe point. Once the probe has run out the session
// is left (the launcher then closes).
void request_hook(uint64_t, uint32_t, uint64_t) {
    if (s_seen.step == 0 && psx_frame_count() >= 10) {
        if (savestate_request_save(0)) s_seen.step = 1;
    } else if (s_seen.step == 1 && psx_frame_count() >= 20 && savestate_slot_exists(0)) {
        s_seen.epoch_before = g_fmv_timeline_epoch;
        s_frame_pacer = kPacerSentinel;   // anchored before the load
        if (savestate_request_load(0)) s_seen.step = 2;
    } else if (s_seen.step == 2 && savestate_take_load_completed()) {
        s_seen.step = 3;
        s_seen.load_frame = psx_frame_count();
    } else if (s_seen.step == 3 && s_seen.after_seen && !post_load_probe_armed()) {
        s_seen.step = 4;
        psx_cycle_sample_hook = nullptr;
        g_netplay_from_lobby = 1;
        psx_request_return_to_lobby();
    }
}

int closing_launcher(const char *, ZorvekLauncherCSettings *, const char *, const char *, char *, int) { return 1; }

// Runs in the VBlank body: the first frame after the load records what the load left.
void after_load_hook(void) {
    if (s_seen.step < 3 || s_seen.after_seen) return;
    s_seen.after_seen = true;
    s_seen.pacer_after = s_frame_pacer;
    present_load_flags(&s_seen.flags_after);
}

// Registered twice: runs twice in every VBlank of the running program.
uint64_t s_hook_runs;
void count_run(void) { s_hook_runs++; }

void on_entered(int) {
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = request_hook;
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

class StateLoadSession : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_STATE_DIR", m_dir.path().c_str(), 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        setenv("PSX_BIOS_HLE", "0", 1);
        host_settings_reset_for_test();
        host_cadence_reset_for_test();
        host_session_reset_for_test();
        frame_present_reset_for_test();
        s_seen = LoadSeen{};
        host_settings_update([&](HostSettings &s) { s.headless = true; });
    }
    void TearDown() override {
        psx_cycle_sample_hook = nullptr;
        host_session_set_seams(nullptr);
        host_session_reset_for_test();
        host_settings_update([&](HostSettings &s) { s.headless = false; });
        host_settings_reset_for_test();
        unsetenv("PSX_STATE_DIR");
        unsetenv("SDL_AUDIO_DRIVER");
        unsetenv("PSX_BIOS_HLE");
        unsetenv("PSX_POST_LOAD_PROBE");
        psx_env_forget_all();
        g_netplay_from_lobby = 0;
    }
    // The title: the program's executable and a disc holding it beside a game.toml naming its
    // entry pc.
    void apply_title(HostStartupState *st) {
        const std::string exe = psx_test_read_file(PSX_GUEST_DIR "/state_frames.exe");
        m_dir.write("state_frames.exe", exe);
        ASSERT_FALSE(disc_make_iso_files(m_dir.path(), "frames.iso",
                                         {{"SYSTEM.CNF", "BOOT = cdrom:\\ZKRN_990.02;1\r\n"}, {"ZKRN_990.02", exe}})
                         .empty());
        const fs::path toml = m_dir.write(
            "game.toml", "[game]\nname = \"Frames\"\nid = \"ZKRN-99002\"\nexe = \"state_frames.exe\"\n"
                         "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\ntext_size = \"0x2000\"\n"
                         "stack_base = \"0x801FFFF0\"\ndisc = \"frames.iso\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n");
        PSXZorvekV4::GameConfig game;
        char err[512];
        ASSERT_EQ(config_load_game(toml, &game, err, sizeof err), 1) << err;
        testing::internal::CaptureStdout();
        host_apply_title_config(game, host_title_setters_recorder(), st);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(st->entry_pc, 0x80010000u);
    }
    // One whole session; its standard output and error.
    void run(std::string *out, std::string *err) {
        HostStartupState st;
        apply_title(&st);
        if (HasFatalFailure()) return;
        st.bios_path = PSX_GUEST_DIR "/state_frames.rom";
        st.bios_given = true;
        st.memcard_dir = m_dir.path();
        HostStartupOptions opt;
        psx_netplay_config_defaults(&opt.netplay);
        const HostSessionSeams seams{closing_launcher, on_entered};
        host_session_set_seams(&seams);
        mod_register_frame_hook(after_load_hook);
        mod_register_frame_hook(count_run);
        mod_register_frame_hook(count_run);
        s_hook_runs = 0;
        mod_run_frame_hooks();
        m_hook_runs_per_frame = s_hook_runs;   // earlier runs of this test may have added more
        s_hook_runs = 0;
        VblankStats before;
        vblank_stats(&before);
        const std::string argv0 = (m_dir.path() / "psxzorvek").string();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = host_session_run(argv0.c_str(), opt, &st);
        *out = testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0) << *err;
        VblankStats after;
        vblank_stats(&after);
        m_bodies = after.bodies - before.bodies;
    }
    PsxTempDir m_dir;
    uint64_t m_hook_runs_per_frame = 0, m_bodies = 0;
};

TEST_F(StateLoadSession, LoadIsShownTheNextFrameStartsAfreshAndTheProbeReports) {
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    psx_env_forget_all();
    std::string out, err;
    run(&out, &err);
    ASSERT_EQ(s_seen.step, 4) << out;
    EXPECT_GT(m_bodies, 300u);
    EXPECT_GE(m_hook_runs_per_frame, 2u);
    EXPECT_EQ(s_hook_runs, m_hook_runs_per_frame * m_bodies) << "a hook registered twice runs twice a frame";
    EXPECT_NE(out.find("savestate: SAVED slot 0"), std::string::npos) << out;
    EXPECT_NE(out.find("savestate: LOADED slot 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Loaded slot 1 (2000 ms)"), std::string::npos) << out;
    EXPECT_EQ(g_fmv_timeline_epoch, s_seen.epoch_before + 1);
    ASSERT_TRUE(s_seen.after_seen);
    EXPECT_EQ(s_seen.pacer_after, 0u) << "the pacer re-anchors";
    EXPECT_EQ(s_seen.flags_after.force_present, 1);
    EXPECT_EQ(s_seen.flags_after.disabled_frame_presented, 0);
    EXPECT_FALSE(s_seen.flags_after.blend_history) << "smoothing starts afresh";
    EXPECT_EQ(s_seen.flags_after.d24_cutover_blank, 0);

    const size_t armed =
        err.find("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
    ASSERT_NE(armed, std::string::npos) << err;
    size_t at = armed;
    for (int n : {1, 2, 31, 32, 45, 60, 285, 300}) {
        const size_t found = err.find("post_load_probe #" + std::to_string(n) + ": live=0x", at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: #" << n;
        at = found;
    }
    EXPECT_NE(err.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=", at), std::string::npos);
    // Past the first 32 only every 15th, the stalled ones and the last are reported.
    const size_t lines = count_of(err, "post_load_probe #");
    const size_t stalled = count_of(err, " gp0=0 ");
    EXPECT_GE(lines, 32u + 18u);
    EXPECT_LE(lines, 32u + 18u + stalled);
    EXPECT_EQ(count_of(err, "post_load_probe #301:"), 0u);
}

class PostLoadProbe : public ::testing::Test {
protected:
    void SetUp() override {
        static CPUState cpu;   // outlives the test: threads of the machine may read it
        ASSERT_TRUE(psx_test_boot(&cpu));
    }
    void TearDown() override { post_load_probe_stop(); }
};

TEST_F(PostLoadProbe, EveryStalledVblankIsReportedAndTheEndRestartsTheHistograms) {
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    for (int i = 0; i < 40; i++) post_load_probe_on_vblank(0, 0);   // nothing drawn: all stalled
    gpu_write_gp0(0x02000000);   // a fill: three GP0 words
    gpu_write_gp0(0);
    gpu_write_gp0(0x00100010);
    post_load_probe_on_vblank(1, 1);
    for (int i = 41; i < POST_LOAD_PROBE_VBLANKS; i++) post_load_probe_on_vblank(0, 0);
    post_load_probe_on_vblank(0, 0);   // runs out: no line
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(post_load_probe_armed());
    EXPECT_EQ(count_of(err, "post_load_probe #"), 299u) << "every VBlank but the one with traffic";
    EXPECT_EQ(count_of(err, "post_load_probe #41:"), 0u);
    EXPECT_NE(err.find("post_load_probe STALL_END at #41 after 40 vblanks (irq_pc=0x"), std::string::npos) << err;
    EXPECT_NE(err.find("post_load_probe stall_pcs (end): 0x"), std::string::npos);
    EXPECT_NE(err.find("post_load_probe live_pcs (end): 0x"), std::string::npos);
    EXPECT_NE(err.find("\xC3\x97"), std::string::npos) << "each PC with its count";
    EXPECT_NE(err.find("post_load_probe stall_pcs (done-still-stalled):"), std::string::npos);
    EXPECT_NE(err.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=3\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("post_load_probe #40: "), std::string::npos);
    EXPECT_NE(err.find(" turbo=0 "), std::string::npos);
}

TEST_F(PostLoadProbe, LoadWithoutTheSwitchStopsARunningProbeAndResynchronisesTheAudio) {
    unsetenv("PSX_POST_LOAD_PROBE");
    psx_env_forget_all();
    g_host_audio.audio_cycle_resync = 0;
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    ASSERT_TRUE(post_load_probe_armed());
    psx_frontend_on_savestate_loaded();
    post_load_probe_on_vblank(0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(post_load_probe_armed());
    EXPECT_EQ(count_of(err, "post_load_probe #"), 0u);
    EXPECT_EQ(g_host_audio.audio_cycle_resync, 1) << "the next audio pump flushes the SPU output";
    g_host_audio.audio_cycle_resync = 0;
}

TEST_F(PostLoadProbe, RollbackLoadForcesAPresentOnlyForAMovieOrA24BitDisplay) {
    frame_present_reset_for_test();
    const uint32_t epoch = g_fmv_timeline_epoch;
    g_host_audio.audio_cycle_resync = 0;
    EXPECT_EQ(psx_frontend_on_rb_snap_loaded(), 0) << "the session's answer: no session merged no pad";
    PresentLoadFlags f;
    present_load_flags(&f);
    EXPECT_EQ(g_fmv_timeline_epoch, epoch + 1);
    EXPECT_EQ(g_host_audio.audio_cycle_resync, 1);
    EXPECT_EQ(f.force_present, 0) << "a 15-bit display without a movie keeps its presentation";
    EXPECT_EQ(f.d24_saw_gap, 1);
    gpu_write_gp1(0x08000010);   // 24-bit display
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    psx_frontend_on_rb_snap_loaded();
    present_load_flags(&f);
    EXPECT_EQ(f.force_present, 1);
    EXPECT_EQ(f.d24_saw_gap, 0);
    EXPECT_EQ(f.d24_prev_mdec, 1);
    gpu_write_gp1(0x08000000);
    frame_present_reset_for_test();
}

}  // namespace
