// The session's diagnostics: the diagnostic file's interval, its JSON lines read back by Python
// on the test clock, its truncation by a rematch; the CD bisect's range and arm switches; the
// Start-button and pad trace lines; the local split-screen view's stamps, use and shedding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "netplay_diag_internal.h"
#include "netplay_env_guard.h"
#include "netplay_session_internal.h"
#include "psx_env.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"
#include "psx_test_tempdir.h"

namespace {

// Every diagnostic switch is read once: each test reads them afresh and leaves them unread.
class NetplayDiag : public ::testing::Test {
protected:
    // As a member it outlives TearDown. Tests set their variables after SetUp has made the
    // switches unread, so the first use in a test picks the new values up.
    NetplayEnvGuard env;
    void SetUp() override { forget_switches(); }
    void TearDown() override {
        // The session, the hooks and the cached switches belong to the process, so all three are
        // undone for the next test.
        psx_netplay_shutdown();
        psx_netplay_set_host_hooks(nullptr);
        forget_switches();
    }
    // The diagnostic file, the CD bisect, the Start samples and the pad trace each keep their own
    // state, so each needs its own reset.
    static void forget_switches(void) {
        np_diag_switches_reset_for_tests();
        np_cd_bisect_reset_for_tests();
        np_start_diag_reset_for_tests();
        np_pad_trace_reset();
    }
    static PsxNetplayConfig lan_host(uint32_t session_id) {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.enabled = 1;
        // Port 0 lets the system pick a free port, so a port already in use can't make the start
        // fail.
        std::strcpy(c.bind, "127.0.0.1:0");
        c.transport = 2;
        c.session_id = session_id;
        return c;
    }
    // Starts a session of this process with its console output swallowed. True means that
    // psx_netplay_start answered 0.
    static bool start(uint32_t session_id) {
        const PsxNetplayConfig c = lan_host(session_id);
        testing::internal::CaptureStdout();
        const int rc = psx_netplay_start(&c);
        testing::internal::GetCapturedStdout();
        return rc == 0;
    }
};

// --- The diagnostic file ---

struct IntervalCase {
    const char *name;
    const char *hz;   // null: unset
    uint32_t want_ms;
};
class NetplayDiagInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(NetplayDiagInterval, FollowsTheRate) {
    EXPECT_EQ(np_diag_interval_ms(GetParam().hz), GetParam().want_ms);
}

// The interval is 1000 divided by the rate in whole numbers, with the rate held between 1 and 30:
// "30" gives 33, "100" is treated as 30, and "0" as 1, which gives 1000. Text that is not a plain
// non-negative number, including "10x", falls back to the 500 ms used when the variable is unset.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayDiagInterval,
                         ::testing::Values(IntervalCase{"unset", nullptr, 500}, IntervalCase{"empty", "", 500},
                                           IntervalCase{"zero", "0", 1000}, IntervalCase{"hz100", "100", 33},
                                           IntervalCase{"hz30", "30", 33}, IntervalCase{"hz10", "10", 100},
                                           IntervalCase{"hz1", "1", 1000}, IntervalCase{"text", "fast", 500},
                                           IntervalCase{"negative", "-4", 500}, IntervalCase{"trailing", "10x", 500}),
                         [](const auto &i) { return std::string(i.param.name); });

// Milliseconds handed to the session through the mono_ms hook. Time passes only when a test moves
// it, which makes the record times exact.
uint64_t g_test_clock;
uint64_t test_clock(void) { return g_test_clock; }

