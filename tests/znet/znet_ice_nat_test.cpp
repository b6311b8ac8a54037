// ICE across NAT: two libnice agents in network namespaces behind routers that masquerade with
// nftables, and turnserver (STUN and TURN) in a third, made by the NAT probe inside a user,
// network and mount namespace of its own. Where such namespaces cannot be made, the tests skip
// and say why.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "psx_test_netns.h"
#include "psx_test_psxrun.h"
#include "znet_ice_nat_probe.h"

namespace {

struct SideResult {
    std::string scenario, side, path;
    unsigned state = 0, samples = 0;
};

// The world's run, its sides' results, and why it did not run when it did not.
struct World {
    PsxRunOutput run;
    std::vector<SideResult> sides;
    std::string skip;

    const SideResult *find(const std::string &scenario, const std::string &side) const {
        for (const SideResult &s : sides)
            if (s.scenario == scenario && s.side == side) return &s;
        return nullptr;
    }
};

World run_world(const std::string &masquerade, const std::vector<std::string> &scenarios) {
    std::vector<std::string> args = {"-rnm", ZNET_ICE_NAT_PROBE, "world", masquerade};
    args.insert(args.end(), scenarios.begin(), scenarios.end());
    World w;
    w.run = psx_test_psxrun(psx_netns_program("unshare"), args);
    const std::string &out = w.run.out;
    if (w.run.status == kZNetNatSkip && out.rfind("skip: ", 0) == 0) w.skip = out.substr(6, out.find('\n') - 6);
    else if (w.run.status != 0 && w.run.err.rfind("unshare:", 0) == 0)
        w.skip = "cannot make namespaces with unshare -rnm: " + w.run.err.substr(0, w.run.err.find('\n'));
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        SideResult s;
        char path[32] = "";
        char scenario[16] = "", side[4] = "";
        if (sscanf(line.c_str(), "%15s %3s state=%u path=%31s samples=%u", scenario, side, &s.state, path, &s.samples) != 5)
            continue;
        s.scenario = scenario;
        s.side = side;
        s.path = path;
        w.sides.push_back(s);
    }
    return w;
}

bool connected(const SideResult *s) { return s && (s->state == 3 || s->state == 4); }

std::string shown(const World &w) { return w.run.out + w.run.err.substr(w.run.err.size() > 6000 ? w.run.err.size() - 6000 : 0); }

TEST(IceNat, PortPreservingMasqueradeConnectsWithoutTheRelay) {
    const World w = run_world("preserve", {kZNetNatTurn});
    if (!w.skip.empty()) GTEST_SKIP() << w.skip;
    ASSERT_EQ(w.run.status, 0) << shown(w);
    for (const char *side : {"A", "B"}) {
        const SideResult *s = w.find(kZNetNatTurn, side);
        ASSERT_TRUE(connected(s)) << side << "\n" << shown(w);
        EXPECT_NE(s->path, "relay") << side << ": a relay was there, but the direct path holds";
    }
}

// Fully random ports defeat every direct path; the round-trip probe's one relay retry connects.
TEST(IceNat, FullyRandomMasqueradeConnectsOnlyOverTheRelay) {
    const World w = run_world("random", {kZNetNatStun, kZNetNatRtt});
    if (!w.skip.empty()) GTEST_SKIP() << w.skip;
    ASSERT_EQ(w.run.status, 0) << shown(w);
    for (const char *side : {"A", "B"}) {
        EXPECT_FALSE(connected(w.find(kZNetNatStun, side))) << side << ": without a relay\n" << shown(w);
        const SideResult *rtt = w.find(kZNetNatRtt, side);
        ASSERT_TRUE(connected(rtt)) << side << "\n" << shown(w);
        EXPECT_EQ(rtt->path, "relay") << side;
    }
    EXPECT_GE(w.find(kZNetNatRtt, "A")->samples, 1u) << "the pinging side measured over the relay";
    EXPECT_NE(w.run.err.find("znet_ice: auto TURN fallback — restarting ICE with force_relay"), std::string::npos)
        << "reached by the relay retry";
}

// The same random ports under a netplay session: its own TURN fallback restarts the agents over
// the relay, and both sides admit their ticks.
TEST(IceNat, SessionFallsBackToTheRelayAndAdmits) {
    const World w = run_world("random", {kZNetNatSession});
    if (!w.skip.empty()) GTEST_SKIP() << w.skip;
    ASSERT_EQ(w.run.status, 0) << shown(w);
    for (const char *side : {"A", "B"}) {
        const SideResult *s = w.find(kZNetNatSession, side);
        ASSERT_TRUE(connected(s)) << side << "\n" << shown(w);
        EXPECT_EQ(s->path, "relay") << side;
        EXPECT_GE(s->samples, kZNetNatSessionTicks) << side << "\n" << shown(w);
    }
    EXPECT_NE(w.run.err.find("znet_ice: TURN fallback"), std::string::npos) << shown(w);
}

}  // namespace
