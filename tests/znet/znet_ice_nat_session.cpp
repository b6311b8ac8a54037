// The NAT probe's session side: a two-seat netplay session over ICE with STUN and TURN, its
// signals over the inherited socket pair. Behind fully random masquerade no direct path forms,
// so the session's TURN fallback must restart it over the relay before it admits its ticks. It
// stops once both sides admitted kZNetNatSessionTicks ticks or the limit passed, and prints
// "state=<n> path=<type> samples=<admitted ticks>".
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>

#include "znet_ice_nat_probe.h"
#include "znet_session_harness.h"
#include "znet_session_record.h"
#include "znet_test_turnserver.h"

namespace {

constexpr uint32_t kGoalReached = 0xFFFFFFFFu;
int s_fd = -1;

void send_signal(const ZNetIceSignal *s, void *) {
    ZNetIceSignal out = *s;
    if (out.kind == ZNET_ICE_SIG_LOCAL_DESCRIPTION) out.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
    if (out.kind == ZNET_ICE_SIG_LOCAL_CANDIDATE) out.kind = ZNET_ICE_SIG_REMOTE_CANDIDATE;
    send(s_fd, &out, sizeof out, MSG_NOSIGNAL);
}

}  // namespace

int znet_ice_nat_session_peer(bool offer, int fd, const char *server, uint16_t port) {
    s_fd = fd;
    setenv("ZNET_ICE_RELAY_FALLBACK_MS", "2000", 1);   // the earliest the session allows
    ZNetIceConfig c{};
    c.stun_host = server;
    c.stun_port = port;
    c.turn_host = server;
    c.turn_port = port;
    c.turn_user = ZNetTestTurnServer::kUser;
    c.turn_password = ZNetTestTurnServer::kPassword;
    c.bind_address = offer ? kZNetNatAddressA : kZNetNatAddressB;
    c.gather_first = offer;
    ZNetTestSeat seat;
    seat.keep = false;
    if (!seat.create(2, offer ? 0 : 1, 2)) return 2;
    seat.session->cb.on_signal = send_signal;
    if (znet_session_start_ice(seat.session, &c) != 0) return 2;
    bool mine = false, theirs = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kZNetNatPeerLimitMs);
    while (!(mine && theirs) && std::chrono::steady_clock::now() < end) {
        if (!seat.step()) znet_session_wait_recv(seat.session, 1);
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ZNetIceSignal in;
            if (recv(fd, &in, sizeof in, 0) != (ssize_t)sizeof in) break;
            if (in.kind == kGoalReached) theirs = true;
            else znet_session_push_signal(seat.session, &in);
        }
        if (!mine && seat.published >= kZNetNatSessionTicks) {
            mine = true;
            ZNetIceSignal done{};
            done.kind = kGoalReached;
            send(fd, &done, sizeof done, MSG_NOSIGNAL);
        }
    }
    char type[16] = "";
    if (seat.session->agent) znet_ice_agent_selected_info(seat.session->agent, type, sizeof type, nullptr, 0, nullptr, 0);
    printf("state=%u path=%s samples=%u\n", znet_session_ice_state(seat.session), type[0] ? type : "none",
           (unsigned)seat.published);
    fflush(stdout);
    return 0;
}