// Python's reading of the file, one line for each JSON object: its type ("record" when it has
// none), t_ms and, for a summary, the hexadecimal UTF-8 of its peer and lobby server texts.
std::vector<std::string> python_read(const std::string &path) {
    // A real JSON parser reads each line, so bad escaping or invalid UTF-8 fails the script. Its
    // error output is joined to the normal output and ends up among the returned lines. The texts
    // are printed as hexadecimal because quotes or control characters in them would blur the
    // comparison.
    const std::string cmd =
        "python3 -c \"import json,sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    print(o.get('type', 'record'), o['t_ms'], o.get('peer', '').encode().hex(),"
        " o.get('lobby_server', '').encode().hex())\n"
        "\" '" + path + "' 2>&1";
    std::vector<std::string> lines;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return lines;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, p)) lines.emplace_back(buf, strcspn(buf, "\n"));
    // A failed script is marked at the front, so that a size or content check fails with the cause
    // in view.
    if (pclose(p) != 0) lines.insert(lines.begin(), "python failed");
    return lines;
}

std::string hex(const std::string &text) {
    std::string out;
    char b[3];
    // The loop variable is unsigned on purpose: a signed char such as 0xc3 would be widened to a
    // negative int and print as ffffffc3. Two lower-case digits a byte match Python's own output.
    for (unsigned char c : text) std::snprintf(b, sizeof b, "%02x", c), out += b;
    return out;
}

class NetplayDiagFile : public NetplayDiag {
protected:
    PsxTempDir dir;
    std::string file;
    // The base ends the session first. The cached environment is then dropped, so the temporary
    // folder does not stay the state folder for later tests.
    void TearDown() override {
        NetplayDiag::TearDown();
        psx_env_forget_all();
    }
    void SetUp() override {
        NetplayDiag::SetUp();
        // Set before the cache is dropped, so the next read finds the temporary folder.
        env.set("PSX_STATE_DIR", dir.path().c_str());
        psx_env_forget_all();   // the state folder is read through the cached environment
        env.set("PSX_NET_DIAG", "1");
        env.set("PSX_NET_DIAG_HZ", "100");
        PsxNetplayHostHooks hooks{};
        hooks.mono_ms = test_clock;
        psx_netplay_set_host_hooks(&hooks);
        file = (dir.path() / "saves" / "netplay" / "net_diag.jsonl").string();
    }
    // One diagnostic call a millisecond of the test clock, from `from` up to `to`.
    static void tick_through(uint64_t from, uint64_t to) {
        // Both ends are included, and the clock is left at to + 1.
        for (g_test_clock = from; g_test_clock <= to; ++g_test_clock) psx_netplay_diag_tick();
    }
};

TEST_F(NetplayDiagFile, WritesASummaryThenARecordEvery33MsThatPythonReads) {
    // Starting comes first because the texts below are written straight into the running session's
    // record.
    ASSERT_TRUE(start(41));
    // Texts from outside: quotes, a backslash and a control character in the peer, a bad byte
    // after a two-byte character in the lobby server; the TURN password never reaches the file.
    std::snprintf(np_rec().peer, sizeof np_rec().peer, "%s", "10.0.0.9:\"7\\7\x01");
    std::snprintf(np_rec().lobby_server, sizeof np_rec().lobby_server, "%s", "wss://l.example/\xc3\xa9\xff");
    std::snprintf(np_rec().turn_password, sizeof np_rec().turn_password, "%s", "turn-secret-41");
    testing::internal::CaptureStderr();
    tick_through(1000, 1200);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psx_netplay: diag writing " + file + " (PSX_NET_DIAG_HZ interval 33ms)"), std::string::npos)
        << err;
    const std::vector<std::string> lines = python_read(file);
    // Guards the lines[0] and begin() + 1 uses below.
    ASSERT_GE(lines.size(), 2u);
    // The quote and the backslash come back intact, while the control character and the byte that
    // is not valid UTF-8 are left out. The two-byte character before that byte survives whole.
    EXPECT_EQ(lines[0], "summary 1000 " + hex("10.0.0.9:\"7\\7") + " " + hex("wss://l.example/\xc3\xa9"));
    std::vector<std::string> want;
    // Expected times are 1000, 1033 and so on to 1198, seven records in 201 calls. The two
    // trailing spaces are the separators before the empty peer and lobby texts of a record.
    for (unsigned t = 1000; t <= 1200; t += 33) want.push_back("record " + std::to_string(t) + "  ");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), want);
    EXPECT_EQ(psx_test_read_file(file).find("turn-secret-41"), std::string::npos);
}

