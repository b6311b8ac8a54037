// Sessions over ICE: on the in-process fake network (a single agent, a hub, an adopted hub, the
// automatic TURN fallback), and one pair over libnice on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "znet_fake_clock.h"
#include "znet_ice_fake.h"
#include "znet_ice_pipe.h"
#include "znet_session_harness.h"

namespace {

// Links sessions through ICE and, where a link is due, runs them in lockstep, so that it is judged
// by admitted ticks and equal digests too. A session's callback puts its signals in the router's
// queue, and deliver() hands them to the other session. In the fixture, settle() does one round:
// the fake network, then the signals, then the clock; the loopback pair delivers and then waits in
// real time. Agents adopted after they have completed need no signals. Seats keep pointers into
// the router, so it must outlive them.
ZNetIceConfig ice_config(bool gather_first, bool turn = false, const char *bind = nullptr) {
    ZNetIceConfig c{};
    c.stun_host = bind ? "" : "stun.invalid";
    c.bind_address = bind;
    c.gather_first = gather_first;
    if (turn) {
        c.turn_host = "turn.invalid";
        c.turn_user = "user";
        c.turn_password = "secret";
    }
    return c;
}

// Carries each session's signals to another session (slot 0: its single agent, else that hub
// agent), turning the local kinds into the remote ones, when deliver() is called.
struct SignalRouter {
    struct Route {
        SignalRouter *router;
        // Points at the variable, not at the session: routes are made before the other session
        // exists, and deliver() reads it only when it hands a signal over.
        ZNetSession **to;
        int slot;
    };
    std::mutex lock;
    std::deque<std::pair<Route, ZNetIceSignal>> queued;
    // A deque, since push_back leaves its elements where they are and each seat keeps a pointer to
    // its route; a growing vector would move them.
    std::deque<Route> routes;

    // The callbacks' user record for seat's signals going to session *to.
    void attach(ZNetTestSeat &seat, ZNetSession **to, int slot, ZNetSessionCallbacks *cb) {
        routes.push_back({this, to, slot});
        cb->on_signal = on_signal;
        cb->user = &routes.back();
        (void)seat;
    }
    // Only queues a changed copy under the lock, so one session is not entered from inside
    // another's callback. Kinds other than the two local ones pass unchanged.
    static void on_signal(const ZNetIceSignal *signal, void *user) {
        Route *r = (Route *)user;
        ZNetIceSignal in = *signal;
        if (in.kind == ZNET_ICE_SIG_LOCAL_DESCRIPTION) in.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
        if (in.kind == ZNET_ICE_SIG_LOCAL_CANDIDATE) in.kind = ZNET_ICE_SIG_REMOTE_CANDIDATE;
        std::lock_guard<std::mutex> g(r->router->lock);
        r->router->queued.push_back({*r, in});
    }
    void deliver() {
        std::deque<std::pair<Route, ZNetIceSignal>> now;
        {
            std::lock_guard<std::mutex> g(lock);
            // Taken out in one swap and pushed without the lock: a push may raise new signals, and
            // on_signal would then block on the same mutex. Those wait for the next deliver().
            now.swap(queued);
        }
        for (auto &item : now) {
            if (item.first.slot == 0)
                znet_session_push_signal(*item.first.to, &item.second);
            else
                znet_session_push_signal_from(*item.first.to, item.first.slot, &item.second);
        }
    }
};

// A seat whose callbacks still reach the seat while signals go through the router.
struct IceSeat : ZNetTestSeat {
    SignalRouter::Route *route = nullptr;
    static void on_signal(const ZNetIceSignal *s, void *user) { SignalRouter::on_signal(s, ((IceSeat *)user)->route); }
    // The route is stored before the session is created, so that on_signal finds it from the first
    // signal. The to and slot arguments name the receiver, not this seat.
    bool create_ice(SignalRouter &router, ZNetSession **to, int slot, uint8_t seats, uint8_t local, uint8_t delay) {
        router.routes.push_back({&router, to, slot});
        route = &router.routes.back();
        ZNetSessionConfig c{};
        c.seats = seats;
        c.local_slot = local;
        c.input_delay = delay;
        c.extra_window_ticks = 3;
        c.session_id = 77;
        c.magic = ZNET_PROTO_MAGIC;
        seat = local;
        ZNetSessionCallbacks cb = callbacks();
        // Only this callback is replaced; user stays as callbacks() set it, because the seat's
        // other callbacks share it and on_signal casts it back to the seat.
        cb.on_signal = on_signal;
        session = znet_session_create(&c, &cb);
        return session != nullptr;
    }
};

class SessionIceFake : public ::testing::Test {
protected:
    ZNetFakeClock clock;
    ZNetIceFake net;
    SignalRouter router;

