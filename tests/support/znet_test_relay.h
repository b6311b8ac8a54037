// A loopback relay between two netplay sessions for the tests: each session's fixed peer is one
// of the relay's sockets, and every datagram passes the test's filter, which may let it through,
// drop it, duplicate it, hold it back for later, or rewrite it (the datagram checksum is then
// renewed, so that the damage reaches what the datagram carries).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "znet_session_harness.h"

enum class ZNetRelayAct { pass, drop, duplicate, hold };

struct ZNetTestRelay {
    ZNetTestUdp to_host, to_guest;   // the host's peer, the guest's peer
    uint16_t host_port = 0, guest_port = 0;
    // from_host: the datagram goes from the host to the guest. It may be changed in place.
    std::function<ZNetRelayAct(bool from_host, std::vector<uint8_t> &datagram)> filter;
    std::deque<std::pair<bool, std::vector<uint8_t>>> held;
    // Told of every datagram as it is sent on.
    std::function<void(bool from_host, const std::vector<uint8_t> &datagram)> on_deliver;

    ZNetTestRelay() {
        znet_os_setsockopt_recvbuf(to_host.sock, 8 << 20);
        znet_os_setsockopt_recvbuf(to_guest.sock, 8 << 20);
    }

    // Renews the FNV-1a-32 trailer after a change.
    static void reseal(std::vector<uint8_t> &d) {
        const uint32_t h = znet_checksum(d.data(), d.size() - 4);
        for (int i = 0; i < 4; i++) d[d.size() - 4 + i] = (uint8_t)(h >> (8 * i));
    }
    static uint16_t type_of(const std::vector<uint8_t> &d) { return d.size() >= 6 ? (uint16_t)(d[4] | d[5] << 8) : 0; }

    void deliver(bool from_host, const std::vector<uint8_t> &d) {
        if (on_deliver) on_deliver(from_host, d);
        if (from_host) to_guest.send(guest_port, d.data(), (int)d.size());
        else to_host.send(host_port, d.data(), (int)d.size());
    }
    // Releases what was held, in reverse order.
    void release_held() {
        while (!held.empty()) {
            deliver(held.back().first, held.back().second);
            held.pop_back();
        }
    }
    // Forwards everything waiting on both sockets.
    void pump() {
        uint8_t buf[ZNET_PROTO_MAX_DATAGRAM + 64];
        for (int side = 0; side < 2; side++) {
            ZNetTestUdp &in = side == 0 ? to_host : to_guest;
            const bool from_host = side == 0;
            for (;;) {
                const int n = znet_os_recvfrom(in.sock, buf, sizeof buf, nullptr, nullptr);
                if (n < 0) break;
                std::vector<uint8_t> d(buf, buf + n);
                const ZNetRelayAct act = filter ? filter(from_host, d) : ZNetRelayAct::pass;
                if (act == ZNetRelayAct::drop) continue;
                if (act == ZNetRelayAct::hold) {
                    held.emplace_back(from_host, std::move(d));
                    continue;
                }
                deliver(from_host, d);
                if (act == ZNetRelayAct::duplicate) deliver(from_host, d);
            }
        }
    }
};

// A two-seat pair on 127.0.0.1 through the relay, linked and running.
struct ZNetRelayedPair {
    ZNetTestSeat host, guest;
    ZNetTestRelay relay;

    bool start(uint8_t delay = 2) {
        if (!host.create(2, 0, delay) || !guest.create(2, 1, delay)) return false;
        if (znet_session_start_lan(host.session, "127.0.0.1:0", znet_test_endpoint(relay.to_host.port).c_str()) ||
            znet_session_start_lan(guest.session, "127.0.0.1:0", znet_test_endpoint(relay.to_guest.port).c_str()))
            return false;
        relay.host_port = znet_session_lan_port(host.session);
        relay.guest_port = znet_session_lan_port(guest.session);
        return true;
    }
    // One round: both sides pump, the relay forwards after each.
    void round() {
        znet_session_pump(host.session);
        relay.pump();
        znet_session_pump(guest.session);
        relay.pump();
    }
    template <class Advance, class Done>
    bool run(Advance advance, Done done, int rounds = 100000) {
        for (int r = 0; r < rounds; r++) {
            round();
            if (done()) return true;
            advance(1);
        }
        return false;
    }
};