TEST_F(NetplayDiagFile, ARematchTruncatesTheFileWithANewSummary) {
    ASSERT_TRUE(start(42));
    tick_through(1000, 1100);
    const std::vector<std::string> first = python_read(file);
    // One summary and the records at 1000, 1033, 1066 and 1099.
    ASSERT_EQ(first.size(), 5u) << ::testing::PrintToString(first);
    ASSERT_TRUE(start(43));   // the rematch ends the first session
    // A single call at the new time must give both the summary and the first record, without
    // waiting out an interval.
    tick_through(5000, 5000);
    const std::vector<std::string> lines = python_read(file);
    ASSERT_EQ(lines.size(), 2u) << psx_test_read_file(file) << "\n" << ::testing::PrintToString(lines);
    // rfind with position 0 can match only at the start, so this is a test of the prefix.
    EXPECT_EQ(lines[0].rfind("summary 5000 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("record 5000 ", 0), 0u) << lines[1];
    EXPECT_NE(psx_test_read_file(file).find("\"session_id\":43"), std::string::npos);
}

TEST_F(NetplayDiagFile, WritesNothingWhenOffOrWithoutASession) {
    tick_through(1000, 1100);
    EXPECT_FALSE(std::filesystem::exists(file)) << "no session";
    env.set("PSX_NET_DIAG", "0");
    // The switches are read once, so the new value counts only after they are forgotten.
    forget_switches();
    ASSERT_TRUE(start(44));
    tick_through(1000, 1100);
    EXPECT_FALSE(std::filesystem::exists(file)) << "switched off";
}

struct NatCase {
    const char *path;
    const char *want;
};
class NetplayDiagNat : public ::testing::TestWithParam<NatCase> {};

TEST_P(NetplayDiagNat, ClassifiesThePath) { EXPECT_STREQ(np_diag_ice_nat(GetParam().path), GetParam().want); }

// A missing or empty path is still pending. Both reflexive kinds, srflx and prflx, count as stun,
// and a word that is not known gives "unknown" rather than a guess.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayDiagNat,
                         ::testing::Values(NatCase{nullptr, "pending"}, NatCase{"", "pending"},
                                           NatCase{"pending", "pending"}, NatCase{"failed", "failed"},
                                           NatCase{"relay", "turn"}, NatCase{"srflx", "stun"}, NatCase{"prflx", "stun"},
                                           NatCase{"host", "host"}, NatCase{"lan", "unknown"}));

// --- The CD bisect ---

struct BisectCase {
    const char *name;
    const char *value;
    const char *arm;      // null: unset
    const char *want;     // the ON line's range and span; null: off
    int active_offline;   // psx_netplay_cd_bisect_active without a session
};
class NetplayCdBisect : public NetplayDiag, public ::testing::WithParamInterface<BisectCase> {};

TEST_P(NetplayCdBisect, ReadsTheRangeAndTheSpan) {
    const BisectCase &c = GetParam();
    env.set("PSX_RB_CD_BISECT", c.value);
    if (c.arm) env.set("PSX_RB_CD_BISECT_ARM", c.arm);
    testing::internal::CaptureStderr();
    // This first query is what reads the variables, and it prints the ON line while doing so. The
    // capture therefore has to begin before it.
    const int active = psx_netplay_cd_bisect_active();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(active, c.active_offline);
    if (!c.want) {
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_NE(err.find(std::string("psxzorvek: rb CD bisect ON ") + c.want + " after media flush_resume"),
              std::string::npos)
        << err;
}

// A value that starts with 0 is off, even "0-9". A well-formed range with its ends in order is
// used as given, and "5-5" is a valid range of one tick. Other values, among them a reversed range
// or one with trailing text, switch the bisect on with 150..250. The arm span is accepted up to
// 4095, and 4096 falls back to 48.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayCdBisect,
    ::testing::Values(BisectCase{"reversed", "300-200", nullptr, "sim=150..250 +arm=48", 0},
                      BisectCase{"negative", "-5", nullptr, "sim=150..250 +arm=48", 0},
                      BisectCase{"on", "1", nullptr, "sim=150..250 +arm=48", 0},
                      BisectCase{"range", "10-20", nullptr, "sim=10..20 +arm=48", 0},
                      BisectCase{"leading_zero", "0-9", nullptr, nullptr, 0},
                      BisectCase{"zero_range", "5-5", "7", "sim=5..5 +arm=7", 0},
                      BisectCase{"trailing", "10-20x", nullptr, "sim=150..250 +arm=48", 0},
                      BisectCase{"arm_too_big", "1", "4096", "sim=150..250 +arm=48", 0},
                      BisectCase{"arm_max", "1", "4095", "sim=150..250 +arm=4095", 0},
                      BisectCase{"off", "0", nullptr, nullptr, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(NetplayDiag, CdBisectArmedIsActiveWithoutASession) {
    env.set("PSX_RB_CD_BISECT", "on");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_cd_bisect_active(), 0);
    // The default span of 48 makes the armed end 148, which is exclusive, so the line prints
    // 100..147.
    psx_netplay_cd_bisect_arm(100, 0);
    EXPECT_EQ(psx_netplay_cd_bisect_active(), 1) << "armed";
    // 0xFFFFFFF0 + 48 does not fit in 32 bits and would wrap to 32. The arm must still count as
    // set afterwards.
    psx_netplay_cd_bisect_arm(0xFFFFFFF0u, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb CD bisect arm sim=100..147 (media flush_resume)"), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_cd_bisect_active(), 1) << "an arm end past the last tick stays set";
}

TEST_F(NetplayDiag, CdBisectFollowsTheSessionTick) {
    env.set("PSX_RB_CD_BISECT", "1");
    ASSERT_TRUE(start(45));
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_cd_bisect_active(), 0) << "tick 0 lies before 150..250";
    // Arming at tick 0 sets the end to 48. The session's tick 0 is outside the configured range
    // but below that end, so the arm alone makes the bisect active.
    psx_netplay_cd_bisect_arm(0, 0);
    EXPECT_EQ(psx_netplay_cd_bisect_active(), 1) << "tick 0 lies below the armed end";
    testing::internal::GetCapturedStderr();
}

// --- Start samples and pad edges ---

TEST_F(NetplayDiag, HooksPrintNothingWhenTheirSwitchesAreOff) {
    testing::internal::CaptureStderr();
    psx_start_bisect_log("stage", 1, 1, 1, 1, 1, 0, 0, 0);
    psx_start_consumer_note(0, 1, 0xFFF7);
    // With the switch off the offline frame counter does not advance and answers 0. With it on,
    // the first call answers 1.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
    np_pad_log_edge("local", 0, 1, 0xFFFF, 0xFFF7);
    psx_netplay_pad_trace_dev(0, 0, 1, 0xFFF7);
    // 200 lies inside the default range 150..250, so the silence comes from the switch and not
    // from the tick.
    np_cd_bisect_tick(200);
    EXPECT_EQ(psx_netplay_cd_bisect_active(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(NetplayDiag, StartSampleWithoutAValuePrintsNa) {
    env.set("PSX_START_BISECT", "1");
    testing::internal::CaptureStderr();
    // A negative value means that the sample has no reading for that stage: -1 and -3 both print
    // as na, while 0 and 1 print as they are.
    psx_start_bisect_log("cap", 77, -1, 1, 0, -3, 1, 0, 1);
    // A null path must not reach the formatter as a string, so it prints as a question mark.
    psx_start_bisect_log(nullptr, 78, 0, 0, 0, 0, 0, 1, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: start-bisect ON (PSX_START_BISECT=1"), std::string::npos) << err;
    EXPECT_NE(err.find("n=1 mode=offline path=cap wall_ms="), std::string::npos) << err;
    EXPECT_NE(err.find(" sim=77 sdl=na cap=1 deb=0 sio=na latch=1 tip_hold=0 resim=1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("n=2 mode=offline path=? wall_ms="), std::string::npos) << err;
}

TEST_F(NetplayDiag, StartConsumerPrintsEachSeatsEdgesOnce) {
    env.set("PSX_START_CONSUMER", "1");
    testing::internal::CaptureStderr();
    // The first note of a seat is printed even without an edge, with a dash in the edge field, to
    // give the state that later edges start from.
    psx_start_consumer_note(1, 5, 0xFFFF);
    psx_start_consumer_note(1, 5, 0xFFFF);   // the same tick and state: dropped
    // Pad bits are 0 while pressed. 0xFFF7 has only bit 3 clear, which is Start.
    psx_start_consumer_note(1, 6, 0xFFF7);
    psx_start_consumer_note(1, 7, 0xFFFF);
    psx_start_consumer_note(3, 7, 0xFFF7);   // no such seat
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("n=1 mode=offline sim=5 slot=1 start=0 edge=- buttons=ffff"), std::string::npos) << err;
    EXPECT_NE(err.find("n=2 mode=offline sim=6 slot=1 start=1 edge=↓ buttons=fff7"), std::string::npos) << err;
    EXPECT_NE(err.find("n=3 mode=offline sim=7 slot=1 start=0 edge=↑ buttons=ffff"), std::string::npos) << err;
    // Neither the repeated note nor the one for seat 3 may use up a number, so the count stops at
    // 3.
    EXPECT_EQ(err.find("n=4"), std::string::npos) << err;
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
}

TEST_F(NetplayDiag, PadEdgeNamesPressesAndReleases) {
    env.set("PSX_RB_PAD_LOG", "1");
    testing::internal::CaptureStderr();
    // 0xFFFF to 0xFFB7 clears the bits 0x0040 and 0x0008, hence press=0048. Bit 0x0008 is among
    // them, so START↓ is added. The second call reverses the two words, and the same bits show up
    // as a release.
    np_pad_log_edge("sio", 1, 9, 0xFFFF, 0xFFB7);
    np_pad_log_edge("sio", 1, 10, 0xFFB7, 0xFFFF);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb pad-edge sio slot=1 sim=9 buttons=ffff→ffb7 press=0048 release=0000 START↓\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("psxzorvek: rb pad-edge sio slot=1 sim=10 buttons=ffb7→ffff press=0000 release=0048 START↑\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("pad-trace VERDICT"), std::string::npos) << "the trace is off";
}

// The gap counts ticks from the release of Start to its next press.
struct VerdictCase {
    const char *name;
    uint32_t gap;
    const char *want;   // null: no verdict
};
class NetplayStartVerdict : public NetplayDiag, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(NetplayStartVerdict, JudgesAPressAfterARelease) {
    const VerdictCase &c = GetParam();
    env.set("PSX_RB_PAD_TRACE", "1");
    // Both edges are logged under this machine's own slot, and no session is started for it.
    const int local = psx_netplay_local_slot();
    testing::internal::CaptureStderr();
    np_pad_log_edge("local", local, 100, 0xFFF7, 0xFFFF);
    // The press comes from another source than the release, so the verdict has to join edges
    // across sources. It names the source of the press.
    np_pad_log_edge("stage", local, 100 + c.gap, 0xFFFF, 0xFFF7);
    const std::string err = testing::internal::GetCapturedStderr();
    if (!c.want) {
        EXPECT_EQ(err.find("pad-trace VERDICT"), std::string::npos) << err;
        return;
    }
    const std::string want = std::string("psxzorvek: rb pad-trace VERDICT ") + c.want + " src=stage sim=" +
                             std::to_string(100 + c.gap) + " gap_after_up=" + std::to_string(c.gap);
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_NE(err.find("tip_hold=0 resim=0 episode=0 D=2\n"), std::string::npos) << err;
}

// A press within 2 ticks of the release is a pulse, one after 3 to 60 ticks is a multipress, and
// from 61 on the two are taken as unrelated. The rows sit on both sides of each limit.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayStartVerdict,
                         ::testing::Values(VerdictCase{"pulse", 2, "pulse"}, VerdictCase{"same_tick", 0, "pulse"},
                                           VerdictCase{"multipress", 3, "multipress"},
                                           VerdictCase{"multipress_last", 60, "multipress"},
                                           VerdictCase{"none", 61, nullptr}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(NetplayDiag, DeviceTracePrintsChangedSamplesOnlyInASession) {
    env.set("PSX_RB_PAD_TRACE", "1");
    testing::internal::CaptureStderr();
    psx_netplay_pad_trace_dev(0, 0, 1, 0xFFF7);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("pad-trace dev"), std::string::npos) << "no session";
    // The same sample that printed nothing offline is now sent in a session.
    ASSERT_TRUE(start(46));
    testing::internal::CaptureStderr();
    psx_netplay_pad_trace_dev(1, 1, 1, 0xFFF7);
    // An exact repeat, which must add no line. The next call releases Start and differs again, so
    // two lines are expected in all.
    psx_netplay_pad_trace_dev(1, 1, 1, 0xFFF7);
    psx_netplay_pad_trace_dev(1, 0, 0, 0xFFFF);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("card=1 fallback=1 sdl_start=1 start_bit=1 buttons=ffff→fff7 START↓ tip_hold=0"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("card=1 fallback=0 sdl_start=0 start_bit=0 buttons=fff7→ffff START↑ tip_hold=0"),
              std::string::npos)
        << err;
    size_t n = 0;
    for (size_t at = err.find("pad-trace dev"); at != std::string::npos; at = err.find("pad-trace dev", at + 1)) ++n;
    EXPECT_EQ(n, 2u) << "an unchanged sample is not printed";
}

// --- The local split-screen view ---

struct UseCase {
    const char *name;
    uint32_t sim;
    uint32_t display_width, display_height;
    bool want;
};
class NetplayLocalViewUse : public ::testing::TestWithParam<UseCase> {};

TEST_P(NetplayLocalViewUse, UsesARecentRectangleInsideTheDisplay) {
    const UseCase &c = GetParam();
    // A 160 by 240 rectangle at the origin, stamped with tick 1000. The last field marks it as
    // set.
    const NetplayLocalView view = {0, 0, 160, 240, 1000, 1};
    EXPECT_EQ(np_local_view_usable(view, c.sim, c.display_width, c.display_height), c.want);
}

// The stamp may lie up to 64 ticks ahead of the current tick, as happens while earlier ticks are
// replayed, but at most 8 behind it. The rectangle must also fit the display completely: 159
// columns are too few for a width of 160.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayLocalViewUse,
                         ::testing::Values(UseCase{"ahead_64", 936, 320, 240, true},
                                           UseCase{"ahead_65", 935, 320, 240, false},
                                           UseCase{"stamped", 1000, 320, 240, true},
                                           UseCase{"behind_8", 1008, 320, 240, true},
                                           UseCase{"behind_9", 1009, 320, 240, false},
                                           UseCase{"narrow_display", 1000, 159, 240, false},
                                           UseCase{"short_display", 1000, 320, 239, false}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayLocalViewStamp, KeepsALaterStampDuringAResimulation) {
    const NetplayLocalView published = {0, 0, 160, 240, 1000, 1};
    // Tick 950 is 50 before the published stamp, so it is taken as a replay and the later stamp
    // stays. 936 is the last tick for which that holds, 64 before.
    EXPECT_EQ(np_local_view_stamp(published, 950), 1000u);
    EXPECT_EQ(np_local_view_stamp(published, 936), 1000u);
    EXPECT_EQ(np_local_view_stamp(published, 930), 930u) << "70 ticks ahead is a stale stamp";
    EXPECT_EQ(np_local_view_stamp(published, 1005), 1005u);
    // A view that was never published has no stamp worth keeping, so the current tick is used.
    EXPECT_EQ(np_local_view_stamp(NetplayLocalView{}, 950), 950u);
}

struct VramCase {
    const char *name;
    uint32_t x, y, w, h;
    bool want;
};
class NetplayLocalViewVram : public ::testing::TestWithParam<VramCase> {};

TEST_P(NetplayLocalViewVram, RefusesWhatLeavesVram) {
    const VramCase &c = GetParam();
    EXPECT_EQ(np_local_view_fits_vram(c.x, c.y, c.w, c.h), c.want);
}

// VRAM is 1024 by 512, and a rectangle may touch its far edges but not cross them: 500 + 13 = 513
// is refused. In the wrapping row 10 + 0xFFFFFFF8 comes to 2 in 32 bits, so a plain test of the
// sum would let it through. Empty rectangles are refused as well.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayLocalViewVram,
                         ::testing::Values(VramCase{"whole", 0, 0, 1024, 512, true},
                                           VramCase{"past_right", 900, 0, 200, 10, false},
                                           VramCase{"past_bottom", 0, 500, 10, 13, false},
                                           VramCase{"x_outside", 1024, 0, 1, 1, false},
                                           VramCase{"y_outside", 0, 512, 1, 1, false},
                                           VramCase{"empty_width", 10, 10, 0, 5, false},
                                           VramCase{"empty_height", 10, 10, 5, 0, false},
                                           VramCase{"wrapping", 10, 0, 0xFFFFFFF8u, 1, false},
                                           VramCase{"corner", 1023, 511, 1, 1, true}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayLocalViewShed, ShedsBehindAndHoldsSixtyTicksUntilCaughtUp) {
    NetplayViewShed s{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(np_view_shed_step(&s, 99, 5, 2), 0) << "a lead of D + 3 is no shedding";
    // With D = 2 shedding starts above D + 3, so a lead of 6 is the first that counts. It sets a
    // hold of 60 ticks, up to tick 160.
    EXPECT_EQ(np_view_shed_step(&s, 100, 6, 2), 1);
    EXPECT_EQ(np_view_shed_step(&s, 101, 3, 2), 1) << "held until tick 160";
    EXPECT_EQ(np_view_shed_step(&s, 159, 2, 2), 1);
    // The hold has run out, but the view comes back only at a lead of D + 1 = 3 or less. The gap
    // between the two limits keeps it from flickering on and off.
    EXPECT_EQ(np_view_shed_step(&s, 160, 4, 2), 1) << "the lead is still above D + 1";
    EXPECT_EQ(np_view_shed_step(&s, 161, 3, 2), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: netplay own view SHED: this peer is behind, presenting the shared frame (sim=100 "
                       "remote_lead=6 D=2; 0 checks shed)\n"),
              std::string::npos)
        << err;
    // The four checks are the ones that answered 1, at ticks 100, 101, 159 and 160.
    EXPECT_NE(err.find("psxzorvek: netplay own view restored: caught up (sim=161 remote_lead=3 D=2; 4 checks shed)\n"),
              std::string::npos)
        << err;
}

TEST(NetplayLocalViewShed, AHoldFarAheadOfAnEarlierTickIsRenewed) {
    NetplayViewShed s{};
    testing::internal::CaptureStderr();
    // Sets the hold to 1000 + 60 = 1060.
    EXPECT_EQ(np_view_shed_step(&s, 1000, 7, 2), 1);
    // The tick has gone back, and the old hold would now last 160 ticks. A hold more than 60 ticks
    // ahead can't belong to the present, so it is replaced by 900 + 60 = 960.
    EXPECT_EQ(np_view_shed_step(&s, 900, 2, 2), 1) << "the hold of 1060 becomes 960";
    EXPECT_EQ(np_view_shed_step(&s, 959, 2, 2), 1);
    EXPECT_EQ(np_view_shed_step(&s, 960, 2, 2), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(NetplayDiag, LocalViewIsPublishedUsedAndCleared) {
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_EQ(psx_netplay_present_local_view(8, 16, 160, 120), 0u) << "no netplay";
    EXPECT_EQ(psx_netplay_local_view(320, 240, &x, &y, &w, &h), 0);
    EXPECT_EQ(psx_netplay_local_view_shed(), 0);
    ASSERT_TRUE(start(47));
    // The answer is the stamp, which is 0 in a fresh session and so looks like the refusal above.
    // The query that follows tells the two apart.
    EXPECT_EQ(psx_netplay_present_local_view(8, 16, 160, 120), 0u) << "stamped with tick 0";
    ASSERT_EQ(psx_netplay_local_view(320, 240, &x, &y, &w, &h), 1);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{8, 16, 160, 120}));
    // Starting at x = 8, the view reaches column 168 and does not fit a display of 160. Null
    // outputs are accepted, so a caller may ask only whether a view is usable.
    EXPECT_EQ(psx_netplay_local_view(160, 240, nullptr, nullptr, nullptr, nullptr), 0) << "wider than the display";
    // 900 + 200 runs past the 1024 columns of VRAM, so this one is refused.
    EXPECT_EQ(psx_netplay_present_local_view(900, 0, 200, 10), 0u);
    EXPECT_EQ(psx_netplay_local_view(1024, 512, &x, nullptr, nullptr, nullptr), 1) << "the refused one was not stored";
    EXPECT_EQ(x, 8);
    psx_netplay_local_view_clear();
    EXPECT_EQ(psx_netplay_local_view(320, 240, &x, &y, &w, &h), 0);
    // Published again so that the cold reset has something to forget.
    EXPECT_EQ(psx_netplay_present_local_view(0, 0, 64, 64), 0u);
    psx_netplay_cold_reset();
    EXPECT_EQ(psx_netplay_local_view(320, 240, &x, &y, &w, &h), 0) << "the machine's cold reset forgets it";
    EXPECT_EQ(psx_netplay_local_view_shed(), 0) << "no remote lead";
}

TEST_F(NetplayDiag, LocalViewFollowsTheSessionTick) {
    ASSERT_TRUE(start(48));
    // The session's own handle lets the test set the tick directly instead of running frames.
    ZNetSession *session = np_rec().session;
    znet_session_set_sim_tick(session, 1000);
    EXPECT_EQ(psx_netplay_present_local_view(0, 0, 160, 240), 1000u);
    znet_session_set_sim_tick(session, 950);   // a resimulation replays earlier ticks
    EXPECT_EQ(psx_netplay_present_local_view(0, 0, 160, 240), 1000u);
    // Still stamped 1000 although the last call came at tick 950. 1008 is 8 ticks later, the last
    // at which the view may be used, and 1009 is one too many.
    znet_session_set_sim_tick(session, 1008);
    EXPECT_EQ(psx_netplay_local_view(320, 240, nullptr, nullptr, nullptr, nullptr), 1);
    znet_session_set_sim_tick(session, 1009);
    EXPECT_EQ(psx_netplay_local_view(320, 240, nullptr, nullptr, nullptr, nullptr), 0) << "stale";
    // 1000 lies 70 ticks ahead of 930, beyond the 64 allowed for a replay, so publishing here
    // replaces the stamp and the view is usable again.
    znet_session_set_sim_tick(session, 930);
    EXPECT_EQ(psx_netplay_present_local_view(0, 0, 160, 240), 930u);
    EXPECT_EQ(psx_netplay_local_view(320, 240, nullptr, nullptr, nullptr, nullptr), 1);
}

}  // namespace
