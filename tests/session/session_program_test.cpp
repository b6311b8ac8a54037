// The session as the program runs it: a copy of psxzorvek in a temporary package folder with
// the kit's sample ROM, headless or in a hidden window under Xvfb.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "disc_fixtures.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "session_loopback_port.h"

namespace fs = std::filesystem;

namespace {

// What the sample prints once it has run. Tests look for it as proof that the guest did its work,
// and for its absence as proof that a refused start never got that far.
const char kSampleLine[] = "checksum crc=ed867ed0 sum=59536000";

// Each test builds its own, so files written next to the copied program (game.toml, settings.toml)
// configure that copy alone, and what a run leaves behind goes to a state folder no other test
// shares. Everything lies below m_dir, so the object has to live until the last run has ended and
// its files have been read.
class Package {
public:
    Package() {
        m_exe = m_dir.path() / "psxzorvek";
        fs::copy_file(PSXZORVEK_BIN, m_exe);
        fs::create_directories(state());
    }
    const fs::path &dir() const { return m_dir.path(); }
    fs::path state() const { return m_dir.path() / "state"; }
    fs::path write(const std::string &rel, const std::string &bytes) const { return m_dir.write(rel, bytes); }
    // Runs the program with the state folder inside the package; under Xvfb when asked, with
    // program_env (NAME=VALUE) for the program alone, not for the X server.
    PsxRunOutput run(std::vector<std::string> args, bool xvfb = false,
                     const std::vector<std::string> &program_env = {}, const std::string &screen = "") const {
        // These go into the test's own environment for the child to inherit, and are removed after
        // the run so that the next test starts without them. The environment is shared by the
        // whole process, so two runs side by side cannot each have their own state folder this
        // way; env_command serves those.
        setenv("PSX_STATE_DIR", state().c_str(), 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        // The slow unwinder gives the leak check complete stacks, which the suppressions need to
        // recognise frames in system libraries.
        setenv("LSAN_OPTIONS", "suppressions=" PSX_LSAN_SYSTEM_SUPP ":fast_unwind_on_malloc=0", 1);
        std::string bin = m_exe.string();
        // The program name goes in first and the assignments in front of it, so {"--headless"}
        // with {"A=1"} becomes: /usr/bin/env A=1 <program> --headless. In the other order env
        // would take the program as its command and hand it the assignments as plain arguments.
        if (!program_env.empty()) {
            args.insert(args.begin(), m_exe.string());
            args.insert(args.begin(), program_env.begin(), program_env.end());
            bin = "/usr/bin/env";
        }
        PsxRunOutput r;
        if (xvfb) {
            // The screen size matters only here; a run without Xvfb ignores it.
            r = psx_test_psxrun_xvfb_screen(bin, args, screen);
        } else {
            r = psx_test_psxrun(bin, args);
        }
        unsetenv("PSX_STATE_DIR");
        unsetenv("SDL_AUDIO_DRIVER");
        unsetenv("LSAN_OPTIONS");
        return r;
    }
    // The same, headless, with `signal` sent once its output holds `seen`.
    PsxRunOutput run_signalled(const std::vector<std::string> &args, int signal, const std::string &seen) const {
        setenv("PSX_STATE_DIR", state().c_str(), 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        setenv("LSAN_OPTIONS", "suppressions=" PSX_LSAN_SYSTEM_SUPP ":fast_unwind_on_malloc=0", 1);
        // 30000 is in milliseconds: a program that has not ended by then gets SIGKILL, which the
        // caller sees in term_signal.
        PsxRunOutput r = psx_test_psxrun_signalled(m_exe.string(), args, signal, seen, 30000);
        unsetenv("PSX_STATE_DIR");
        unsetenv("SDL_AUDIO_DRIVER");
        unsetenv("LSAN_OPTIONS");
        return r;
    }
    std::string rom() const { return PSX_GUEST_DIR "/checksum.rom"; }
    // The program with its state folder and the dummy audio driver given to it alone, for runs
    // side by side: /usr/bin/env's arguments.
    std::vector<std::string> env_command(const std::vector<std::string> &args) const {
        // The assignments come before the program, as env expects. LSAN_OPTIONS is not among them,
        // so the caller sets it once for both programs before either starts.
        std::vector<std::string> cmd = {"PSX_STATE_DIR=" + state().string(), "SDL_AUDIO_DRIVER=dummy", m_exe.string()};
        cmd.insert(cmd.end(), args.begin(), args.end());
        return cmd;
    }

    // A title whose disc holds the sample, with the entry pc named.
    void add_title_and_disc() const {
        // The parts have to agree: BOOT in SYSTEM.CNF names the file stored on the disc, that file
        // holds the same bytes as sample.exe, and the stack address is the same in game.toml and
        // SYSTEM.CNF. The file ends after the [recompiler] table, so tests can append further
        // tables to it.
        write("game.toml", "[game]\nname = \"Sample\"\nid = \"ZKRN-99001\"\nexe = \"sample.exe\"\n"
                           "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\ntext_size = \"0x800\"\n"
                           "stack_base = \"0x801FFFF0\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n");
        const std::string exe = psx_test_read_file(PSX_GUEST_DIR "/checksum.exe");
        write("sample.exe", exe);
        fs::create_directories(dir() / "disc");
        // The disc is a bare .iso without a cue sheet, which the netplay case with require_cue
        // relies on.
        disc_make_iso_files(dir() / "disc", "sample.iso",
                            {{"SYSTEM.CNF", "BOOT = cdrom:\\ZKRN_990.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"},
                             {"ZKRN_990.01", exe}});
    }

private:
    PsxTempDir m_dir;
    fs::path m_exe;
};

// Each line in order, each found after the one before.
void expect_in_order(const std::string &out, const std::vector<std::string> &lines) {
    // Moves past each match, so one piece of text cannot satisfy two entries: in "a b a" the
    // entries {"a", "a"} match at 0 and then at 4. Other output may stand between the entries. The
    // assertion leaves only this helper, so the calling test goes on after a failure.
    size_t at = 0;
    for (const std::string &l : lines) {
        const size_t found = out.find(l, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << l << "\n" << out;
        at = found + l.size();
    }
}

TEST(SessionProgram, HeadlessRunPrintsItsLinesInOrderAndLeavesAnExitTrace) {
    Package pkg;
    PsxRunOutput r = pkg.run({"--headless", "--bios", pkg.rom()});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_in_order(r.out, {"psxzorvek runtime: loading BIOS from " + pkg.rom() + "\n",
                            "psxzorvek: renderer backend requested: software",
                            "psxzorvek: headless frontend enabled\n", "psxzorvek: bios_backend=",
                            "psxzorvek runtime: executing from PC=0xBFC00000\n", kSampleLine,
                            "psxzorvek runtime: execution completed, PC=0x",
                            "psxzorvek runtime: [slice diag] slice_fired="});
    const nlohmann::json j =
        nlohmann::json::parse(psx_test_read_file(pkg.state() / "psx_cps_exit_trace.json"));
    // The tail grows with the sequence number up to 128 entries: a sequence of 5 asks for 5
    // entries, one of 1000 for 128.
    const uint64_t seq = j["fntrace_seq"];
    EXPECT_EQ(j["tail"].size(), seq < 128 ? seq : 128);
    EXPECT_EQ(j["stack"].size(), 40u);
    EXPECT_FALSE(fs::exists(pkg.dir() / "psx_cps_exit_trace.json")) << "never in the package or working folder";
}

// A guest wedged inside an exception never reaches a VBlank: SIGTERM and SIGINT end the
// program all the same, by itself (the helper's SIGKILL waits 30 s), as a soft exit with the run
// report naming the signal and showing the guest inside its loop of address errors, which its
// line says it has entered, when the signal came.
TEST(SessionProgram, SignalsEndAWedgedGuestAsASoftExit) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // A new package for each signal, so the report read below can only come from this run.
        Package pkg;
        // The signal waits for the guest's own line, so it arrives when the guest is already in
        // the loop and not during start-up.
        PsxRunOutput r = pkg.run_signalled({"--headless", "--bios", PSX_GUEST_DIR "/wedged.rom"}, sig,
                                           "wedged: looping on address errors");
        EXPECT_EQ(r.term_signal, 0) << "it needed SIGKILL";
        EXPECT_EQ(r.status, 0) << r.err;
        const nlohmann::json report = nlohmann::json::parse(psx_test_read_file(pkg.state() / "psx_last_run_report.json"));
        // The reason is the same for both signals because the program leaves through its normal
        // exit; only exit_origin tells which signal caused it.
        EXPECT_EQ(report["reason"], "atexit");
        EXPECT_EQ(report["exit_origin"], sig == SIGTERM ? "signal_sigterm" : "signal_sigint");
        // The report keeps the register as hexadecimal text. Bits 2 to 6 of the MIPS cause
        // register hold the exception code, and 4 is an address error on a load or fetch: 0x10
        // shifted right by 2 gives 4.
        EXPECT_EQ((std::stoul(report["cpu"]["cause"].get<std::string>(), nullptr, 16) >> 2) & 31, 4u)
            << "inside the loop of address errors";
    }
}

struct EnvCase {
    const char *name;
    const char *var, *value;
    const char *line;  // expected on standard output
};

class SessionEnvironment : public ::testing::TestWithParam<EnvCase> {};

// A value that is not understood costs only its line: the run still has to end with status 0 and
// print the sample's line, for refused and accepted values alike.
TEST_P(SessionEnvironment, ReadAtSessionStartWithItsLine) {
    const EnvCase &c = GetParam();
    Package pkg;
    setenv(c.var, c.value, 1);
    PsxRunOutput r = pkg.run({"--headless", "--bios", pkg.rom()});
    unsetenv(c.var);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos);
}

// A trailing x is accepted ("1.5x") but a leading one is not ("x2"). In the 1080p row, 1080 lines
// over the reference 240 make 4.5, and the expected request is the whole step below it, 4x.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionEnvironment,
    ::testing::Values(
        EnvCase{"supersample_refused", "PSX_SUPERSAMPLE", "x2", "psxzorvek: PSX_SUPERSAMPLE=x2 not understood (1.0..4.0)\n"},
        EnvCase{"supersample_taken", "PSX_SUPERSAMPLE", "1.5x", "psxzorvek: supersample 1.5x on the internal-resolution target\n"},
        EnvCase{"resolution_refused", "PSX_INTERNAL_RESOLUTION", "huge",
                "psxzorvek: PSX_INTERNAL_RESOLUTION=huge not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                "or lines)\n"},
        EnvCase{"resolution_cut_to_software", "PSX_INTERNAL_RESOLUTION", "1080p",
                "psxzorvek: internal resolution 1080p (reference 240 lines): 4x requested\n"},
        EnvCase{"aa_mode_refused", "PSX_AA_MODE", "msaa", "psxzorvek: PSX_AA_MODE=msaa not understood (off, fxaa, fxaa_hq)\n"},
        EnvCase{"geometry_correction", "PSX_GEOMETRY_CORRECTION", "1",
                "psxzorvek: geometry correction on, perspective texturing off (needs an internal resolution of 2x or more "
                "to be visible)\n"}),
    [](const auto &i) { return std::string(i.param.name); });

