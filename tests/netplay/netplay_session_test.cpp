// Sessions in the test process: a LAN pair with a bare znet peer on 127.0.0.1 (start line, BYE
// at shutdown, the CPU binding kept, a rematch), the start's clamps and refusals, ICE on the
// in-process fake network (STUN-only and its override) and the lobby's ICE hub hand-over with
// each refusal, its agents destroyed; the reason the barrier gives when the peer leaves while
// admission waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "mod_runtime_internal.h"
#include "netplay_barrier.h"
#include "netplay_barriers_link.h"
#include "netplay_env_guard.h"
#include "netplay_commits_link.h"
#include "netplay_fake_lobby.h"
#include "netplay_rb_internal.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "psx_mod_netplay_profile.h"
#include "psx_netplay.h"
#include "psx_test_machine.h"
#include "sio.h"
#include "znet_ice_fake.h"
#include "znet_ice_pipe.h"
#include "znet_session_harness.h"

namespace {

// Waits for an event: at most this many passes of at most 1 ms of waiting each.
const int kPasses = 60000;

// Common ground for the session tests. The helpers build a host configuration, start the session
// under test and link it with a bare znet seat that the test pumps by hand in the same thread. The
// session itself is global state, so a fixture has to leave nothing of it to the next one.
class NetplaySession : public ::testing::Test {
protected:
    NetplayEnvGuard env;
    static inline CPUState s_ctx;
    void SetUp() override { netplay_fake_lobby().reset(); }
    // The session goes first, while the CPU, the hooks and the fake lobby it was started with are
    // still in place. The CPU binding needs its own reset because a shutdown keeps it.
    void TearDown() override {
        psx_netplay_shutdown();
        psx_netplay_bind_cpu(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        netplay_fake_lobby().reset();
        PSXZorvekV4::mod_netplay_profile_clear_for_tests();
    }

    // A host on the loopback address. Port 0 lets the system pick a free port, so tests do not
    // compete for one; a peer reads the chosen port back from the session. Transport 2 is the one
    // the start logs as lan.
    static PsxNetplayConfig lan_host() {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.enabled = 1;
        std::strcpy(c.bind, "127.0.0.1:0");
        c.transport = 2;
        return c;
    }
    // Starts and returns the start's standard output.
    static std::string start(const PsxNetplayConfig &c, int *rc) {
        // The result code comes back through rc and the text as the return value, so a test can
        // check both and print the text when the code is wrong.
        testing::internal::CaptureStdout();
        *rc = psx_netplay_start(&c);
        return testing::internal::GetCapturedStdout();
    }
    // A bare znet seat 1 dialling the session's LAN port. Each pair of a test has its session id:
    // a datagram still on its way to an ended pair (its BYE) is refused by a later one.
    static bool dial(ZNetTestSeat &peer, uint32_t session_id) {
        // The session under test must already be started, since its port is read from the live
        // record. The final argument is the session id, which has to match the one the session was
        // given.
        if (!peer.create(2, 1, 2, 0, session_id)) return false;
        const uint16_t port = znet_session_lan_port(np_rec().session);
        return znet_session_start_lan(peer.session, "127.0.0.1:0", znet_test_endpoint(port).c_str()) == 0;
    }
    // The bare peer announces the session's own content identity, having matched both seats.
    static void agree_content(ZNetTestSeat &peer) {
        // The identity is eight words sent as four messages of two: message 0 carries words 0 and
        // 1, message 3 carries words 6 and 7. The 3 is the mask of both seats (binary 11) and the
        // 1 after it is the sending seat.
        const NetplayContentCheck &c = np_content_for_tests();
        for (uint8_t m = 0; m < 4; ++m)
            znet_session_send_rb_sync(peer.session, NP_CONTENT_TAG, c.identity[2 * m], c.identity[2 * m + 1], 3, 1,
                                      NP_RB_SYNC_CONTENT, m);
    }
    // The session as the guest (slot 1) of a bare znet host seat, linked.
    static bool start_guest(ZNetTestSeat &host, uint32_t session_id) {
        // The host seat listens before the configuration is filled in, because the guest needs the
        // port that the system gave the host.
        if (!host.create(2, 0, 2, 0, session_id) || znet_session_start_lan(host.session, "127.0.0.1:0", "") != 0)
            return false;
        PsxNetplayConfig c = lan_host();
        c.session_id = session_id;
        c.local_slot = 1;
        std::snprintf(c.peer, sizeof c.peer, "%s", znet_test_endpoint(znet_session_lan_port(host.session)).c_str());
        int rc = 0;
        start(c, &rc);
        return rc == 0 && run_until_linked(host);
    }
    // The peer holds the host's cards already: it accepts the host's card probe.
    static void accept_probe(ZNetTestSeat &peer) {
        // Does nothing when no probe has arrived, so loops can call it on every pass without
        // knowing when the probe comes.
        uint8_t kind = 0, slot = 0;
        uint32_t size = 0, value = 0;
        if (znet_session_state_probe_pending(peer.session, &kind, &slot, &size, &value))
            znet_session_state_probe_reply(peer.session, 1);
    }
    // Both ends live in this thread, so each pass has to pump the two of them; pumping only one
    // would leave it waiting for answers that nobody sends. The pass limit turns a link that never
    // forms into a false result instead of a hang, after roughly 60 seconds of waiting at most.
    static bool run_until_linked(ZNetTestSeat &peer) {
        for (int i = 0; i < kPasses; ++i) {
            psx_netplay_pump();
            znet_session_pump(peer.session);
            if (psx_netplay_is_running() && znet_session_is_running(peer.session)) return true;
            psx_netplay_wait_recv(1);
        }
        return false;
    }
};

TEST_F(NetplaySession, LanPairRunsLogsItsStartAndLeavesWithBye) {
    // The test only compares this pointer, so it uses a made-up address that is easy to recognise
    // after the shutdown.
    static CPUState *const kCpu = reinterpret_cast<CPUState *>(0x1000);
    psx_netplay_bind_cpu(kCpu);
    PsxNetplayConfig c = lan_host();
    c.session_id = 11;
    int rc = 0;
    const std::string out = start(c, &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("psx_netplay: started transport=lan slot=0 input_player=0 session=11 delay=2 "
                       "force_input_relay=0 force_turn=0 bind=127.0.0.1:0 peer=\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(psx_netplay_active(), 1);
    EXPECT_STREQ(psx_netplay_transport_name(), "lan");
    EXPECT_EQ(psx_netplay_local_slot(), 0);
    EXPECT_EQ(psx_netplay_local_port(), 0);
    EXPECT_EQ(psx_netplay_is_host(), 1);
    EXPECT_EQ(psx_netplay_seat_count(), 2);
    // A bit mask over slots: 2 is bit 1, the one remote seat. The local slot 0 is not part of it.
    EXPECT_EQ(psx_netplay_peer_seats(), 2u);
    char label[32];
    int seats = 0, players = 0;
    psx_netplay_diag_snapshot(label, sizeof label, &seats, &players);
    EXPECT_STREQ(label, "p2p");
    ZNetTestSeat peer;
    ASSERT_TRUE(dial(peer, 11));
    ASSERT_TRUE(run_until_linked(peer));
    EXPECT_EQ(psx_netplay_input_delay(), 2);

    // The bare peer stays alive past this point so that it can hear the BYE. The answers that
    // follow are the ones given without a session: no slot, no port and transport none, yet the
    // local side still counts as host.
    psx_netplay_shutdown();
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(np_rec().session, nullptr);
    EXPECT_EQ(np_rec().cpu, kCpu) << "the CPU binding outlives the session";
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_EQ(psx_netplay_local_port(), -1);
    EXPECT_EQ(psx_netplay_local_is_host(), 1);
    bool bye = false;
    // Waits on the peer's own socket, because the session under test no longer exists and has
    // nothing left to pump or wait on.
    for (int i = 0; i < kPasses && !bye; ++i) {
        znet_session_pump(peer.session);
        bye = znet_session_peer_gone(peer.session, 0);
        if (!bye) znet_session_wait_recv(peer.session, 1);
    }
    EXPECT_TRUE(bye) << "the peer heard BYE";
}

TEST_F(NetplaySession, RematchStartsAgainOverTheRunningSession) {
    PsxNetplayConfig first_match = lan_host();
    first_match.session_id = 12;
    int rc = 0;
    start(first_match, &rc);
    ASSERT_EQ(rc, 0);
    {
        ZNetTestSeat first;
        ASSERT_TRUE(dial(first, 12));
        ASSERT_TRUE(run_until_linked(first));
    }
    // Kept only for the failure message; the check itself is that the count reads 1 after the
    // second start and not one more than before.
    const uint32_t starts = np_rec().start_count;
    PsxNetplayConfig again = lan_host();
    again.session_id = 13;
    start(again, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(np_rec().start_count, 1u) << "the start before it was shut down (its count with it): " << starts;
    ZNetTestSeat second;
    ASSERT_TRUE(dial(second, 13));
    ASSERT_TRUE(run_until_linked(second));
}

// One row of the delay table: the mode and delay asked for, the delay the session commits to, and
// whether the start logs that it raised the value.
struct DelayCase {
    const char *name;
    int rollback, delay, want;
    bool floor_logged;
};
class NetplaySessionDelay : public NetplaySession, public ::testing::WithParamInterface<DelayCase> {};
TEST_P(NetplaySessionDelay, ClampedAndFloored) {
    const DelayCase &d = GetParam();
    PsxNetplayConfig c = lan_host();
    c.rollback = d.rollback;
    c.input_delay = d.delay;
    int rc = 0;
    const std::string out = start(c, &rc);
    ASSERT_EQ(rc, 0) << out;
    // The delay is held within 0 to 20, so -3 becomes 0 and 25 becomes 20. Only rollback has a
    // floor above that: 3 is raised to 5 and logged, while the same 3 stays in delay-sync. An
    // explicit 0 is left alone even in rollback.
    EXPECT_EQ(np_rec().committed_delay, d.want);
    EXPECT_EQ(out.find("rb session delay floor") != std::string::npos, d.floor_logged) << out;
    EXPECT_EQ(psx_netplay_rollback_mode(), d.rollback);
}
INSTANTIATE_TEST_SUITE_P(Cases, NetplaySessionDelay,
                         ::testing::Values(DelayCase{"below_zero", 1, -3, 0, false},
                                           DelayCase{"zero_in_rollback", 1, 0, 0, false},
                                           DelayCase{"three_in_rollback", 1, 3, 5, true},
                                           DelayCase{"three_in_delay_sync", 0, 3, 3, false},
                                           DelayCase{"above_twenty", 1, 25, 20, false}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(NetplaySession, SeatsSlotsAndMasks) {
    PsxNetplayConfig c = lan_host();
    // With two seats the slots are 0 and 1, so 5 ends at the last one, 1, and the -2 used further
    // down ends at 0. Neither is a reason to refuse the start.
    c.local_slot = 5;
    int rc = 0;
    std::string out = start(c, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(psx_netplay_local_slot(), 1);
    EXPECT_EQ(out.find("occupied_mask="), std::string::npos) << out;
    c.local_slot = -2;
    start(c, &rc);
    EXPECT_EQ(psx_netplay_local_slot(), 0);

    // A spectating host with three seats, two of them occupied.
    c = lan_host();
    c.host_spectates = 1;
    c.slots = 3;
    // Bits 0 and 2 are set, so slot 1 is an empty seat. It still counts among the three seats, but
    // the peer mask below is only 4 (bit 2), since slot 0 is the local one.
    c.occupied_mask = 0b101;
    out = start(c, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(out.find("psx_netplay: occupied_mask=0x5 (sparse seats get local neutral inputs)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("HOST SPECTATES"), std::string::npos) << out;
    EXPECT_EQ(psx_netplay_seat_count(), 3);
    EXPECT_EQ(psx_netplay_peer_seats(), 4u);
    EXPECT_EQ(psx_netplay_local_port(), -1) << "slot 0 reaches no port";
    char label[32];
    int seats = 0, players = 0;
    psx_netplay_diag_snapshot(label, sizeof label, &seats, &players);
    EXPECT_STREQ(label, "host_relay");
}

TEST_F(NetplaySession, PortMapRoutesTheLocalSlot) {
    PsxNetplayConfig c = lan_host();
    // The map swaps the two ports. The local slot stays 0, which would reach port 0 without a map,
    // and now reaches port 1.
    c.has_port_map = 1;
    c.slot_port[0] = 1;
    c.slot_port[1] = 0;
    c.input_player = 1;
    int rc = 0;
    const std::string out = start(c, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(out.find("psxzorvek: netplay slot->port map: 0->1 1->0\n"), std::string::npos) << out;
    EXPECT_EQ(psx_netplay_local_port(), 1);
    EXPECT_EQ(psx_netplay_input_player(), 1);
}

// One refused start: change spoils a single property of a configuration that would otherwise
// start, and want is the exact code for it. The lambdas in the table capture nothing, which is
// what lets them be stored as plain function pointers.
struct RefusalCase {
    const char *name;
    void (*change)(PsxNetplayConfig *);
    int want;
};
class NetplaySessionRefusal : public NetplaySession, public ::testing::WithParamInterface<RefusalCase> {};
TEST_P(NetplaySessionRefusal, NothingHalfStarted) {
    PsxNetplayConfig c = lan_host();
    GetParam().change(&c);
    int rc = 0;
    const std::string out = start(c, &rc);
    EXPECT_EQ(rc, GetParam().want) << out;
    // A refusal has to leave no session record behind, and the started line must not have been
    // printed on the way.
    EXPECT_EQ(np_rec().session, nullptr);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(out.find("psx_netplay: started"), std::string::npos) << out;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplaySessionRefusal,
    ::testing::Values(
        RefusalCase{"not_enabled", [](PsxNetplayConfig *c) { c->enabled = 0; }, -1},
        RefusalCase{"spectator_relay_below_seats",
                    [](PsxNetplayConfig *c) {
                        // With two seats, slot 1 belongs to a player, so a spectator may not relay
                        // from it. Slot 2, the first one past the seats, is accepted in the
                        // observer test.
                        c->spectator = 1;
                        c->relay_slot = 1;
                    },
                    -1},
        RefusalCase{"fingerprint_63", [](PsxNetplayConfig *c) { std::memset(c->session_fp, 'a', 63); }, -5},
        RefusalCase{"fingerprint_not_hex",
                    [](PsxNetplayConfig *c) {
                        // The length is right here and only one character is wrong: g is the first
                        // letter past the hexadecimal digits.
                        std::memset(c->session_fp, 'a', 64);
                        c->session_fp[10] = 'g';
                    },
                    -5},
        RefusalCase{"fingerprint_unterminated", [](PsxNetplayConfig *c) { std::memset(c->session_fp, 'a', 68); }, -5},
        RefusalCase{"mask_above_0x1ff", [](PsxNetplayConfig *c) { c->occupied_mask = 0x200; }, -5},
        RefusalCase{"bind_not_an_address", [](PsxNetplayConfig *c) { std::strcpy(c->bind, "nonsense"); }, -3},
        RefusalCase{"peer_unusable", [](PsxNetplayConfig *c) { std::strcpy(c->peer, "127.0.0.1:0"); }, -3},
        RefusalCase{"server_relay_without_peer",
                    [](PsxNetplayConfig *c) {
                        // Without a LAN or ICE transport chosen, the server relay needs a peer
                        // address to reach the server, and lan_host leaves that address empty.
                        c->transport = 0;
                        c->server_input_relay = 1;
                    },
                    -4},
        RefusalCase{"ice_hub_over_lan",
                    [](PsxNetplayConfig *c) { c->ice_host_relay = 1; }, -4}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(NetplaySession, SpectatorWithARelaySlotObserves) {
    PsxNetplayConfig c = lan_host();
    c.spectator = 1;
    // The first slot after the two player seats. The spectator reports it as its local slot but
    // drives no port and is not the host.
    c.relay_slot = 2;
    int rc = 0;
    const std::string out = start(c, &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(psx_netplay_local_slot(), 2);
    EXPECT_EQ(psx_netplay_local_port(), -1);
    EXPECT_EQ(psx_netplay_is_spectator(), 1);
    EXPECT_EQ(psx_netplay_is_host(), 0);
    EXPECT_NE(out.find("SPECTATING - simulating 2 seat(s) from the wire, relay slot 2"), std::string::npos) << out;
}

TEST_F(NetplaySession, UpperCaseFingerprintIsItsLowerCaseForm) {
    char upper[65], lower[65], folded_upper[65], folded_lower[65], a[65], b[65];
    // Repeats the sixteen digits four times, so each hexadecimal letter is in both strings and the
    // two differ in nothing but case.
    for (int i = 0; i < 64; ++i) {
        upper[i] = "0123456789ABCDEF"[i % 16];
        lower[i] = "0123456789abcdef"[i % 16];
    }
    upper[64] = lower[64] = 0;
    // Folding to one case happens before hashing; the hash is taken over the folded text, so two
    // players who write the same fingerprint differently still agree. The buffers hold 64
    // characters and the terminator.
    ASSERT_EQ(np_fold_session_fp(upper, folded_upper), 1);
    ASSERT_EQ(np_fold_session_fp(lower, folded_lower), 1);
    np_session_hash(folded_upper, a);
    np_session_hash(folded_lower, b);
    EXPECT_STREQ(a, b);
    // Overwrites b, which has already served in the comparison above, while a keeps the hash that
    // includes the fingerprint.
    np_session_hash("", b);
    EXPECT_STRNE(a, b) << "the fingerprint enters the session hash";
    PsxNetplayConfig c = lan_host();
    // Copies 65 bytes so that the terminator comes along; a fingerprint without its end is refused
    // with -5.
    std::memcpy(c.session_fp, upper, 65);
    int rc = 0;
    start(c, &rc);
    EXPECT_EQ(rc, 0);
}

// Two build identities that differ in each character. They are functions because the hook is a
// function pointer.
const char *identity_a() { return "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"; }
const char *identity_b() { return "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"; }

TEST_F(NetplaySession, BuildIdentityEntersTheSessionHash) {
    char a[65], b[65];
    PsxNetplayHostHooks hooks{};
    hooks.build_identity = identity_a;
    psx_netplay_set_host_hooks(&hooks);
    np_session_hash("", a);
    hooks.build_identity = identity_b;
    // The hooks are set again after the change, so the test holds whether the earlier call kept a
    // copy or a pointer.
    psx_netplay_set_host_hooks(&hooks);
    np_session_hash("", b);
    EXPECT_STRNE(a, b);
}

// The title profile: not committed refuses; without rollback it forces delay-sync.
const VAVUveNetplayProfile kNoRollback = {.plugin_id = "test.title", .version = "1.0", .rollback_supported = 0};

// Three stages on one configuration: a profile that is registered but not active refuses the start
// with -1, an active one lets it start but turns rollback off, and the environment cannot turn it
// on again.
TEST_F(NetplaySession, TitleProfileRefusesUntilCommittedAndForcesDelaySync) {
    ASSERT_EQ(psx_mod_register_netplay_profile(&kNoRollback), 1);
    PsxNetplayConfig c = lan_host();
    c.rollback = 1;
    int rc = 0;
    std::string out = start(c, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.find("psxzorvek: title netplay profile was not committed\n"), std::string::npos) << out;
    psx_mod_netplay_set_active(1);
    out = start(c, &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("psxzorvek: trusted netplay profile forces delay-sync\n"), std::string::npos) << out;
    EXPECT_EQ(psx_netplay_rollback_mode(), 0);
    env.set("PSX_NET_MODE", "rb");
    // The start takes the configuration as const, so c still asks for rollback at this point;
    // applying the environment is what brings it to 0.
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.rollback, 0) << "the environment cannot ask for rollback the profile does not allow";
}

// ICE on the in-process fake network.
class NetplaySessionIce : public NetplaySession {
protected:
    // The fake network is a member of the fixture, so it is destroyed after TearDown has shut down
    // the session whose agents use it.
    ZNetIceFake net;
    static PsxNetplayConfig ice_host() {
        PsxNetplayConfig c = lan_host();
        // Transport 1 selects ICE; the loopback bind inherited from lan_host stays in the
        // configuration.
        c.transport = 1;
        return c;
    }
};

TEST_F(NetplaySessionIce, StunOnlyIsRefusedUnlessAllowed) {
    // Only the host name is given, so the port in the log line, 19302, is the default. The line is
    // printed even though the start is then refused, which is why it can be checked before the
    // override is set.
    env.set("PSX_NET_STUN_HOST", "127.0.0.1");
    int rc = 0;
    std::string out = start(ice_host(), &rc);
    EXPECT_EQ(rc, -4);
    EXPECT_NE(out.find("psx_netplay: ICE STUN-only (no TURN) stun=127.0.0.1:19302"), std::string::npos) << out;
    EXPECT_EQ(np_rec().session, nullptr);
    env.set("PSX_NET_ALLOW_STUN_ONLY", "1");
    out = start(ice_host(), &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice");
    EXPECT_NE(out.find("transport=ice slot=0"), std::string::npos) << out;
    EXPECT_NE(out.find("peer=(ice)\n"), std::string::npos) << out;
    // The fake numbers its agents from 1, so the count is also the index of the newest one, here
    // the agent of the second start.
    EXPECT_EQ(net.info(net.count()).stun, "127.0.0.1");
    EXPECT_EQ(net.info(net.count()).controlling, 1) << "the host gathers first";
}

TEST_F(NetplaySessionIce, TurnFromTheEnvironmentAndItsPasswordIsNotLogged) {
    env.set("PSX_NET_TURN_HOST", "127.0.0.1");
    env.set("PSX_NET_TURN_USER", "player");
    env.set("PSX_NET_TURN_PASS", "s3cret-word");
    int rc = 0;
    const std::string out = start(ice_host(), &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("turn=127.0.0.1:3478 user=player"), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cret-word"), std::string::npos) << out;
    EXPECT_EQ(net.info(net.count()).turn, "127.0.0.1");
    // No port was put in the environment, so 3478, the standard TURN port, is filled in.
    EXPECT_EQ(net.info(net.count()).turn_port, 3478);
}

// The lobby's TURN credentials are asked for and awaited; a port of 0 reads 3478.
TEST_F(NetplaySessionIce, LobbyTurnCredentialsAreAwaited) {
    NetplayFakeLobby &l = netplay_fake_lobby();
    // Connected but with in_room left false, which is why the mode label at the end is direct_ip
    // and not hosted_lobby.
    l.connected = true;
    std::strcpy(l.turn.turn_host, "127.0.0.1");
    std::strcpy(l.turn.username, "lobby-user");
    std::strcpy(l.turn.password, "lobby-secret");
    // Holds the credentials back for three pumps of the lobby. The start has to keep pumping while
    // it waits; had it looked only once, it would have found no TURN server and refused.
    l.turn_after_pumps = 3;
    int rc = 0;
    const std::string out = start(ice_host(), &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(l.turn_requests, 1);
    EXPECT_NE(out.find("turn=127.0.0.1:3478 user=lobby-user"), std::string::npos) << out;
    EXPECT_EQ(out.find("lobby-secret"), std::string::npos) << out;
    EXPECT_EQ(np_rec().turn_available, 1);
    EXPECT_STREQ(np_rec().mode_label, "direct_ip") << "connected but in no room";
}

// In a room whose launch is ICE peer to peer the start takes the ICE path without a decision.
TEST_F(NetplaySessionIce, LobbyIceLaunchTakesTheIcePath) {
    NetplayFakeLobby &l = netplay_fake_lobby();
    l.connected = l.in_room = true;
    l.join.transport_ice = 1;
    std::strcpy(l.join.lobby_id, "room-9");
    // Marks the credentials as already present, so the start makes no request, in contrast to the
    // test before this one. The port 5349 set below is kept because it is not 0.
    l.turn.valid = 1;
    std::strcpy(l.turn.turn_host, "127.0.0.1");
    std::strcpy(l.turn.username, "u");
    std::strcpy(l.turn.password, "p");
    l.turn.turn_port = 5349;
    PsxNetplayConfig c = lan_host();
    // The configuration names neither LAN nor ICE, so the lobby's launch record decides. Slot 1
    // makes this side a guest, and a guest's agent is not the controlling one.
    c.transport = 0;
    c.local_slot = 1;
    int rc = 0;
    const std::string out = start(c, &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("psx_netplay: lobby launch transport=ice — ICE peer-to-peer\n"), std::string::npos) << out;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice");
    EXPECT_STREQ(np_rec().mode_label, "hosted_lobby");
    EXPECT_STREQ(np_rec().lobby_room, "room-9");
    EXPECT_EQ(l.turn_requests, 0) << "a valid record is used as it is";
    EXPECT_EQ(net.info(net.count()).turn_port, 5349);
    EXPECT_EQ(net.info(net.count()).controlling, 0) << "a guest waits for the host's offer";
}

// One combination of the environment switch, the configured value and the presence of a TURN
// server. The environment wins when it holds a value; otherwise the configuration decides.
struct ForceTurnCase {
    const char *name;
    const char *env;   // null: unset
    int configured;
    bool with_turn;
    int want_rc;
    bool relay_logged;
};
class NetplaySessionForceTurn : public NetplaySessionIce, public ::testing::WithParamInterface<ForceTurnCase> {};
TEST_P(NetplaySessionForceTurn, OneRuleForTheSwitch) {
    const ForceTurnCase &f = GetParam();
    // A null leaves the variable unset, which is a different case from setting it to an empty
    // text, though both fall back to the configuration.
    if (f.env) env.set("PSX_NET_FORCE_TURN", f.env);
    if (f.with_turn) {
        env.set("PSX_NET_TURN_HOST", "127.0.0.1");
        env.set("PSX_NET_TURN_USER", "player");
        env.set("PSX_NET_TURN_PASS", "pw");
    } else {
        // Allows STUN-only so that a missing TURN server alone is no reason to refuse. The -4 in
        // the last case then comes from forcing a relay that does not exist.
        env.set("PSX_NET_ALLOW_STUN_ONLY", "1");
    }
    PsxNetplayConfig c = ice_host();
    c.force_turn = f.configured;
    int rc = 0;
    const std::string out = start(c, &rc);
    EXPECT_EQ(rc, f.want_rc) << out;
    EXPECT_EQ(out.find("FORCE_TURN — ICE will use relay-only") != std::string::npos, f.relay_logged) << out;
    // The switch counts as on in two outcomes: the relay-only line was logged, or the start was
    // refused for lack of a server. With "0" and a configured 1, neither happens and the answer is
    // 0.
    EXPECT_EQ(np_force_turn_wanted(f.configured), f.relay_logged || f.want_rc == -4);
}
INSTANTIATE_TEST_SUITE_P(Cases, NetplaySessionForceTurn,
                         ::testing::Values(ForceTurnCase{"zero_overrides_config", "0", 1, true, 0, false},
                                           ForceTurnCase{"yes_forces", "yes", 0, true, 0, true},
                                           ForceTurnCase{"empty_falls_back", "", 1, true, 0, true},
                                           ForceTurnCase{"unset_falls_back", nullptr, 0, true, 0, false},
                                           ForceTurnCase{"without_turn", "1", 0, false, -4, false}),
                         [](const auto &i) { return std::string(i.param.name); });

// The lobby's ICE hub: completed pairs on the fake network, one side stashed for the session.
class NetplaySessionHub : public NetplaySessionIce {
protected:
    // Holds both ends of one connection. A test that hands an end to the lobby or to a session
    // sets its slot here to null, so that each agent has one holder.
    ZNetIcePipe pipe;
    void SetUp() override {
        NetplaySessionIce::SetUp();
        ZNetIceConfig host{}, guest{};
        host.gather_first = 1;
        ASSERT_NE(pipe.make(0, host), nullptr);
        ASSERT_NE(pipe.make(1, guest), nullptr);
        ASSERT_EQ(znet_ice_agent_start_gathering(pipe.agents[1]), 0);
        ASSERT_EQ(znet_ice_agent_start_gathering(pipe.agents[0]), 0);
        // Neither agent advances without the network: settle moves the fake traffic and pump lets
        // the agents exchange their messages. The loop runs until both are in state 4, the state a
        // connection must reach before it can be handed over, and gives up after 50 rounds.
        for (int i = 0; i < 50 && (znet_ice_agent_state(pipe.agents[0]) != 4 ||
                                   znet_ice_agent_state(pipe.agents[1]) != 4);
             ++i) {
            net.settle();
            pipe.pump();
        }
        ASSERT_EQ(znet_ice_agent_state(pipe.agents[0]), 4u);
    }
    // The lobby holds a pending hub launch whose connections it hands over.
    void pending_launch(bool host) {
        NetplayFakeLobby &l = netplay_fake_lobby();
        l.connected = l.in_room = l.launch_pending = true;
        l.is_host = host;
        l.join.ice_host_relay = 1;
        std::strcpy(l.join.lobby_id, "room-7");
    }
    // seat is the seat number in the lobby, which the start has to translate to a session slot.
    // Clearing the pointer afterwards gives the agent up, so the pipe no longer refers to
    // something the session may destroy.
    void hand_host_agent(int seat) {
        netplay_fake_lobby().hub.push_back(PsxLobbyIceHubPeer{seat, "guest", pipe.agents[0]});
        pipe.agents[0] = nullptr;
    }
    static PsxNetplayConfig hub_config(int slot) {
        PsxNetplayConfig c = lan_host();
        // The transport is left at 0 because the ICE hub is refused with -4 when LAN is asked for.
        c.transport = 0;
        c.ice_host_relay = 1;
        c.local_slot = slot;
        return c;
    }
};

TEST_F(NetplaySessionHub, HostAdoptsTheGuestsConnection) {
    pending_launch(true);
    hand_host_agent(1);
    int rc = 0;
    const std::string out = start(hub_config(0), &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("psx_netplay: ICE hub lobby seat 1 -> session slot 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("transport=ice_hub slot=0"), std::string::npos) << out;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice_hub");
    EXPECT_STREQ(np_rec().mode_label, "hosted_lobby");
    EXPECT_STREQ(np_rec().lobby_room, "room-7");
    // The agent passed from the lobby into the session and is in use there, so nothing may have
    // been destroyed.
    EXPECT_TRUE(netplay_fake_lobby().destroyed.empty());
    // The guest's side of the connection, adopted by a bare znet seat: the hub links.
    ZNetTestSeat guest;
    ASSERT_TRUE(guest.create(2, 1, 2, 0, 1));
    ASSERT_EQ(znet_session_adopt_ice_agent(guest.session, pipe.agents[1]), 0);
    // Cleared only after the adoption succeeded; from here on the bare seat holds the agent.
    pipe.agents[1] = nullptr;
    bool linked = false;
    for (int i = 0; i < kPasses && !linked; ++i) {
        psx_netplay_pump();
        znet_session_pump(guest.session);
        // The traffic runs over the fake network and not over a socket, so settle takes the place
        // that wait_recv has in the LAN loop.
        net.settle();
        linked = psx_netplay_is_running() && znet_session_is_running(guest.session);
    }
    EXPECT_TRUE(linked);
}

TEST_F(NetplaySessionHub, GuestAdoptsItsConnectionToTheHost) {
    pending_launch(false);
    // A guest has exactly one connection, stored in its own field and not in the hub list the host
    // reads.
    netplay_fake_lobby().guest_agent = pipe.agents[1];
    pipe.agents[1] = nullptr;
    int rc = 0;
    const std::string out = start(hub_config(1), &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice_hub");
    EXPECT_EQ(psx_netplay_local_slot(), 1);
}

// One refused hub launch. The fields that matter most are taken and why: who must dispose of the
// agent depends on how far the start got, and the reason has to be word for word the same in the
// lobby record and in the log.
struct HubRefusal {
    const char *name;
    bool host;
    int seat;   // the stashed connection's lobby seat; -1: nothing handed over
    int slot;
    int spectator;
    bool taken;   // the session took the connection from the lobby before it refused
    const char *why;
};
class NetplaySessionHubRefusal : public NetplaySessionHub, public ::testing::WithParamInterface<HubRefusal> {};
TEST_P(NetplaySessionHubRefusal, RefusedWithTheReasonAndItsAgentsDestroyed) {
    const HubRefusal &h = GetParam();
    pending_launch(h.host);
    // Remembers the agent before the pipe gives it up, so it can be recognised among the destroyed
    // ones. It stays null when the case hands nothing over.
    ZNetIceAgent *handed = nullptr;
    if (h.seat >= 0 && h.host) {
        handed = pipe.agents[0];
        hand_host_agent(h.seat);
    } else if (h.seat >= 0) {
        handed = netplay_fake_lobby().guest_agent = pipe.agents[1];
        pipe.agents[1] = nullptr;
    }
    PsxNetplayConfig c = hub_config(h.slot);
    c.spectator = h.spectator;
    // Lies past the two seats, so the spectator case is not already turned away with -1 for its
    // relay slot and gets as far as the hub check.
    c.relay_slot = 2;
    int rc = 0;
    const std::string out = start(c, &rc);
    EXPECT_EQ(rc, -5) << out;
    EXPECT_STREQ(netplay_fake_lobby().join.last_error, h.why);
    EXPECT_NE(out.find(std::string("psx_netplay: host relay over ICE refused: ") + h.why + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(np_rec().session, nullptr);
    // Nothing may stay in the session's own stash either, or the next start would find a
    // connection from a launch that failed.
    EXPECT_EQ(psx_netplay_ice_stash_held(), 0);
    // Once the session has taken the connection it must destroy it exactly once when it refuses.
    // If it refused earlier, as for a spectator, the lobby still holds the agent and nothing may
    // be destroyed.
    if (h.taken) {
        ASSERT_EQ(netplay_fake_lobby().destroyed.size(), 1u) << "the handed-over agent is destroyed";
        EXPECT_EQ(netplay_fake_lobby().destroyed[0], handed);
    } else {
        EXPECT_TRUE(netplay_fake_lobby().destroyed.empty()) << "the lobby keeps what it did not hand over";
    }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplaySessionHubRefusal,
    ::testing::Values(HubRefusal{"spectator", true, 1, 0, 1, false, "spectators are not on the ICE host-relay path"},
                      HubRefusal{"nothing_handed_over", true, -1, 0, 0, false,
                                 "no ICE connection was handed over for this launch"},
                      HubRefusal{"host_in_a_guest_seat", true, 1, 1, 0, true, "host launch with a non-host seat (1)"},
                      HubRefusal{"seat_without_slot", true, 0, 0, 0, true,
                                 "cannot seat the connected players: a connected seat holds no session slot"},
                      HubRefusal{"guest_in_the_host_seat", false, 1, 0, 0, true, "guest launch holding the host seat"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(NetplaySessionHub, ConnectionLostBeforeAdoptionIsMinusSix) {
    pending_launch(false);
    ZNetIceConfig fresh{};
    // This agent was never told to gather, so it has no connection and adopting it fails. That
    // gives -6, apart from the -5 of a launch that was wrong from the outset, and the agent still
    // has to be destroyed.
    netplay_fake_lobby().guest_agent = znet_ice_agent_create(&fresh, nullptr, nullptr);
    ZNetIceAgent *handed = netplay_fake_lobby().guest_agent;
    int rc = 0;
    const std::string out = start(hub_config(1), &rc);
    EXPECT_EQ(rc, -6) << out;
    EXPECT_NE(out.find("psx_netplay: ICE adopt failed; the match is not started\n"), std::string::npos) << out;
    EXPECT_STREQ(netplay_fake_lobby().join.last_error, "The connection to the host was lost before the match started.");
    ASSERT_EQ(netplay_fake_lobby().destroyed.size(), 1u);
    EXPECT_EQ(netplay_fake_lobby().destroyed[0], handed);
    EXPECT_EQ(np_rec().session, nullptr);
}

}  // namespace

namespace {

// The host's pad of tick t: one button held, moving with the tick.
PsxNetPad host_pad(uint32_t t) { return PsxNetPad{(uint16_t)~(1u << (t % 16)), (uint8_t)(t * 7), 0x80, 0x80, 0x80, 1, 1}; }

// Runs twelve ticks against the bare peer and checks both ends: what the peer received for slot 0
// and what the two pads of the machine show. A tick is staged, admitted by both sides, checked and
// only then finished.
TEST_F(NetplaySession, DelaySyncAdmitsTheFirstSampleOfEachTickIntoBothPads) {
    ASSERT_TRUE(psx_test_boot(&s_ctx));
    int rc = 0;
    PsxNetplayConfig c = lan_host();
    c.session_id = 21;
    start(c, &rc);
    ASSERT_EQ(rc, 0);
    ZNetTestSeat peer;
    ASSERT_TRUE(dial(peer, 21));
    ASSERT_TRUE(run_until_linked(peer));
    // Admission waits for the content agreement, so without these messages not even tick 0 would
    // be admitted.
    agree_content(peer);
    const uint32_t kDelay = 2, kTicks = 12;
    for (uint32_t t = 0; t < kTicks; ++t) {
        ASSERT_EQ(psx_netplay_sim_tick(), t);
        ASSERT_EQ(psx_netplay_needs_local_sample(), 1);
        // The two pads of a tick hold different buttons, since 100 mod 16 is 4. At tick 0 the
        // first is 0xFFFE and the second 0xFFEF, so a mix-up of the two samples shows up.
        const PsxNetPad first = host_pad(t), second = host_pad(t + 100);
        psx_netplay_stage_local(&first);
        EXPECT_EQ(psx_netplay_needs_local_sample(), 0) << "one sample per tick";
        psx_netplay_stage_local(&second);
        uint16_t live = 0;
        ASSERT_EQ(psx_netplay_live_pad_buttons(&live), 1);
        EXPECT_EQ(live, second.buttons) << "a later sample of the tick moves only the live pad";
        bool mine = false, theirs = false;
        // Each side is asked until it admits the tick and then left alone while the other catches
        // up. The host's card probe has to be answered inside this loop, because it holds back the
        // first admissions.
        for (int i = 0; i < kPasses && !(mine && theirs); ++i) {
            if (!mine) mine = psx_netplay_poll_admit() == 1;
            if (!theirs) {
                znet_session_pump(peer.session);
                accept_probe(peer);
                theirs = znet_session_try_admit(peer.session, t) != 0;
            }
            if (!(mine && theirs)) psx_netplay_wait_recv(1);
        }
        ASSERT_TRUE(mine && theirs) << "tick " << t;
        EXPECT_EQ(psx_netplay_poll_admit(), 1) << "an admitted tick answers at once";
        ASSERT_EQ(peer.last_frames.size(), 2u);
        // The button word travels with its low byte first.
        const uint16_t host_word = peer.last_frames[0].payload[0] | peer.last_frames[0].payload[1] << 8;
        if (t < kDelay) {
            // A pad bit is 0 while its button is held, so 0xFFFF means that nothing is pressed.
            // Ticks 0 and 1 come before any sample can take effect.
            EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "the delay window is neutral";
        } else {
            // A sample taken at tick t acts at tick t + 2. At tick 3, for example, both sides must
            // show the pad sampled at tick 1, which is 0xFFFD.
            EXPECT_EQ(host_word, host_pad(t - kDelay).buttons) << "the first sample was sent, D ticks ahead";
            EXPECT_EQ(sio_get_pad_buttons_slot(0), host_pad(t - kDelay).buttons);
            uint8_t want[8];
            // The bare peer's input is computed from its seed, its seat and the tick, so the
            // expected bytes can be worked out again here without recording what was sent.
            ZNetTestSeat::payload(peer.seed, 1, t - kDelay, want);
            EXPECT_EQ(sio_get_pad_buttons_slot(1), want[0] | want[1] << 8) << "the peer's pad in port 1";
        }
        psx_netplay_finish_frame();
        // The peer moves on only after the checks, and both ends step together, so the next pass
        // finds them at the same tick.
        znet_session_advance(peer.session);
    }
    EXPECT_EQ(psx_netplay_finished_frames(), kTicks);
    PsxNetPad cached;
    uint32_t tick = 0;
    ASSERT_EQ(psx_netplay_sim_pad(0, &cached, &tick), 1);
    // The last of twelve ticks is 11, and with a delay of 2 it used the sample of tick 9, whose
    // button word is 0xFDFF.
    EXPECT_EQ(tick, kTicks - 1);
    EXPECT_EQ(cached.buttons, host_pad(kTicks - 1 - kDelay).buttons);
}

// A tick counts as finished once: a replayed tick past the count raises it, one behind it leaves it,
// so a match of N ticks ends after N however many of them an episode replays.
TEST_F(NetplaySession, AReplayedTickIsNotCountedAsFinishedAgain) {
    ASSERT_TRUE(psx_test_boot(&s_ctx));
    int rc = 0;
    PsxNetplayConfig c = lan_host();
    c.session_id = 22;
    c.rollback = 1;
    c.input_delay = 5;
    start(c, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(psx_netplay_rollback_mode(), 1);
    ZNetTestSeat peer;
    ASSERT_TRUE(dial(peer, 22));
    ASSERT_TRUE(run_until_linked(peer));
    ASSERT_NE(rb_glue().rb, nullptr);
    // The phase is set by hand, which puts the core in a replay without a real misprediction
    // behind it. The session's tick is then moved by hand as well.
    ASSERT_TRUE(znet_rb_set_phase(rb_glue().rb, ZNET_RB_REPLAY));
    ASSERT_EQ(psx_netplay_rb_is_resimulating(), 1);
    // Finishing tick 9 makes the count 10, one more than the tick. Finishing tick 5 afterwards is
    // behind that count and must leave it at 10.
    znet_session_set_sim_tick(np_rec().session, 9);
    psx_netplay_finish_frame();
    EXPECT_EQ(psx_netplay_finished_frames(), 10u);
    znet_session_set_sim_tick(np_rec().session, 5);
    psx_netplay_finish_frame();
    EXPECT_EQ(psx_netplay_finished_frames(), 10u);
    // Live again behind the count, as after a realign: the tick ran before.
    znet_rb_set_phase(rb_glue().rb, ZNET_RB_LIVE);
    znet_session_set_sim_tick(np_rec().session, 6);
    // No admission ran in this test, so the live tick is marked as admitted by hand before it is
    // finished.
    np_rec().admitted = 1;
    psx_netplay_finish_frame();
    EXPECT_EQ(psx_netplay_finished_frames(), 10u);
}

// Once the content agrees, what a rollback admission waits for is the episode's phase, or the
// scheduler's stall tag outside an episode.
TEST_F(NetplaySession, AdmitWaitNamesTheRollbackPhaseOrTheSchedulersStall) {
    int rc = 0;
    PsxNetplayConfig c = lan_host();
    c.session_id = 23;
    c.rollback = 1;
    c.input_delay = 5;
    start(c, &rc);
    ASSERT_EQ(rc, 0);
    ZNetTestSeat peer;
    ASSERT_TRUE(dial(peer, 23));
    ASSERT_TRUE(run_until_linked(peer));
    agree_content(peer);
    // The content agreed and the start's card probe answered: no barrier detail is left.
    for (int i = 0; i < kPasses && (np_content_gate() || !np_barrier().cards_settled); ++i) {
        psx_netplay_pump();
        znet_session_pump(peer.session);
        accept_probe(peer);
        psx_netplay_wait_recv(1);
    }
    ASSERT_EQ(np_content_gate(), nullptr);
    ASSERT_EQ(np_barrier().cards_settled, 1u);
    char text[64];
    uint32_t tick = 0;
    int lead = 0;
    const struct {
        int phase;
        const char *want;
    } phases[] = {{ZNET_RB_SEAL, "rb_seal"}, {ZNET_RB_REPLAY, "rb_replay"}, {ZNET_RB_COMMIT, "rb_commit"}};
    // In an episode the phase itself is the answer, so each one is set directly and read back by
    // name.
    for (const auto &p : phases) {
        ASSERT_TRUE(znet_rb_set_phase(rb_glue().rb, p.phase));
        psx_netplay_admit_wait_info(text, sizeof text, &tick, &lead);
        EXPECT_STREQ(text, p.want);
    }
    // Back to live first, because the scheduler's tag is reported only when no episode phase takes
    // its place.
    znet_rb_set_phase(rb_glue().rb, ZNET_RB_LIVE);
    np_sched_set_admit_stall("boot_tip_wait");
    psx_netplay_admit_wait_info(text, sizeof text, &tick, &lead);
    EXPECT_STREQ(text, "boot_tip_wait");
    // The tag is scheduler state that would stay set after this test, so it is removed here.
    np_sched_clear_admit_stall();
}


// A realign loads its snapshot while the barrier waits at a VBlank and resumes the guest at the
// snapshot's PC once the tick after the load is admitted. Until then admission answers 0, so the
// wait goes on to the resume: the guest never runs on from where the load found it.
TEST_F(NetplaySession, ALoadedMachineIsNotAdmittedBeforeItsResume) {
    int rc = 0;
    PsxNetplayConfig c = lan_host();
    c.session_id = 24;
    c.rollback = 1;
    c.input_delay = 5;
    start(c, &rc);
    ASSERT_EQ(rc, 0);
    ZNetTestSeat peer;
    ASSERT_TRUE(dial(peer, 24));
    ASSERT_TRUE(run_until_linked(peer));
    agree_content(peer);
    for (int i = 0; i < kPasses && (np_content_gate() || !np_barrier().cards_settled); ++i) {
        psx_netplay_pump();
        znet_session_pump(peer.session);
        accept_probe(peer);
        psx_netplay_wait_recv(1);
    }
    ASSERT_EQ(np_content_gate(), nullptr);
    ASSERT_EQ(np_barrier().cards_settled, 1u);
    // Marks the tick as admitted by hand, so that from here on the pending resume is the only
    // thing that changes between the three polls: the answers must be 1, 0 and 1.
    np_rec().admitted = 1;
    ASSERT_EQ(psx_netplay_poll_admit(), 1) << "an admitted tick answers at once";
    // Stands for a snapshot that has been loaded but not resumed. It has to outrank the admitted
    // flag, which would otherwise answer 1 at once.
    rb_glue().pending_resume_valid = 1;
    EXPECT_EQ(psx_netplay_rb_resume_pending(), 1);
    EXPECT_EQ(psx_netplay_poll_admit(), 0) << "the loaded machine waits for its resume";
    rb_glue().pending_resume_valid = 0;
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
}
}  // namespace

namespace {

// The peer leaves while admission waits for the content agreement: with a content that differs
// (final, no tick could run again) the match ends on the stall its own time-out would report;
// before any announcement the peer is just gone.
struct PeerLeavesCase {
    const char *name;
    uint32_t session_id;
    bool differing;
    const char *reason;
};

class NetplaySessionPeerLeaves : public NetplaySession, public ::testing::WithParamInterface<PeerLeavesCase> {};

TEST_P(NetplaySessionPeerLeaves, TheBarrierNamesWhyTheMatchEnded) {
    const PeerLeavesCase &k = GetParam();
    PsxNetplayConfig c = lan_host();
    c.session_id = k.session_id;
    int rc = 0;
    start(c, &rc);
    ASSERT_EQ(rc, 0);
    ZNetTestSeat peer;
    ASSERT_TRUE(dial(peer, k.session_id));
    ASSERT_TRUE(run_until_linked(peer));
    const NetplayContentCheck &content = np_content_for_tests();
    // Flipping the lowest bit of the first word in each message makes all four messages disagree
    // with the session's identity, while the seat mask and the sender stay those of a proper
    // announcement.
    if (k.differing)
        for (uint8_t m = 0; m < 4; ++m)
            znet_session_send_rb_sync(peer.session, NP_CONTENT_TAG, content.identity[2 * m] ^ 1u,
                                      content.identity[2 * m + 1], 3, 1, NP_RB_SYNC_CONTENT, m);
    // Sent after the announcements and before the barrier starts to wait, so both can already be
    // on their way when the wait pumps the session for the first time.
    ASSERT_EQ(znet_session_send_bye(peer.session), 0);
    testing::internal::CaptureStdout();
    const char *reason = netplay_barrier_wait(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    // A null reason means that the tick was admitted; it is given a readable text so that a
    // failure says what happened.
    EXPECT_STREQ(reason ? reason : "(admitted)", k.reason);
    const std::string line =
        "psxzorvek: LAN content differs between peers; choose matching mods, options and media before restarting.\n";
    // The whole output is compared and not searched, so a line printed a second time during the
    // wait fails the test.
    EXPECT_EQ(out, k.differing ? line : std::string()) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplaySessionPeerLeaves, ::testing::Values(
    PeerLeavesCase{"WhileTheContentDiffers", 41, true, "netplay_admit_stall"},
    PeerLeavesCase{"BeforeAnyAnnouncement", 42, false, "netplay_peer_disconnect"}),
    [](const testing::TestParamInfo<PeerLeavesCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A save or load asked for while the host's card probe is out changes nothing and sends nothing:
// the guest still sees the card probe.
TEST_F(NetplaySession, HostRequestBeforeTheCardsSettleSendsNothing) {
    int rc = 0;
    PsxNetplayConfig c = lan_host();
    c.session_id = 31;
    start(c, &rc);
    ASSERT_EQ(rc, 0);
    ZNetTestSeat peer;
    ASSERT_TRUE(dial(peer, 31));
    ASSERT_TRUE(run_until_linked(peer));
    agree_content(peer);
    uint8_t kind = 0xFF;
    // accept_probe is left out on purpose: the probe has to stay unanswered so that the barrier
    // remains in its card stage.
    for (int i = 0; i < kPasses && !znet_session_state_probe_pending(peer.session, &kind, nullptr, nullptr, nullptr); ++i) {
        psx_netplay_pump();
        znet_session_pump(peer.session);
        psx_netplay_wait_recv(1);
    }
    ASSERT_EQ(kind, kXferCards);
    ASSERT_EQ(np_barrier().stage, kBarrierMcProbe);
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_netplay_request_save(3), 1);
    EXPECT_EQ(psx_netplay_request_load(3), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(np_barrier().stage, kBarrierMcProbe);
    EXPECT_EQ(np_barrier().cards_settled, 0u);
    // Gives a probe that was only queued by the two requests time to arrive; without these passes
    // a late one would go unnoticed.
    for (int i = 0; i < 50; ++i) {
        psx_netplay_pump();
        znet_session_pump(peer.session);
    }
    ASSERT_EQ(znet_session_state_probe_pending(peer.session, &kind, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, kXferCards);
}

// A guest's request is handled (1) without any stage or probe; without a running session there
// is nothing to handle it (0).
TEST_F(NetplaySession, GuestRequestReturnsOneAndSendsNothing) {
    // Asked before any start, when no session exists. The 0 tells the caller that nobody took the
    // request.
    EXPECT_EQ(psx_netplay_request_save(2), 0);
    ZNetTestSeat host;
    ASSERT_TRUE(start_guest(host, 32));
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_netplay_request_save(2), 1);
    EXPECT_EQ(psx_netplay_request_load(2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(np_barrier().stage, kBarrierNone);
    EXPECT_FALSE(znet_session_state_busy(np_rec().session));
    // The bare host is pumped too, so that anything the guest did send would have reached it
    // before the two checks that follow.
    for (int i = 0; i < 50; ++i) {
        psx_netplay_pump();
        znet_session_pump(host.session);
    }
    EXPECT_EQ(znet_session_state_probe_take_reply(host.session, nullptr), 0);
    EXPECT_EQ(znet_session_state_take_ready(host.session, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace

namespace {

// A save transfer tagged with a slot outside 0..11 is refused with its line (before any write)
// and released.
TEST_F(NetplaySession, GuestRefusesATransferOfASlotOutsideTheTwelve) {
    ZNetTestSeat host;
    ASSERT_TRUE(start_guest(host, 33));
    // The host's content announcements: the guest's barrier work runs once they agree.
    const NetplayContentCheck &content = np_content_for_tests();
    // The same four messages as agree_content, but sent from seat 0, because here the bare seat is
    // the host.
    for (uint8_t m = 0; m < 4; ++m)
        znet_session_send_rb_sync(host.session, NP_CONTENT_TAG, content.identity[2 * m], content.identity[2 * m + 1], 3,
                                  0, NP_RB_SYNC_CONTENT, m);
    const std::vector<uint8_t> blob(4096, 0x5A);
    // Slot 12 is the first one past the end, as the valid slots run from 0 to 11. The transfer
    // itself is well formed, so only the slot can be the reason to refuse it.
    ASSERT_EQ(znet_session_state_begin(host.session, kXferSave, 12, blob.data(), (uint32_t)blob.size()), 0);
    testing::internal::CaptureStdout();
    bool released = false;
    // Released means two things at once: the host sees its transfer as finished and the guest no
    // longer holds a received one. Checking the guest alone would also be true before the data had
    // arrived.
    for (int i = 0; i < kPasses && !released; ++i) {
        psx_netplay_pump();
        znet_session_pump(host.session);
        released = znet_session_state_take_ready(host.session, nullptr, nullptr, nullptr, nullptr) &&
                   !znet_session_state_take_ready(np_rec().session, nullptr, nullptr, nullptr, nullptr);
        psx_netplay_wait_recv(1);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(released);
    EXPECT_NE(out.find("psxzorvek: netplay save transfer of slot 12 refused (slots are 0..11)"), std::string::npos)
        << out;
    // A successful transfer would be reported with this word, so its absence shows that the
    // refusal was not followed by the normal path.
    EXPECT_EQ(out.find("synced"), std::string::npos) << out;
    EXPECT_EQ(np_barrier().stage, kBarrierNone);
}

}  // namespace
