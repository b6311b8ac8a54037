// Netplay sessions for the tests and the two-process peer: each seat's 8-byte payload derived
// from a seed, the seat and the tick; what a session published, digested as the peer prints it
// (FNV-1a-32 over every published tick's frames); lockstep driving of several sessions on one
// thread; and a bare UDP socket that speaks to them as a stranger would.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "znet_platform.h"
#include "znet_protocol.h"
#include "znet_session.h"

struct ZNetTestSeat {
    uint32_t seed = 1;
    int seat = 0;
    uint32_t digest = 0x811C9DC5u;
    std::vector<uint32_t> ticks;          // published ticks in order
    std::vector<uint32_t> digest_after;   // the digest after each of them
    std::vector<ZNetInputFrame> last_frames;
    uint64_t published = 0;
    bool keep = true;   // false: only the digest and the count, nothing allocated
    ZNetSession *session = nullptr;

    ZNetTestSeat() = default;
    ZNetTestSeat(const ZNetTestSeat &) = delete;
    ZNetTestSeat &operator=(const ZNetTestSeat &) = delete;
    ~ZNetTestSeat() { znet_session_destroy(session); }

    static void payload(uint32_t seed, int seat, uint32_t tick, uint8_t out[8]) {
        uint32_t x = seed * 2654435761u ^ (uint32_t)seat * 40503u ^ tick * 2246822519u;
        for (int i = 0; i < 8; i++) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out[i] = (uint8_t)x;
        }
    }

    static void sample(uint32_t tick, ZNetInputFrame *out, void *user) {
        ZNetTestSeat *self = (ZNetTestSeat *)user;
        out->payload_len = 8;
        payload(self->seed, self->seat, tick, out->payload);
    }

    static void publish(uint32_t tick, const ZNetInputFrame *frames, int seats, void *user) {
        ZNetTestSeat *self = (ZNetTestSeat *)user;
        uint32_t h = self->digest;
        for (int s = 0; s < seats; s++)
            for (int i = 0; i < frames[s].payload_len; i++) h = (h ^ frames[s].payload[i]) * 16777619u;
        self->digest = h;
        self->published++;
        if (!self->keep) return;
        self->ticks.push_back(tick);
        self->digest_after.push_back(h);
        self->last_frames.assign(frames, frames + seats);
    }

    ZNetSessionCallbacks callbacks() {
        ZNetSessionCallbacks cb{};
        cb.sample_local = sample;
        cb.publish = publish;
        cb.user = this;
        return cb;
    }

    // A session of this seat; false when it is refused.
    bool create(uint8_t seats, uint8_t slot, uint8_t delay, uint32_t seat_mask = 0, uint32_t session_id = 77) {
        ZNetSessionConfig c{};
        c.seats = seats;
        c.local_slot = slot;
        c.input_delay = delay;
        c.extra_window_ticks = 3;
        c.session_id = session_id;
        c.magic = ZNET_PROTO_MAGIC;
        c.seat_mask = seat_mask;
        seat = slot;
        const ZNetSessionCallbacks cb = callbacks();
        znet_session_destroy(session);   // a seat made again
        session = znet_session_create(&c, &cb);
        return session != nullptr;
    }

    // One frame of the caller's loop: pump, then admit and advance when the tick may run.
    bool step() {
        znet_session_pump(session);
        const uint32_t t = znet_session_sim_tick(session);
        if (!znet_session_try_admit(session, t)) return false;
        znet_session_advance(session);
        return true;
    }
};

inline std::string znet_test_endpoint(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// Steps every seat until each has published at least ticks ticks; advance(ms) moves the clock
// between rounds. False when rounds run out first.
template <class Advance>
bool znet_test_lockstep(std::vector<ZNetTestSeat *> seats, size_t ticks, Advance advance, int rounds = 200000) {
    for (int r = 0; r < rounds; r++) {
        bool done = true;
        for (ZNetTestSeat *s : seats) {
            s->step();
            done = done && s->ticks.size() >= ticks;
        }
        if (done) return true;
        advance(1);
    }
    return false;
}

// A bare UDP socket on 127.0.0.1.
struct ZNetTestUdp {
    ZNetSocket sock = ZNET_INVALID_SOCKET;
    uint16_t port = 0;

    ZNetTestUdp() {
        sock = znet_os_socket_create_dgram();
        sockaddr_in a{};
        znet_os_resolve_sockaddr("127.0.0.1", 0, &a);
        znet_os_bind(sock, &a);
        znet_os_set_nonblocking(sock);
        port = znet_os_socket_local_port(sock);
    }
    ~ZNetTestUdp() { znet_os_socket_destroy(&sock); }
    ZNetTestUdp(const ZNetTestUdp &) = delete;
    ZNetTestUdp &operator=(const ZNetTestUdp &) = delete;

    int send(uint16_t to_port, const void *data, int length) {
        sockaddr_in a{};
        znet_os_resolve_sockaddr("127.0.0.1", to_port, &a);
        return znet_os_sendto(sock, data, length, &a);
    }
    // Every datagram waiting, decoded (undecodable ones are skipped).
    std::vector<ZNetMsg> drain(uint32_t magic = ZNET_PROTO_MAGIC) {
        std::vector<ZNetMsg> out;
        uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
        static ZNetMsg m;
        for (;;) {
            const int n = znet_os_recvfrom(sock, buf, sizeof buf, nullptr, nullptr);
            if (n < 0) break;
            if (znet_proto_decode(buf, n, magic, &m) == 0) out.push_back(m);
        }
        return out;
    }
};
