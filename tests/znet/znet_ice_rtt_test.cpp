// The ICE round-trip probe on the fake network and clock: samples, the one relay retry, failure.
#include <gtest/gtest.h>

#include <string>

#include "znet_fake_clock.h"
#include "znet_ice_fake.h"
#include "znet_ice_rtt.h"

namespace {

// What one probe emits waits in queued until pump() hands it to the other. Each Side points back
// to this object, so a copied Probes would still emit into the original.
struct Probes {
    ZNetIceRtt *p[2] = {nullptr, nullptr};
    std::vector<std::pair<int, ZNetIceSignal>> queued;
    struct Side {
        Probes *probes;
        int index;
    } sides[2] = {{this, 0}, {this, 1}};

    static void emit(const ZNetIceSignal *s, void *user) {
        Side *side = (Side *)user;
        ZNetIceSignal in = *s;
        if (in.kind == 1) in.kind = 2;
        if (in.kind == 3) in.kind = 4;
        side->probes->queued.push_back({1 - side->index, in});
    }
    bool open(bool turn) {
        for (int i = 0; i < 2; i++) {
            ZNetIceConfig c{};
            c.gather_first = i == 0;
            if (turn) {
                c.turn_host = "turn.invalid";
                c.turn_user = "u";
                c.turn_password = "p";
            }
            if (znet_ice_rtt_open(&p[i], &c, emit, &sides[i]) != 0) return false;
        }
        return true;
    }
    void pump() {
        for (ZNetIceRtt *x : p) znet_ice_rtt_pump(x);
        // Delivery can emit new signals. Taking the batch out first lets them join queued for the
        // next pump() instead of growing the vector while the loop walks it.
        auto q = std::move(queued);
        queued.clear();
        for (auto &item : q) znet_ice_rtt_push_signal(p[item.first], &item.second);
    }
    std::string path(int i) {
        char text[16];
        znet_ice_rtt_selected_path(p[i], text, sizeof text);
        return text;
    }
    ~Probes() {
        for (ZNetIceRtt *&x : p) znet_ice_rtt_close(&x);
    }
};

class IceRtt : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the probes close while the fake network and clock
    // still exist.
    ZNetFakeClock clock;
    ZNetIceFake net;
    Probes probes;

    // The clock moves once per round, before the pump, so rounds(10, 300) covers 3000 ms in ten
    // jumps.
    void rounds(int n, uint64_t ms) {
        for (int i = 0; i < n; i++) {
            clock.advance_ms(ms);
            net.settle();
            probes.pump();
            net.settle();
        }
    }
};

TEST_F(IceRtt, GatheringSideMeasuresTheSmallestRoundTrip) {
    net.set_delay_ms(25);
    ASSERT_TRUE(probes.open(false));
    EXPECT_EQ(probes.path(0), "pending");
    rounds(20, 25);
    EXPECT_EQ(znet_ice_rtt_state(probes.p[0]), 4u);
    EXPECT_EQ(probes.path(0), "host");
    EXPECT_GT(znet_ice_rtt_samples(probes.p[0]), 0u);
    // 25 ms out plus 25 ms back.
    EXPECT_EQ(znet_ice_rtt_ms(probes.p[0]), 50);
    EXPECT_EQ(znet_ice_rtt_samples(probes.p[1]), 0u) << "only the gathering side pings";
    EXPECT_EQ(znet_ice_rtt_ms(nullptr), -1);
    char text[8];
    znet_ice_rtt_selected_path(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "none");
}

TEST_F(IceRtt, StalledDirectPathRetriesOnceOverTheRelay) {
    net.set_outcome(ZNetIceFake::kStall);
    ASSERT_TRUE(probes.open(true));
    // 3000 ms are not yet enough for the retry; the new agents appear within the next 600 ms.
    rounds(10, 300);
    EXPECT_EQ(znet_ice_rtt_state(probes.p[0]), 2u);
    const int agents = net.count();
    net.set_outcome(ZNetIceFake::kConnect);
    rounds(2, 300);
    EXPECT_EQ(net.count(), agents + 2) << "both sides restarted in relay-only mode";
    rounds(6, 300);
    EXPECT_EQ(probes.path(0), "relay");
    EXPECT_EQ(probes.path(1), "relay");
    EXPECT_GT(znet_ice_rtt_samples(probes.p[0]), 0u);
}

TEST_F(IceRtt, FailureWithoutTurnReportsFailedAndNeverRetries) {
    net.set_outcome(ZNetIceFake::kFail);
    ASSERT_TRUE(probes.open(false));
    // 9000 ms, well past the point where the relay case above retries, and the count is still the
    // first two agents.
    rounds(30, 300);
    EXPECT_EQ(probes.path(0), "failed");
    EXPECT_EQ(net.count(), 2);
}

TEST_F(IceRtt, LateAnswerGivesNoSample) {
    ASSERT_TRUE(probes.open(false));
    rounds(4, 0);
    ASSERT_EQ(znet_ice_rtt_state(probes.p[0]), 4u);
    // With the clock standing still, pings sent under this delay cannot return, so the values read
    // next change only if an injected datagram changes them.
    net.set_delay_ms(1000000);
    rounds(1, 0);
    const uint32_t samples = znet_ice_rtt_samples(probes.p[0]);
    const int32_t best = znet_ice_rtt_ms(probes.p[0]);
    const uint64_t now = clock.now_ns / 1000000;
    net.set_delay_ms(0);
    // The first answer is 60000 ms old, the age at which a sample is refused, but it is well
    // formed and not counted as bad. The second carries another prefix and is the one bad
    // datagram.
    for (const std::string &d : {"ZNETIR2Q" + std::to_string(now - 60000) + " 0", std::string("ZNETHP1Q1 0")})
        net.inject(1, d.data(), d.size());
    rounds(1, 0);
    EXPECT_EQ(znet_ice_rtt_samples(probes.p[0]), samples);
    EXPECT_EQ(znet_ice_rtt_ms(probes.p[0]), best);
    EXPECT_EQ(znet_ice_rtt_bad_datagrams(probes.p[0]), 1u) << "another service's ping";
}

}  // namespace