    // The network goes first, so that signals it raises are delivered in the same round and not
    // one round later.
    void settle(int ms) {
        net.settle();
        router.deliver();
        clock.advance_ms((uint64_t)ms);
    }
};

TEST_F(SessionIceFake, SingleAgentPairLinksAndAdmits) {
    IceSeat host, guest;
    ASSERT_TRUE(host.create_ice(router, &guest.session, 0, 2, 0, 3));
    ASSERT_TRUE(guest.create_ice(router, &host.session, 0, 2, 1, 3));
    ZNetIceConfig hc = ice_config(true), gc = ice_config(false);
    ASSERT_EQ(znet_session_start_ice(host.session, &hc), 0);
    ASSERT_EQ(znet_session_start_ice(guest.session, &gc), 0);
    EXPECT_EQ(znet_session_link_state(host.session), 0);
    ASSERT_TRUE(znet_test_lockstep({&host, &guest}, 1000, [&](int ms) { settle(ms); }));
    EXPECT_EQ(znet_session_ice_state(host.session), 4u);
    EXPECT_EQ(host.digest_after[999], guest.digest_after[999]);
    ZNetSessionStats st;
    znet_session_get_stats(host.session, &st);
    EXPECT_STREQ(st.path, "host");
    EXPECT_NE(st.local_address[0], 0);
    EXPECT_NE(st.remote_address[0], 0);
    // A blob over the completed pair, on the ICE window.
    std::vector<uint8_t> blob(150000);
    // i * 7 alone repeats every 256 bytes in the low byte; adding i / 300 breaks that, so a
    // misplaced piece shows. Byte 0 is 0, while byte 512 is 3584 + 1, which leaves 1.
    for (size_t i = 0; i < blob.size(); i++) blob[i] = (uint8_t)(i * 7 + i / 300);
    ASSERT_EQ(znet_session_state_begin(host.session, 2, 1, blob.data(), (uint32_t)blob.size()), 0);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    bool taken = false;
    for (int i = 0; i < 5000 && !taken; i++) {
        znet_session_pump(host.session);
        znet_session_pump(guest.session);
        taken = znet_session_state_take_ready(guest.session, nullptr, nullptr, &data, &size) == 1;
        settle(1);
    }
    ASSERT_TRUE(taken);
    EXPECT_TRUE(std::vector<uint8_t>(data, data + size) == blob);
}

TEST_F(SessionIceFake, HubOfOneAgentPerGuestLinksAndAdmits) {
    IceSeat host, guest;
    ASSERT_TRUE(host.create_ice(router, &guest.session, 0, 2, 0, 3));
    // The slots differ: the host's signals go to the guest's single agent, slot 0, and the guest's
    // to the hub's agent for slot 1.
    ASSERT_TRUE(guest.create_ice(router, &host.session, 1, 2, 1, 3));
    ZNetIceConfig hc = ice_config(true), gc = ice_config(false);
    EXPECT_EQ(znet_session_start_ice_hub(host.session, &hc, 0x1), -1);   // seat 0 is the hub itself
    // Bit 8 alone is refused too. A refusal must leave the session usable, since the valid mask
    // 0x2, for seat 1, is tried on it next.
    EXPECT_EQ(znet_session_start_ice_hub(host.session, &hc, 0x100), -1);
    ASSERT_EQ(znet_session_start_ice_hub(host.session, &hc, 0x2), 0);
    ASSERT_EQ(znet_session_start_ice(guest.session, &gc), 0);
    ZNetSessionStats st;
    znet_session_get_stats(host.session, &st);
    EXPECT_STREQ(st.path, "pending");
    ASSERT_TRUE(znet_test_lockstep({&host, &guest}, 1000, [&](int ms) { settle(ms); }));
    EXPECT_EQ(znet_session_ice_state(host.session), 4u);
    EXPECT_EQ(host.digest_after[999], guest.digest_after[999]);
    znet_session_get_stats(host.session, &st);
    EXPECT_STREQ(st.path, "hub");
}

// Agents the lobby connected: the host adopts two as its hub, each guest adopts its own; the
// guests reach each other through the host.
TEST_F(SessionIceFake, AdoptedHubRelaysBetweenGuests) {
    ZNetIcePipe pipes[2];
    for (ZNetIcePipe &p : pipes) {
        ASSERT_NE(p.make(0, ice_config(true)), nullptr);
        ASSERT_NE(p.make(1, ice_config(false)), nullptr);
        ASSERT_EQ(znet_ice_agent_start_gathering(p.agents[1]), 0);
        ASSERT_EQ(znet_ice_agent_start_gathering(p.agents[0]), 0);
    }
    // Only a completed agent can be adopted, so both pairs are connected here, before any session
    // takes part.
    for (int i = 0; i < 8; i++) {
        net.settle();
        for (ZNetIcePipe &p : pipes) p.pump();
    }
    ZNetTestSeat host, g1, g2;
    ASSERT_TRUE(host.create(3, 0, 3));
    ASSERT_TRUE(g1.create(3, 1, 3));
    ASSERT_TRUE(g2.create(3, 2, 3));
    ZNetIceHubPeer peers[2] = {{1, pipes[0].agents[0]}, {2, pipes[1].agents[0]}};
    ZNetIceHubPeer twice[2] = {{1, pipes[0].agents[0]}, {1, pipes[1].agents[0]}};
    // Slot 1 given twice is refused, and the agents must stay with the caller, who hands over the
    // same two next.
    EXPECT_EQ(znet_session_start_ice_hub_adopt(host.session, twice, 2), -1);
    ASSERT_EQ(znet_session_start_ice_hub_adopt(host.session, peers, 2), 0);
    ASSERT_EQ(znet_session_adopt_ice_agent(g1.session, pipes[0].agents[1]), 0);
    ASSERT_EQ(znet_session_adopt_ice_agent(g2.session, pipes[1].agents[1]), 0);
    for (ZNetIcePipe &p : pipes) p.agents[0] = p.agents[1] = nullptr;   // the sessions own them now
    ASSERT_TRUE(znet_test_lockstep({&host, &g1, &g2}, 1000, [&](int ms) { settle(ms); }));
    EXPECT_EQ(host.digest_after[999], g1.digest_after[999]);
    EXPECT_EQ(host.digest_after[999], g2.digest_after[999]);
}

TEST_F(SessionIceFake, AgentNotCompletedIsNotAdopted) {
    ZNetTestSeat seat;
    ASSERT_TRUE(seat.create(2, 1, 2));
    ZNetIceConfig c = ice_config(false);
    ZNetIceAgent *fresh = znet_ice_agent_create(&c, nullptr, nullptr);
    EXPECT_EQ(znet_session_adopt_ice_agent(seat.session, fresh), -1);
    znet_ice_agent_destroy(fresh);
}

// The TURN fallback of a single agent: after the stall limit, earlier with only private
// remotes, at once on failure.
TEST_F(SessionIceFake, RelayFallbackFiresAtItsLimit) {
    struct Case {
        ZNetIceFake::Outcome outcome;
        ZNetIceFake::Candidates candidates;
        uint64_t at_ms;
        const char *line;
    } cases[] = {
        {ZNetIceFake::kStall, ZNetIceFake::kNormal, 5000,
         "znet_ice: TURN fallback after host/STUN stall (5000ms) — restarting force_relay\n"},
        {ZNetIceFake::kStall, ZNetIceFake::kOnlyPrivate, 2500,
         "znet_ice: TURN fallback with RFC1918-only remotes so far — restarting force_relay so both sides can "
         "gather typ relay (early=2500ms stall=5000ms)\n"},
        {ZNetIceFake::kFail, ZNetIceFake::kNormal, 0,
         "znet_ice: TURN fallback after host/STUN stall (5000ms) — restarting force_relay\n"},
    };
    unsetenv("ZNET_ICE_NO_RELAY_FALLBACK");
    setenv("ZNET_ICE_RELAY_FALLBACK_MS", "70000", 1);   // out of range: 5000
    for (const Case &k : cases) {
        // Settled before the queue is cleared, so that signals the network still raises are
        // dropped too: their routes point at seats of the last case, which no longer exist.
        net.settle();
        router.queued.clear();   // nothing of the last case reaches this one
        net.set_outcome(k.outcome);
        net.set_candidates(k.candidates);
        IceSeat host, guest;
        ASSERT_TRUE(host.create_ice(router, &guest.session, 0, 2, 0, 3));
        ASSERT_TRUE(guest.create_ice(router, &host.session, 0, 2, 1, 3));
        // Only the host is given a TURN server, so the fallback can come from one side only, which
        // the check for a single line below needs.
        ZNetIceConfig hc = ice_config(true, true), gc = ice_config(false);
        testing::internal::CaptureStderr();
        ASSERT_EQ(znet_session_start_ice(host.session, &hc), 0);
        ASSERT_EQ(znet_session_start_ice(guest.session, &gc), 0);
        const uint64_t start = clock.now_ns / 1000000;
        auto run_to = [&](uint64_t ms) {
            while (clock.now_ns / 1000000 < start + ms) {
                znet_session_pump(host.session);
                znet_session_pump(guest.session);
                settle(1);
            }
            // settle() moves the clock after the pumps, so without this last pump the host would
            // not have run at the time ms itself.
            znet_session_pump(host.session);
        };
        if (k.at_ms) {
            // One millisecond early, at 4999 or 2499, there must be no fallback yet. Reading the
            // capture ends it, so a new one is started for the limit itself.
            run_to(k.at_ms - 1);
            EXPECT_EQ(testing::internal::GetCapturedStderr().find("TURN fallback"), std::string::npos) << k.line;
            testing::internal::CaptureStderr();
        }
        // A failure has no limit to wait for; 20 ms of rounds let it reach the host.
        run_to(k.at_ms ? k.at_ms : 20);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(k.line), std::string::npos) << err;
        // The first and last occurrence are the same, so the fallback was reported exactly once.
        EXPECT_EQ(err.find("znet_ice: TURN fallback"), err.rfind("znet_ice: TURN fallback")) << err;
        EXPECT_EQ(znet_session_link_state(host.session), 0);
    }
    unsetenv("ZNET_ICE_RELAY_FALLBACK_MS");
    net.set_outcome(ZNetIceFake::kConnect);
    net.set_candidates(ZNetIceFake::kNormal);
}

// Real agents on 127.0.0.1 and the real clock: the rounds' limit is far above the few seconds
// it takes.
TEST(SessionIceNice, PairOverLoopbackAdmits) {
    SignalRouter router;
    IceSeat host, guest;
    ASSERT_TRUE(host.create_ice(router, &guest.session, 0, 2, 0, 3));
    ASSERT_TRUE(guest.create_ice(router, &host.session, 0, 2, 1, 3));
    ZNetIceConfig hc = ice_config(true, false, "127.0.0.1"), gc = ice_config(false, false, "127.0.0.1");
    ASSERT_EQ(znet_session_start_ice(host.session, &hc), 0);
    ASSERT_EQ(znet_session_start_ice(guest.session, &gc), 0);
    // Real time passes here, so a round waits up to ms for something to reach the host instead of
    // moving a clock.
    ASSERT_TRUE(znet_test_lockstep(
        {&host, &guest}, 300,
        [&](int ms) {
            router.deliver();
            znet_session_wait_recv(host.session, ms);
        },
        60000));
    EXPECT_EQ(znet_session_ice_state(host.session), 4u);
    EXPECT_EQ(host.digest_after[299], guest.digest_after[299]);
}

}  // namespace
