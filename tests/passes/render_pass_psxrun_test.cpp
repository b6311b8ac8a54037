// Render passes played by psxrun's test plug-in on a kit scene: every guest frame the scene's
// drawing span runs again in a pass, at the pass's phase. The run must print what a run
// without passes prints; spans that loop, read the CD-ROM or touch the SPU must be stopped or
// filtered as the console's state demands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "guest_paths.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {
const std::string kScene = std::string(PSX_GUEST_DIR) + "/pass_scene.exe";

// The scene's spans and word as its TTY names them.
struct Spans {
    std::string word, scene, loop, cd, spu;
};

std::string span_of(const std::string &out, const std::string &name) {
    std::smatch m;
    const std::regex line(name + " ([0-9a-f]{8}) ([0-9a-f]{8})");
    if (!std::regex_search(out, m, line)) return "";
    return "0x" + m[1].str() + ":0x" + m[2].str();
}

uint64_t stat(const std::string &err, const std::string &key) {
    std::smatch m;
    const std::regex field("\"" + key + "\":([0-9]+)");
    if (!std::regex_search(err, m, field)) return ~0ull;
    return std::stoull(m[1].str());
}

class RenderPassPsxrun : public ::testing::Test {
protected:
    PsxTempDir state;
    Spans spans;
    PsxRunOutput plain;
    void SetUp() override {
        setenv("PSX_STATE_DIR", state.path().c_str(), 1);
        // The spans are named at the start; 60 frames, as the faulting spans' runs play.
        plain = psx_test_psxrun(PSXRUN_BIN, {"--exe", kScene, "--frames", "60"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(plain.out, m, std::regex("word ([0-9a-f]{8})")));
        spans = {"0x" + m[1].str(), span_of(plain.out, "scene"), span_of(plain.out, "loop"), span_of(plain.out, "cd"),
                 span_of(plain.out, "spu")};
        ASSERT_FALSE(spans.spu.empty()) << plain.out;
    }
    void TearDown() override {
        unsetenv("PSX_STATE_DIR");
        unsetenv("PSX_RENDER_PASS_VERIFY");
        unsetenv("PSX_RENDER_PASS_WATCHDOG");
    }
    PsxRunOutput with_span(const std::string &span, std::vector<std::string> more = {}, const char *frames = "400") {
        std::vector<std::string> args = {"--exe", kScene, "--frames", frames, "--pass-span", span + ":" + spans.word};
        args.insert(args.end(), more.begin(), more.end());
        return psx_test_psxrun(PSXRUN_BIN, args);
    }
};

TEST_F(RenderPassPsxrun, VerifiedPassesEveryFrameChangeNothingTheGuestSees) {
    const std::string ram = "0x80010000:0x8000";
    const PsxRunOutput base = psx_test_psxrun(PSXRUN_BIN, {"--exe", kScene, "--frames", "400", "--ram", ram});
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    const PsxRunOutput r = with_span(spans.scene, {"--ram", ram});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, base.out);   // TTY, result and the RAM dump
    EXPECT_EQ(stat(r.err, "passes"), 300u) << r.err;
    EXPECT_EQ(stat(r.err, "verify_checks"), 300u);
    EXPECT_EQ(stat(r.err, "verify_mismatch"), 0u);
    EXPECT_EQ(stat(r.err, "spans"), 300u);
    EXPECT_EQ(stat(r.err, "aborted"), 0u);
}