// Looks at one fixed path. Tests that need a display skip when it is missing, so a machine without
// Xvfb shows skipped tests instead of failures.
bool have_xvfb() { return fs::exists("/usr/bin/Xvfb"); }

struct DisplayResolutionCase {
    const char *name;
    const char *value;  // PSX_INTERNAL_RESOLUTION
    const char *line;
};

class SessionDisplayResolution : public ::testing::TestWithParam<DisplayResolutionCase> {};

// "display" and "auto" follow the game window (640 x 480 here), not the screen it is on
// (1280 x 960), and say what they chose.
TEST_P(SessionDisplayResolution, FollowsTheWindowAndSaysSo) {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb missing";
    Package pkg;
    // Only the width is given; the expected lines show the height that goes with it, 480. Then 480
    // / 240 gives the 2x they name, while the screen's 960 lines would give 4x, so a program that
    // measured the screen would not match.
    pkg.write("settings.toml", "[video]\nwindow_width = 640\n");
    const PsxRunOutput r = pkg.run({"--hidden-window", "--bios", pkg.rom()}, true,
                                   {std::string("PSX_INTERNAL_RESOLUTION=") + GetParam().value}, "1280x960x24");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(GetParam().line), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionDisplayResolution,
    ::testing::Values(
        DisplayResolutionCase{"display", "display",
                              "psxzorvek: internal resolution Match display (reference 240 lines): 2x for a window 480 "
                              "pixels high\n"},
        DisplayResolutionCase{"auto", "auto",
                              "psxzorvek: internal resolution auto (reference 240 lines): up to 2x for a window 480 "
                              "pixels high, following the load\n"}),
    [](const auto &i) { return std::string(i.param.name); });

