// The host's side of netplay that runs without a netplay session: the listen-address probe and
// the line of a failed start, and the end of a session from the lobby or not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_netplay_glue.h"
#include "host_present_cadence.h"
#include "host_session.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "session_loopback_port.h"

namespace {

// One probe input and the category it must give. The rows expect 0 when the bind works and the
// peer is empty or complete, 2 when the bind text itself is unusable, and 4 when the bind works
// but the peer has no usable port. Category 1, a bind the system refuses, needs a port that is
// really held, so it has a test of its own below.
struct ProbeCase {
    const char *name, *bind, *peer;
    int category;
};

class NetplayProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(NetplayProbe, CategoryFollowsTheBindAndThePeer) {
    const ProbeCase &c = GetParam();
    const NetplayBindProbe p = netplay_probe_bind(c.bind, c.peer);
    EXPECT_EQ(p.category, c.category) << c.bind << " / " << c.peer;
    EXPECT_EQ(p.sys_text[0], 0) << "no system error outside a refused bind";
}

// The rows that reach a real bind use port 0, which lets the system pick a free port, so they
// cannot fail because another process holds a fixed one. 65536 is one past the largest port
// number.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayProbe,
                         ::testing::Values(ProbeCase{"NoPort", "127.0.0.1", "", 2},
                                           ProbeCase{"PortNotANumber", "127.0.0.1:77x", "", 2},
                                           ProbeCase{"PortTooLarge", "127.0.0.1:65536", "", 2},
                                           ProbeCase{"NotAnAddress", "host.invalid:7777", "", 2},
                                           ProbeCase{"BoundEmptyPeer", "127.0.0.1:0", "", 0},
                                           ProbeCase{"BoundGoodPeer", "127.0.0.1:0", "10.0.0.2:7777", 0},
                                           ProbeCase{"PeerWithoutPort", "127.0.0.1:0", "10.0.0.2", 4},
                                           ProbeCase{"PeerPortZero", "127.0.0.1:0", "10.0.0.2:0", 4}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayProbe, ATakenPortIsRefusedWithTheSystemsText) {
    // Has to outlive the probe: its hold on the port is what makes the bind fail with EADDRINUSE.
    LoopbackPort taken;
    const NetplayBindProbe p = netplay_probe_bind(taken.text(), "");
    EXPECT_EQ(p.category, 1);
    EXPECT_EQ(p.sys_errno, EADDRINUSE);
    EXPECT_STREQ(p.shown, taken.text());
    const size_t n = std::strlen(p.sys_text);
    // An assertion, not an expectation: with an empty text n - 1 would wrap round and the two
    // checks below would read far outside the array.
    ASSERT_GT(n, 0u);
    EXPECT_NE(p.sys_text[n - 1], '.');
    EXPECT_NE(p.sys_text[n - 1], ' ');
}

// Starts from the defaults so that only the addresses and the slot differ from them. snprintf cuts
// an address that is too long for its field and still terminates it. Slot 1 is what the failure
// lines below print as slot=1.
PsxNetplayConfig config_with(const char *bind, const char *peer) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    std::snprintf(c.bind, sizeof c.bind, "%s", bind);
    std::snprintf(c.peer, sizeof c.peer, "%s", peer);
    c.local_slot = 1;
    return c;
}

TEST(NetplayStartFailure, OnlyAListenFailureIsProbedAndShowsTheSystemPart) {
    LoopbackPort taken;
    const PsxNetplayConfig cfg = config_with(taken.text(), "10.0.0.2:7777");
    testing::internal::CaptureStderr();
    const std::string why = netplay_start_failure(-3, cfg);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(why.empty());
    // rfind with position 0 can match only at the start, so this also proves that nothing was
    // printed before the line. The returned text has to be the same one the line shows.
    EXPECT_EQ(err.rfind("psxzorvek: netplay start failed (-3) — " + why + " [system: ", 0), 0u) << err;
    EXPECT_NE(err.find("] (slot=1 bind=" + std::string(taken.text()) + " peer=10.0.0.2:7777)\n"), std::string::npos)
        << err;

    testing::internal::CaptureStderr();
    // The port is still held here, so a probe would have had a system error to show; its absence
    // means that the code -5 alone kept the probe from running.
    netplay_start_failure(-5, cfg);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("[system: "), std::string::npos) << "other codes are not probed: " << err;
    EXPECT_NE(err.find("psxzorvek: netplay start failed (-5) — "), std::string::npos) << err;

    // With -3 but no port in the bind there is no system error to report, so the bracketed part is
    // left out while the addresses are still printed, the empty peer as nothing.
    const PsxNetplayConfig no_port = config_with("0.0.0.0", "");
    testing::internal::CaptureStderr();
    netplay_start_failure(-3, no_port);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("[system: "), std::string::npos) << err;
    EXPECT_NE(err.find("(slot=1 bind=0.0.0.0 peer=)\n"), std::string::npos) << err;
}

TEST(NetplaySoftExit, FromTheLobbyLeavesForTheLobbyWithTheReason) {
    host_session_reset_for_test();
    g_netplay_from_lobby = 1;
    // Set beforehand so that the zero expected further down can only come from the soft exit.
    g_cadence.netplay_vsync_forced_off = 1;
    psx_clear_return_to_lobby();
    testing::internal::CaptureStdout();
    netplay_soft_exit("netplay_peer_disconnect");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "psxzorvek: netplay ended (netplay_peer_disconnect) — returning to lobby\n");
    EXPECT_TRUE(psx_return_to_lobby_requested());
    EXPECT_EQ(g_cadence.netplay_vsync_forced_off, 0);
    EXPECT_EQ(g_netplay_exit_reason_text, netplay_exit_reason_text("netplay_peer_disconnect"));
    // The flag, the session and the reason text are process-wide, so they are put back for the
    // tests that run after this one in the same process.
    psx_clear_return_to_lobby();
    host_session_reset_for_test();
    g_netplay_exit_reason_text.clear();
}

TEST(NetplaySoftExit, OutsideALobbyEndsTheProcessWithStatusZero) {
    host_session_reset_for_test();
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // pattern is matched against the child's standard error.
    EXPECT_EXIT(netplay_soft_exit("netplay_peer_disconnect"), ::testing::ExitedWithCode(0),
                "psxzorvek: The match ended: the other player left or stopped responding\\.");
}

}  // namespace