TEST_F(RenderPassPsxrun, FaultingSpansAreStoppedOrFiltered) {
    // Once passes are disabled the plug-in falls back to motion-adaptive blending.
    const std::string fallback = "frame-interpolation blend = motion-adaptive";
    PsxRunOutput r = with_span(spans.loop, {}, "60");
    EXPECT_EQ(r.out.substr(0, plain.out.size()), plain.out);
    EXPECT_NE(r.out.find(fallback), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("render pass rolled back (guest-cycle watchdog"), std::string::npos) << r.err;
    EXPECT_EQ(stat(r.err, "watchdog"), 8u);
    EXPECT_GE(stat(r.err, "guest_cycles_last"), 8000000u);
    EXPECT_EQ(stat(r.err, "disabled"), 1u);

    r = with_span(spans.cd, {}, "60");
    EXPECT_EQ(r.out.substr(0, plain.out.size()), plain.out);
    EXPECT_EQ(stat(r.err, "last_device_read"), 0x1F801800u) << r.err;
    EXPECT_EQ(stat(r.err, "device_reads"), 8u);
    EXPECT_NE(r.err.find("\"reason\":\"device_read\""), std::string::npos);

    r = with_span(spans.spu, {}, "60");
    EXPECT_EQ(r.out, plain.out);
    const uint64_t passes = stat(r.err, "passes");
    EXPECT_GE(passes, 50u) << r.err;
    EXPECT_EQ(stat(r.err, "spu"), 2 * passes);   // two SPU registers
    EXPECT_EQ(stat(r.err, "dma"), 3 * passes);   // channel 4's three registers
    EXPECT_EQ(stat(r.err, "aborted"), 0u);
}

TEST_F(RenderPassPsxrun, WatchdogBudgetFromTheEnvironment) {
    setenv("PSX_RENDER_PASS_WATCHDOG", "5000", 1);
    PsxRunOutput r = with_span(spans.loop, {}, "30");
    EXPECT_NE(r.err.find("render pass watchdog lowered to 5000 guest cycles (PSX_RENDER_PASS_WATCHDOG)"),
              std::string::npos)
        << r.err;
    EXPECT_LT(stat(r.err, "guest_cycles_last"), 5000u + 65536u);
    setenv("PSX_RENDER_PASS_WATCHDOG", "999", 1);
    r = with_span(spans.loop, {}, "30");
    EXPECT_EQ(r.err.find("watchdog lowered"), std::string::npos) << r.err;
    EXPECT_GE(stat(r.err, "guest_cycles_last"), 8000000u);
}

TEST_F(RenderPassPsxrun, DumpFolderStaysInsideTheShotsFolder) {
    for (const char *folder : {"/tmp/passes", "../passes", "a/../../passes"}) {
        const PsxRunOutput r = with_span(spans.scene, {"--pass-dump", folder}, "5");
        EXPECT_NE(r.status, 0) << folder;
        EXPECT_NE(r.err.find(std::string("render pass dump folder must be relative and inside the shots folder: ") +
                             folder),
                  std::string::npos)
            << r.err;
    }
    const PsxRunOutput r = with_span(spans.scene, {"--pass-dump", "passes/one"}, "12");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::filesystem::path dir = state.path() / "shots" / "passes" / "one";
    size_t pictures = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(e.path().extension(), ".png");
        pictures++;
    }
    EXPECT_EQ(pictures, stat(r.err, "passes"));
    EXPECT_TRUE(std::filesystem::exists(dir / "g000_01_a32768.png"));
}
}  // namespace

// A stereo pair every guest frame: both eyes start from the same verified state, the second
// reusing the first's checkpoint, and the guest sees nothing of them.
TEST_F(RenderPassPsxrun, StereoPairsEveryFrameChangeNothingTheGuestSees) {
    const std::string ram = "0x80010000:0x8000";
    const PsxRunOutput base = psx_test_psxrun(PSXRUN_BIN, {"--exe", kScene, "--frames", "200", "--ram", ram});
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    setenv("PSX_STEREO_SHED", "0", 1);   // a loaded host must not shed pairs here
    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--exe", kScene, "--frames", "200", "--ram", ram, "--stereo-span", spans.scene + ":" + spans.word});
    unsetenv("PSX_STEREO_SHED");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, base.out);
    const uint64_t pairs = stat(r.err, "pairs");
    EXPECT_EQ(pairs, stat(r.err, "attempts")) << r.err;
    EXPECT_GE(pairs, 190u);
    EXPECT_EQ(stat(r.err, "failed"), 0u);
    EXPECT_EQ(stat(r.err, "checkpoint_saves"), pairs);
    EXPECT_EQ(stat(r.err, "checkpoint_reuses"), pairs);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\"eye_hashes\":\\[([0-9]+),([0-9]+)\\]")));
    EXPECT_EQ(m[1].str(), m[2].str());
    EXPECT_NE(r.err.find("\"eye_view\":[[-32,0,0],[32,0,0]]"), std::string::npos) << r.err;
}
