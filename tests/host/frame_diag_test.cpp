// Frame diagnostics: the accounting switches and the benchmark window, the frame report
// switch, and the FPS readout's texts, on a fake clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame_diag.h"
#include "host_key_targets.h"
#include "host_osd.h"
#include "host_prompt.h"
#include "host_settings.h"
#include "psx_fake_clock.h"

namespace {

// Plays frames through the frame diagnostics on a fake clock and checks what they print, the
// interval they adopt, the on-screen status line and the stack samples. The fixture clears the
// switches and resets the state around each of its tests; a test then sets its variables and calls
// run_frames, which captures both output streams. The diagnostic state outlives a run_frames call,
// so a test can continue a run where it stopped.
size_t count_of(const std::string &s, const std::string &what) {
    size_t n = 0;
    // The search resumes one character after a hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

class FrameDiag : public ::testing::Test {
protected:
    PsxFakeClock clock;
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Runs before and after each test, so a switch inherited from the shell cannot alter a result
    // and none leaks into the next test.
    static void clear() {
        for (const char *v : {"PSX_RUNTIME_PERF_DIAG", "PSX_RUNTIME_PERF_DIAG_MS", "PSX_BENCH_WINDOW", "PSX_FRAME_REPORT_MS",
                              "PSX_FPS_TELEMETRY"})
            unsetenv(v);
        frame_diag_reset_for_test();
        host_osd_reset_for_test();
    }
    // Frames first..last, one NTSC period apart; standard output and error of the run.
    void run_frames(uint64_t first, uint64_t last, std::string *out, std::string *err) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int here;
        for (uint64_t f = first; f <= last; f++) {
            frame_diag_tick(f, &here, 0);
            // Time passes between the tick and the end of the body, so both the frame period and
            // the measured body are 16.683 ms.
            clock.advance_us(16683);
            frame_diag_body_end();
        }
        *out = testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
    }
};

struct IntervalCase {
    const char *name;
    const char *value;
    uint32_t want_ms;
    bool want_warning;
};

class PerfInterval : public FrameDiag, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(PerfInterval, IsClampedOrKeepsTheDefault) {
    const IntervalCase &c = GetParam();
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", c.value, 1);
    std::string out, err;
    run_frames(1, 1, &out, &err);
    EXPECT_EQ(g_runtime_perf.interval_ms, c.want_ms);
    // Compares presence with want_warning, so a clamped value must also stay silent.
    EXPECT_EQ(err.find("psxzorvek: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='" + std::string(c.value) + "'\n") !=
                  std::string::npos,
              c.want_warning);
    EXPECT_NE(out.find("psxzorvek: runtime perf diagnostics enabled: interval=" + std::to_string(c.want_ms) + " ms\n"),
              std::string::npos);
}

// Numbers outside 250 to 600000 are pulled to the nearer limit without a warning, while text that
// is not a plain positive number keeps the default of 5000 and is reported.
INSTANTIATE_TEST_SUITE_P(Cases, PerfInterval, ::testing::Values(
    IntervalCase{"below_range", "100", 250, false},
    IntervalCase{"in_range", "1000", 1000, false},
    IntervalCase{"above_range", "900000", 600000, false},
    IntervalCase{"letters", "12a", 5000, true},
    IntervalCase{"negative", "-5", 5000, true}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(FrameDiag, BenchWindowPrintsOneLineAtItsEndFrame) {
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_BENCH_WINDOW", "10:20", 1);
    std::string out, err;
    run_frames(1, 19, &out, &err);
    EXPECT_EQ(count_of(out, "[BENCH]"), 0u);
    EXPECT_NE(out.find(", bench=10:20\n"), std::string::npos);
    // Continues the same run, but out is replaced, so it now holds only the output of frames 20 to
    // 40.
    run_frames(20, 40, &out, &err);
    ASSERT_EQ(count_of(out, "[BENCH]"), 1u);
    // With a start position of 0, rfind can match only at the beginning, which makes this a
    // starts-with test.
    EXPECT_EQ(out.rfind("[BENCH] window=10:20 frames=", 0), 0u) << out;
    // From the tick of frame 10 to the tick of frame 20 the clock advances ten times: 10 x 16.683
    // = 166.83 ms.
    EXPECT_NE(out.find(" wall_ms=166.83"), std::string::npos) << "ten frames of 16.683 ms: " << out;
}

struct WindowCase {
    const char *name;
    const char *value;
};

class BadBenchWindow : public FrameDiag, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(BadBenchWindow, IsReportedAndIgnored) {
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_BENCH_WINDOW", GetParam().value, 1);
    std::string out, err;
    run_frames(1, 30, &out, &err);
    EXPECT_EQ(count_of(out, "[BENCH]"), 0u);
    // The whole stream is compared, so the warning must appear exactly once in 30 frames and
    // nothing else may be written there.
    EXPECT_EQ(err, "psxzorvek: ignoring invalid PSX_BENCH_WINDOW='" + std::string(GetParam().value) +
                       "' (expected start:end, start >= 1, end > start)\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBenchWindow,
                         ::testing::Values(WindowCase{"reversed", "10:5"}, WindowCase{"zero_start", "0:5"},
                                           WindowCase{"trailing", "1:5x"}, WindowCase{"no_colon", "15"},
                                           WindowCase{"equal", "7:7"}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(FrameDiag, NegativeFrameReportIntervalIsOff) {
    setenv("PSX_FRAME_REPORT_MS", "-5", 1);
    std::string out, err;
    // 200 frames span about 3.3 s, long enough for reports of a one-second interval to show up.
    run_frames(1, 200, &out, &err);
    EXPECT_EQ(count_of(out, "frame report"), 0u);
    EXPECT_EQ(count_of(out, "psxzorvek: frames="), 0u);
}

TEST_F(FrameDiag, FrameReportPrintsEveryInterval) {
    setenv("PSX_FRAME_REPORT_MS", "1000", 1);
    std::string out, err;
    // 130 frames span about 2.17 s, which holds two intervals of 1000 ms but not a third.
    run_frames(1, 130, &out, &err);
    EXPECT_EQ(count_of(out, "psxzorvek: frame report every 1000 ms\n"), 1u);
    EXPECT_EQ(count_of(out, "psxzorvek: frames="), 2u);
    EXPECT_NE(out.find(" fps=60.0 "), std::string::npos) << out;
}

struct FpsTextCase {
    const char *name;
    double fps;
    int pal;
    double display;
    const char *want;
};

class FpsText : public ::testing::TestWithParam<FpsTextCase> {};

TEST_P(FpsText, FollowsTheReadoutFormat) {
    const FpsTextCase &c = GetParam();
    char text[96];
    frame_diag_fps_status_text(text, sizeof text, c.fps, c.pal, c.display);
    EXPECT_STREQ(text, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, FpsText, ::testing::Values(
    FpsTextCase{"ntsc_full_speed", 59.94, 0, 0, "Game 60 FPS  1.00x"},
    FpsTextCase{"pal_full_speed", 50.0, 1, 0, "Game 50 FPS  1.00x"},
    FpsTextCase{"ntsc_half", 29.97, 0, 0, "Game 30 FPS  0.50x"},
    FpsTextCase{"with_display", 59.94, 0, 120, "Game 60 FPS  1.00x | Display 120 FPS"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(FrameDiag, FpsReadoutSetsTheStatusLineEverySecond) {
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    host_settings_update([&](HostSettings &s) { s.headless = false; });
    std::string out, err;
    // A full second takes 60 periods (1000.98 ms), and 60 / 1.00098 gives 59.94, printed as 59.9.
    // 62 frames hold just one such second, hence a single line.
    run_frames(1, 62, &out, &err);
    EXPECT_EQ(err, "[FPS] game: 59.9 fps (1.00x) | frames: 61\n");
    const uint32_t *px;
    int w, h;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 18 * 16 + 8) << "\"Game 60 FPS  1.00x\"";
    EXPECT_EQ(host_key_fps_readout_toggle(), 0);
    EXPECT_EQ(host_osd_image(&px, &w, &h), 0) << "the hotkey turns the readout off";
}

TEST_F(FrameDiag, StackSamplesEvery128thFrame) {
    std::string out, err;
    // No switch is set here, so the sampling must work without any. Frames 128 and 256 fall within
    // the run and the next would be 384, so there are two samples and index 1 holds frame 256.
    run_frames(1, 300, &out, &err);
    EXPECT_EQ(g_stack.prof_seq, 2u);
    EXPECT_EQ(g_stack.prof[1].frame, 256u);
    EXPECT_GT(g_stack.used_max_kb, 0u);
    EXPECT_EQ(g_stack.frame_now, 300u);
}

}  // namespace