// A cue sheet whose BIN is missing is refused for that fault (not as an image without an ISO
// header, nor as one found and verified), and the start ends: the disc asked for cannot play.
TEST(SessionProgram, ACueSheetWithoutItsBinIsToldAndTheStartEnds) {
    Package pkg;
    // The sheet is well formed apart from the file it names, so the missing BIN is the one fault
    // there is to report. The message has to give the sheet's bare name as well as the full path
    // it was asked to open.
    const fs::path cue = pkg.write("broken.cue", "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    PsxRunOutput r = pkg.run({"--headless", "--bios", pkg.rom(), "--disc", cue.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Disc Image Not Found: The cue sheet \"broken.cue\" references files that are not next to it: "
                         "\"missing.bin\".\n\nSelected path:\n" + cue.string()),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("ISO9660"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("found and verified"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("psxzorvek: the disc " + cue.string() + " cannot be played; exiting.\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find(kSampleLine), std::string::npos) << "no session";
}

// A GL driver the X server turns away (here: no DRI driver where Mesa looks) answers with an X
// error: the window and its presenter fall back to software as every other OpenGL failure does,
// and the hidden OpenGL of --headless-opengl ends with its line and status 1, never through
// Xlib's default handler.
TEST(SessionProgram, AGlDriverTheXServerRefusesFallsBackToSoftware) {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb missing";
    Package pkg;
    // Passed as program_env so that only the program loses its drivers; set in the test's
    // environment it would reach the X server too.
    const std::vector<std::string> no_driver = {"LIBGL_DRIVERS_PATH=/nonexistent"};
    const PsxRunOutput window = pkg.run({"--hidden-window", "--bios", pkg.rom()}, true, no_driver);
    const PsxRunOutput hidden = pkg.run({"--headless-opengl", "--bios", pkg.rom()}, true, no_driver);
    // The same refusal has two outcomes: the game window can still present in software, so its
    // guest runs to the end, while --headless-opengl was asked for OpenGL itself and ends with
    // status 1.
    EXPECT_EQ(window.status, 0) << window.out << window.err;
    EXPECT_NE(window.out.find("psxzorvek: window without OpenGL: the X server refused the driver: BadValue"),
              std::string::npos)
        << window.out;
    EXPECT_NE(window.out.find(kSampleLine), std::string::npos) << window.out;
    EXPECT_EQ(hidden.status, 1) << hidden.err;
    EXPECT_NE(hidden.err.find("psxzorvek: hidden OpenGL window failed: the X server refused the driver: BadValue"),
              std::string::npos)
        << hidden.err;
    // The text looked for is what Xlib's default error handler prints before it ends the process.
    // Both streams are searched, so it cannot hide in either.
    for (const PsxRunOutput *r : {&window, &hidden})
        EXPECT_EQ((r->out + r->err).find("X Error of failed request"), std::string::npos) << r->err;
}

struct FatalCase {
    const char *name;
    std::vector<std::string> args;
    const char *line;
    bool xvfb;        // run with a display
    const char *env;  // NAME=VALUE for the run, or null
};

// Covers starts that cannot go on. Each row has to give its own line on standard error and status
// 1, and the guest must not have printed anything of its result.
class SessionFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(SessionFatal, EndsWithItsLineAndStatusOne) {
    const FatalCase &c = GetParam();
    if (c.xvfb && !have_xvfb()) GTEST_SKIP() << "Xvfb missing";
    Package pkg;
    std::vector<std::string> args;
    // "ROM" in a row stands for the sample's path, which is filled in here because the package
    // exists only once the test runs.
    for (const std::string &a : c.args) args.push_back(a == "ROM" ? pkg.rom() : a);
    const std::string env = c.env ? c.env : "";
    // Splits NAME=VALUE at the first equals sign: "SDL_VIDEO_DRIVER=no-such-driver" gives the name
    // before it and the value after it. A row without a variable gives an empty name, which is
    // then not used.
    const std::string env_name = env.substr(0, env.find('='));
    if (c.env) setenv(env_name.c_str(), env.substr(env.find('=') + 1).c_str(), 1);
    PsxRunOutput r = pkg.run(args, c.xvfb);
    if (c.env) unsetenv(env_name.c_str());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(kSampleLine), std::string::npos);
}

// The two rows with an unknown video driver need no display, since SDL already fails to
// initialise. The last row does need one: it has to get as far as creating a context, which then
// fails because Mesa is told to report version 3.1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFatal,
    ::testing::Values(FatalCase{"netplay_without_a_disc", {"--headless", "--bios", "ROM", "--netplay"},
                                "psxzorvek: netplay refused — no verified disc TOC fingerprint (mount the supported .cue "
                                "dump)\n", false, nullptr},
                      FatalCase{"window_without_video", {"--hidden-window", "--bios", "ROM"}, "SDL_Init failed: ", false,
                                "SDL_VIDEO_DRIVER=no-such-driver"},
                      FatalCase{"hidden_opengl_without_video", {"--headless-opengl", "--bios", "ROM"},
                                "psxzorvek: hidden OpenGL SDL init failed: ", false,
                                "SDL_VIDEO_DRIVER=no-such-driver"},
                      // A driver that offers no OpenGL 3.3 core context: the context fails, and the
                      // hidden run ends instead of drawing in software.
                      FatalCase{"hidden_opengl_refuses_fallback", {"--headless-opengl", "--bios", "ROM"},
                                "psxzorvek: hidden OpenGL validation unavailable; refusing fallback\n", true,
                                "MESA_GL_VERSION_OVERRIDE=3.1"}),
    [](const auto &i) { return std::string(i.param.name); });

// With no BIOS file anywhere the title's disc boots on the built-in kernel.
TEST(SessionRun, NoBiosBootsTheTitlesDiscOnTheBuiltInKernel) {
    Package pkg;
    pkg.add_title_and_disc();
    // No --bios is given and the package holds none, so the sample's line can only come from the
    // executable on the title's disc.
    PsxRunOutput r = pkg.run({"--headless"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_in_order(r.out, {"psxzorvek: BIOS: the built-in kernel (no retail BIOS chosen)\n",
                            "psxzorvek runtime: loading BIOS from (built-in kernel)\n", kSampleLine});
}

// The ignored flag says whether the value must be reported. An empty value is no request at all,
// so it must pass without a word, unlike a wrong one.
struct SlotCase {
    const char *name;
    const char *value;
    bool ignored;
};

class LoadSlot : public ::testing::TestWithParam<SlotCase> {};

TEST_P(LoadSlot, BadValuesAreIgnoredWithTheirLine) {
    const SlotCase &c = GetParam();
    Package pkg;
    pkg.add_title_and_disc();
    setenv("PSX_LOAD_SLOT", c.value, 1);
    PsxRunOutput r = pkg.run({"--headless", "--bios", PSX_GUEST_DIR "/bootrom.bin"});
    unsetenv("PSX_LOAD_SLOT");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string line = std::string("psxzorvek: PSX_LOAD_SLOT=") + c.value + " ignored (expected 0..11)\n";
    // Compares two truth values, so it checks both directions: the line must be there for a bad
    // value and must not be there for the empty one.
    EXPECT_EQ(r.err.find(line) != std::string::npos, c.ignored) << r.err;
    const std::string both = r.out + r.err;
    // The first and the last occurrence are the same when there is exactly one, and also when
    // there is none, since both searches then return npos. The empty case is therefore checked
    // separately below.
    EXPECT_EQ(both.find("PSX_LOAD_SLOT"), both.rfind("PSX_LOAD_SLOT")) << "one line at most";
    if (!c.ignored) {
        EXPECT_EQ(both.find("PSX_LOAD_SLOT"), std::string::npos) << both;
    }
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos) << r.out;
}

// 12 is the first number past the range 0..11, and "3x" shows that a number followed by other text
// is refused as a whole and not read as 3.
INSTANTIATE_TEST_SUITE_P(Cases, LoadSlot,
                         ::testing::Values(SlotCase{"twelve", "12", true}, SlotCase{"negative", "-1", true},
                                           SlotCase{"trailing", "3x", true}, SlotCase{"empty", "", false}),
                         [](const auto &i) { return std::string(i.param.name); });

struct WindowRunCase {
    const char *name;
    const char *renderer;
    const char *renderer_line;
    const char *context_line;  // null: none
    bool driver_leaks;         // the Vulkan driver leaves allocations the leak check cannot name
};

class SessionWindowRun : public ::testing::TestWithParam<WindowRunCase> {};

TEST_P(SessionWindowRun, HiddenWindowRunsToTheGuestsExit) {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb missing";
    const WindowRunCase &c = GetParam();
    Package pkg;
    // Turns off the leak check only for the row whose driver needs it, so the software row still
    // runs with it.
    if (c.driver_leaks) setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 1);
    PsxRunOutput r = pkg.run({"--hidden-window", "--bios", pkg.rom(), "--renderer", c.renderer}, true);
    if (c.driver_leaks) unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines = {c.renderer_line};
    // Only a row with a context line adds one: a std::string must not be built from a null
    // pointer.
    if (c.context_line) lines.push_back(c.context_line);
    // The lines common to every renderer come last, so a row passes only if its renderer, and its
    // context where it has one, was announced before the cadence line and the guest's result.
    lines.insert(lines.end(), {"psxzorvek: present cadence: ", kSampleLine, "psxzorvek runtime: execution completed"});
    expect_in_order(r.out, lines);
    EXPECT_EQ(r.out.find("headless frontend"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionWindowRun,
    ::testing::Values(WindowRunCase{"software", "software", "psxzorvek: renderer backend requested: software\n", nullptr, false},
                      WindowRunCase{"vulkan", "vulkan", "psxzorvek: renderer backend requested: vulkan\n",
                                    "psxzorvek: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n", true}),
    [](const auto &i) { return std::string(i.param.name); });

// OpenGL on the game window (hidden): its context and pipeline, presents drawn into the window,
// the guest run to its exit. An injected set-up failure (a driver that offers no OpenGL 3.3 core
// context) falls back to the software presenter with the set-up's line.
// llvmpipe's unwind tables deadlock the leak check's slow unwinder: it is off here.
TEST(SessionProgram, OpenGlOnTheHiddenWindowRunsToTheGuestsExit) {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb missing";
    Package pkg;
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 1);
    // Makes Mesa draw in software, so the test does not depend on the machine having a graphics
    // card or a driver for it.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    PsxRunOutput r = pkg.run({"--hidden-window", "--bios", pkg.rom(), "--renderer", "opengl"}, true);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_in_order(r.out, {"psxzorvek: renderer backend requested: opengl\n", "psxzorvek: OpenGL context created (",
                            "psxzorvek: GL GPU pipeline ready (internal scale ", "psxzorvek: GL textured batching = HLE\n",
                            "psxzorvek: renderer = opengl", kSampleLine, "psxzorvek runtime: execution completed"});
    // The run would also reach the guest's exit after a fallback to software, so the absence of
    // the fallback's text is part of the proof that OpenGL was used.
    EXPECT_EQ(r.out.find("presenting in software"), std::string::npos) << r.out;

    // Makes Mesa report version 3.1, below the 3.3 the program needs. The second run uses the same
    // package and still has software Mesa and the leak check off, so the version is the one thing
    // that differs.
    setenv("MESA_GL_VERSION_OVERRIDE", "3.1", 1);
    r = pkg.run({"--hidden-window", "--bios", pkg.rom(), "--renderer", "opengl"}, true);
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    unsetenv("ASAN_OPTIONS");
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The guest still runs to its end here, with status 0: on the game window a failed context is
    // not fatal, unlike in the hidden run of SessionFatal.
    expect_in_order(r.out, {"psxzorvek: renderer backend requested: opengl\n", "psxzorvek: GL context creation failed (",
                            kSampleLine, "psxzorvek runtime: execution completed"});
    EXPECT_EQ(r.out.find("psxzorvek: renderer = opengl"), std::string::npos) << r.out;
}

