// One side of the NAT probe, run inside its namespace: an ICE agent (or the ICE round-trip probe)
// bound to the namespace's own address, with the test's STUN and TURN server, its signals carried
// to the other side over an inherited socket pair. It stops once both sides reached their goal or
// the limit passed, and prints "state=<n> path=<type> samples=<n>".
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "znet_ice_nat_probe.h"
#include "znet_ice_rtt.h"
#include "znet_test_turnserver.h"

namespace {

// A message of the socket pair that is no signal: the sender reached its goal.
constexpr uint32_t kGoalReached = 0xFFFFFFFFu;

int s_fd = -1;

void send_signal(const ZNetIceSignal *s, void *) {
    ZNetIceSignal out = *s;
    if (out.kind == ZNET_ICE_SIG_LOCAL_DESCRIPTION) out.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    if (out.kind == ZNET_ICE_SIG_LOCAL_CANDIDATE) out.kind = ZNET_ICE_SIG_REMOTE_CANDIDATE;
    send(s_fd, &out, sizeof out, MSG_NOSIGNAL);
}

// Either an agent or a round-trip probe, behind the same few calls.
struct Side {
    ZNetIceAgent *agent = nullptr;
    ZNetIceRtt *probe = nullptr;

    void push(const ZNetIceSignal *s) {
        if (probe) znet_ice_rtt_push_signal(probe, s);
        else znet_ice_agent_push_signal(agent, s);
    }
    void pump() {
        if (probe) znet_ice_rtt_pump(probe);
        else znet_ice_agent_poll(agent);
    }
    uint32_t state() const { return probe ? znet_ice_rtt_state(probe) : znet_ice_agent_state(agent); }
    std::string path() {
        char type[16] = "";
        if (probe) znet_ice_rtt_selected_path(probe, type, sizeof type);
        else if (state() == 3 || state() == 4) znet_ice_agent_selected_info(agent, type, sizeof type, nullptr, 0, nullptr, 0);
        return type[0] ? type : "none";
    }
    uint32_t samples() const { return probe ? znet_ice_rtt_samples(probe) : 0; }
};

}  // namespace

int znet_ice_nat_peer(bool offer, int fd, const char *stun, uint16_t port, const std::string &scenario) {
    if (scenario == kZNetNatSession) return znet_ice_nat_session_peer(offer, fd, stun, port);
    s_fd = fd;
    ZNetIceConfig c{};
    c.stun_host = stun;
    c.stun_port = port;
    c.bind_address = offer ? kZNetNatAddressA : kZNetNatAddressB;
    c.gather_first = offer;
    if (scenario != kZNetNatStun) {
        c.turn_host = stun;
        c.turn_port = port;
        c.turn_user = ZNetTestTurnServer::kUser;
        c.turn_password = ZNetTestTurnServer::kPassword;
    }
    Side side;
    if (scenario == kZNetNatRtt) {
        if (znet_ice_rtt_open(&side.probe, &c, send_signal, nullptr) != 0) return 2;
    } else {
        side.agent = znet_ice_agent_create(&c, send_signal, nullptr);
        if (!side.agent || znet_ice_agent_start_gathering(side.agent) != 0) return 2;
    }
    // Only the pinging side needs samples; the other answers until its peer has them.
    auto goal = [&] {
        const uint32_t s = side.state();
        return (s == 3 || s == 4) && (scenario != kZNetNatRtt || !offer || side.samples() > 0);
    };
    bool mine = false, theirs = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kZNetNatPeerLimitMs);
    while (!(mine && theirs) && std::chrono::steady_clock::now() < end) {
        side.pump();
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ZNetIceSignal in;
            if (recv(fd, &in, sizeof in, 0) != (ssize_t)sizeof in) break;
            if (in.kind == kGoalReached) theirs = true;
            else side.push(&in);
        }
        if (!mine && goal()) {
            mine = true;
            ZNetIceSignal done{};
            done.kind = kGoalReached;
            send(fd, &done, sizeof done, MSG_NOSIGNAL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    printf("state=%u path=%s samples=%u\n", side.state(), side.path().c_str(), side.samples());
    fflush(stdout);
    if (side.probe) znet_ice_rtt_close(&side.probe);
    znet_ice_agent_destroy(side.agent);
    return 0;
}