// Headless OpenGL makes its context on a hidden window and draws the guest through OpenGL to
// its exit. llvmpipe's unwind tables deadlock the leak check's slow unwinder: it is off here.
TEST(SessionProgram, HeadlessOpenGlRunsToTheGuestsExit) {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb missing";
    Package pkg;
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Headless or not, this run needs the X server, because the context is made on a hidden
    // window.
    PsxRunOutput r = pkg.run({"--headless-opengl", "--bios", pkg.rom()}, true);
    unsetenv("ASAN_OPTIONS");
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_in_order(r.out, {"psxzorvek: renderer backend requested: opengl (hidden context)\n",
                            "psxzorvek: OpenGL context created (", "psxzorvek: GL GPU pipeline ready (internal scale ",
                            "psxzorvek: GL textured batching = HLE\n",
                            "psxzorvek: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n",
                            kSampleLine, "psxzorvek runtime: execution completed"});
}

TEST(SessionProgram, InvalidLoadSlotPublishesANotReadyReceiptOnce) {
    Package pkg;
    pkg.add_title_and_disc();
    // The path lies inside the package and nothing exists there yet. The first run depends on
    // that, since the program refuses a receipt path that is already taken.
    const fs::path receipt = pkg.dir() / "ready.json";
    setenv("PSX_LOAD_SLOT", "12", 1);
    // Both variables stay set for the two runs, so the second makes exactly the same request as
    // the first and only the existing file can change its result.
    setenv("PSX_OPENXR_READY_FILE", receipt.c_str(), 1);
    PsxRunOutput r = pkg.run({"--headless", "--bios", PSX_GUEST_DIR "/bootrom.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = psx_test_read_file(receipt);
    // The start of the text is fixed and the rest is left open, so fields after the error may
    // vary. A receipt that says "not ready" does not make the run fail: its status is still 0.
    EXPECT_EQ(text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_request_invalid\",", 0), 0u) << text;
    // The first newline has to be the last character, which means one terminated line. An empty
    // file would pass this comparison, because size() - 1 then wraps to npos, but the check above
    // fails on it.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    // A second run finds the receipt there: refused, and the file stays as the first run left it.
    r = pkg.run({"--headless", "--bios", PSX_GUEST_DIR "/bootrom.bin"});
    unsetenv("PSX_LOAD_SLOT");
    unsetenv("PSX_OPENXR_READY_FILE");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("psxzorvek: refusing existing OpenXR readiness path '" + receipt.string() + "'\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(psx_test_read_file(receipt), text);
}

// In a build with PSX_NETPLAY_START_REFUSED no session can start. Tests that need a started
// session or the exact code of a failed listen ask here and skip; those content with any refusal
// run in both builds.
bool netplay_session_built() {
#ifdef PSX_NETPLAY_START_REFUSED
    return false;
#else
    return true;
#endif
}

struct NetplayRefusalCase {
    const char *name;
    const char *title_netplay;  // appended to game.toml, or null
    std::vector<std::string> args;
    const char *line;
};

class SessionNetplayRefusal : public ::testing::TestWithParam<NetplayRefusalCase> {};

// There is no skip for builds that refuse every start, so each row's refusal has to come before
// the session is started. The missing transport line shows the same thing from the other side.
TEST_P(SessionNetplayRefusal, EndsWithItsLineAndStatusOneBeforeTheGuest) {
    const NetplayRefusalCase &c = GetParam();
    Package pkg;
    pkg.add_title_and_disc();
    // The old text is read in full before the file is written again, and the newline between them
    // makes the added table start on a line of its own.
    if (c.title_netplay)
        pkg.write("game.toml", psx_test_read_file(pkg.dir() / "game.toml") + "\n" + c.title_netplay);
    std::vector<std::string> args = {"--headless", "--bios", pkg.rom()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    PsxRunOutput r = pkg.run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("psxzorvek: netplay transport="), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kSampleLine), std::string::npos) << "the guest never ran";
}

// The first row works because the title's disc is an .iso, which the rule that demands a cue sheet
// turns down. In the second, session=1 is the default, as no argument sets it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionNetplayRefusal,
    ::testing::Values(
        NetplayRefusalCase{"iso_under_the_cue_rule", "[netplay]\nrequire_cue = true\n", {"--net-bind", "127.0.0.1:0"},
                           "psxzorvek: netplay refused — disc mount not valid for online (Netplay requires the full "
                           ".cue (with all track files), not a bare .bin / incomplete dump.)\n"},
        NetplayRefusalCase{"empty_bind", nullptr, {"--net-bind", "", "--net-peer", "127.0.0.1:9"},
                           "psxzorvek: netplay refused — empty bind (bind='' peer='127.0.0.1:9' session=1)\n"},
        NetplayRefusalCase{"profile_wants_opengl",
                           nullptr,
                           {"--renderer", "software", "--mod-plugins", PSX_TEST_PLUGINS "/netplay_gl", "--net-bind",
                            "127.0.0.1:0"},
                           "psxzorvek: this title's netplay profile requires OpenGL retained textures; select the "
                           "OpenGL renderer\n"},
        // Headless, OpenGL is chosen but no context is made: no texture banks.
        NetplayRefusalCase{"profile_wants_texture_banks",
                           nullptr,
                           {"--renderer", "opengl", "--mod-plugins", PSX_TEST_PLUGINS "/netplay_gl", "--net-bind",
                            "127.0.0.1:0"},
                           "psxzorvek: this title's netplay profile requires OpenGL retained texture banks; the backend "
                           "is unavailable\n"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(SessionProgram, AHeldPortsFailureLineNamesTheSystemsReasonAndTheAddress) {
    if (!netplay_session_built()) GTEST_SKIP() << "this build's netplay session refuses every start";
    Package pkg;
    pkg.add_title_and_disc();
    // Held until the test ends and never released, so the program's own bind to the same address
    // must fail.
    LoopbackPort held;
    PsxRunOutput r = pkg.run({"--headless", "--bios", pkg.rom(), "--net-bind", held.text()});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string head = "psxzorvek: netplay start failed (-3) — ";
    const size_t at = r.err.find(head);
    ASSERT_NE(at, std::string::npos) << r.err;
    // Cuts out the single line, so the two checks below cannot be met by text elsewhere in the
    // output. Without a newline the length becomes very large and substr stops at the end of the
    // text.
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_NE(line.find(" [system: "), std::string::npos) << line;
    // No slot and no peer were given, so the line shows slot 0 and an empty peer.
    EXPECT_NE(line.find("] (slot=0 bind=" + std::string(held.text()) + " peer=)"), std::string::npos) << line;
}

struct CycleScaleCase {
    const char *name;
    const char *timing;  // game.toml's [timing], or null
    const char *batch;   // PSX_GCS_BATCH, or null
    const char *line;    // null: no line
};

class SessionNetplayCycleScale : public ::testing::TestWithParam<CycleScaleCase> {};

// The title's scale as every session's machine keeps it goes into the session's fingerprint
// with its line; the start then fails on a held port in any build.
TEST_P(SessionNetplayCycleScale, AScaledTitleSaysEveryPeerMustMatchIt) {
    const CycleScaleCase &c = GetParam();
    Package pkg;
    pkg.add_title_and_disc();
    if (c.timing) pkg.write("game.toml", psx_test_read_file(pkg.dir() / "game.toml") + "\n[timing]\n" + c.timing);
    // Makes the start fail in a build with a working session; a build that refuses every start
    // fails anyway. The codes may differ, so the check below stops at the opening bracket and
    // leaves the number out.
    LoopbackPort held;
    if (c.batch) setenv("PSX_GCS_BATCH", c.batch, 1);
    PsxRunOutput r = pkg.run({"--headless", "--bios", pkg.rom(), "--net-bind", held.text()});
    // Done for every row: removing a variable that was never set has no effect.
    unsetenv("PSX_GCS_BATCH");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("psxzorvek: netplay start failed ("), std::string::npos) << r.err;
    const size_t at = r.out.find("psxzorvek: netplay requires guest_cycle_scale ");
    if (!c.line) {
        EXPECT_EQ(at, std::string::npos) << r.out;
    } else {
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        // Searches from one character past the first match, so it finds only a second line.
        EXPECT_EQ(r.out.find("psxzorvek: netplay requires", at + 1), std::string::npos) << "once";
    }
}

// A scale of 1 is treated like no scale at all and gives no line. Batch profile 1 can come from
// the title's own key or, as in the last row, from PSX_GCS_BATCH=1 for a title that does not ask
// for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionNetplayCycleScale,
    ::testing::Values(CycleScaleCase{"unscaled", nullptr, nullptr, nullptr},
                      CycleScaleCase{"scale_one", "guest_cycle_scale = 1\n", nullptr, nullptr},
                      CycleScaleCase{"scale_two", "guest_cycle_scale = 2\n", nullptr,
                                     "psxzorvek: netplay requires guest_cycle_scale 2, batch profile 0 on every peer\n"},
                      CycleScaleCase{"scale_three_batched", "guest_cycle_scale = 3\nguest_cycle_scale_batch = true\n",
                                     nullptr,
                                     "psxzorvek: netplay requires guest_cycle_scale 3, batch profile 1 on every peer\n"},
                      CycleScaleCase{"batch_switch", "guest_cycle_scale = 2\n", "1",
                                     "psxzorvek: netplay requires guest_cycle_scale 2, batch profile 1 on every peer\n"}),
    [](const auto &i) { return std::string(i.param.name); });

// Two programs crossed on the loopback, each in its own package folder: each starts the LAN
// session once and says so with its addresses.
TEST(SessionProgram, TwoCrossedProgramsEachStartTheLanSessionOnce) {
    if (!netplay_session_built()) GTEST_SKIP() << "this build's netplay session refuses every start";
    Package a, b;
    a.add_title_and_disc();
    b.add_title_and_disc();
    // Both ports are held at the same time before either is released, so the two numbers have to
    // differ. They must be released before the programs start, or each program would find its own
    // port taken.
    LoopbackPort port_a, port_b;
    port_a.release();
    port_b.release();
    const std::string pa = port_a.text(), pb = port_b.text();
    // Set before the threads start and removed after both have ended, because changing the
    // environment while another thread reads it is not allowed. The state folders differ between
    // the programs, so those go through env_command.
    setenv("LSAN_OPTIONS", "suppressions=" PSX_LSAN_SYSTEM_SUPP ":fast_unwind_on_malloc=0", 1);
    PsxRunOutput ra, rb;
    // Both programs have to run at once, since each is the other's peer. Each thread writes only
    // its own result, and the results are read after both joins, so no lock is needed.
    std::thread ta([&] {
        ra = psx_test_psxrun("/usr/bin/env", a.env_command({"--headless", "--bios", a.rom(), "--net-slot", "0",
                                                           "--net-bind", pa, "--net-peer", pb}));
    });
    std::thread tb([&] {
        rb = psx_test_psxrun("/usr/bin/env", b.env_command({"--headless", "--bios", b.rom(), "--net-slot", "1",
                                                           "--net-bind", pb, "--net-peer", pa}));
    });
    ta.join();
    tb.join();
    unsetenv("LSAN_OPTIONS");
    struct Peer {
        // A reference, not a copy: ra and rb outlive the loop that uses it.
        const PsxRunOutput &r;
        int slot;
        std::string bind, peer;
    };
    // The second entry has the addresses swapped: what one program binds is the other's peer. A
    // program that printed them the wrong way round would fail in both entries.
    for (const Peer &p : {Peer{ra, 0, pa, pb}, Peer{rb, 1, pb, pa}}) {
        SCOPED_TRACE(p.bind);
        const std::string head = "psxzorvek: netplay transport=lan slot=" + std::to_string(p.slot) + " input_player=";
        const size_t at = p.r.out.find(head);
        ASSERT_NE(at, std::string::npos) << p.r.out << p.r.err;
        EXPECT_EQ(p.r.out.find("psxzorvek: netplay transport=", at + 1), std::string::npos) << "once";
        const std::string line = p.r.out.substr(at, p.r.out.find('\n', at) - at);
        // The delay, force_turn and session values are not set by any argument here, so this also
        // fixes the defaults a plain LAN start reports.
        EXPECT_NE(line.find(" delay=2 force_turn=0 bind=" + p.bind + " peer=" + p.peer + " session=1"),
                  std::string::npos)
            << line;
    }
}

}  // namespace
