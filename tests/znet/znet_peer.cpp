// znet_peer: one seat of a netplay session in a process of its own, for runs of several
// processes on 127.0.0.1. It pumps, admits and waits for datagrams until --ticks ticks were
// admitted, keeps answering its peers for a while so that they finish too, and prints
//   znet_peer: done ticks=%u digest=%08x rejected=%u      (exit 0)
//   znet_peer: desync tick=%u local=%08x remote=%08x      (exit 2)
//   znet_peer: silent peer                                (exit 3)
// With --send-blob BYTES the host first probes its guests and sends them a seeded blob of that
// size as kind 2; it prints "znet_peer: sent kind=2 size=%u fnv=%08x" once every guest holds it,
// and each guest prints "znet_peer: received kind=%u size=%u fnv=%08x" before the ticks run.
// The digest is FNV-1a-32 over every published tick's frames; each seat's 8-byte payload comes
// from the seed, the seat and the tick.
// --mode rollback plays the toy game as one rollback seat at a tick every --tick-ms (8) ms;
// --mode reference plays its scripts straight through without a network (no --bind needed).
// Usage: znet_peer --bind HOST:PORT [--peer HOST:PORT] [--hub] [--seats N] [--slot K]
//                  [--delay D] [--ticks T] [--seed S] [--send-blob BYTES]
//                  [--mode session|rollback|reference] [--tick-ms MS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "znet_peer_rollback.h"
#include "znet_platform.h"
#include "znet_session_harness.h"

namespace {

constexpr uint32_t kSessionId = 0x2B5E;
constexpr uint32_t kSilentMs = 10000;
constexpr uint64_t kLingerMs = 2000;

struct Options {
    std::string bind, peer, mode = "session";
    bool hub = false;
    int seats = 2, slot = 0, delay = 2;
    unsigned ticks = 600, seed = 1;
    unsigned blob = 0, tick_ms = 8;
};

// The blob exchange before the ticks: the host probes, then sends; each guest answers and takes.
struct BlobStep {
    std::vector<uint8_t> blob;
    bool probed = false, sent = false, done = false;
};

void seeded(std::vector<uint8_t> &b, unsigned size, unsigned seed) {
    b.resize(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (unsigned i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = (uint8_t)x;
    }
}

// False once the exchange failed (the message is printed).
bool blob_step(ZNetSession *s, bool host, const Options &o, BlobStep *b) {
    if (b->done || !znet_session_is_running(s)) return true;
    if (host) {
        if (!b->probed) {
            seeded(b->blob, o.blob, o.seed);
            if (znet_session_state_probe(s, 2, 0, o.blob, znet_checksum(b->blob.data(), o.blob)) != 0) return true;
            b->probed = true;
            return true;
        }
        int all = 0;
        if (!b->sent) {
            if (!znet_session_state_probe_take_reply(s, &all)) return true;
            znet_session_state_probe_finish(s);
            if (!all) {
                printf("znet_peer: blob refused\n");
                return false;
            }
            if (znet_session_state_begin(s, 2, 0, b->blob.data(), o.blob) != 0) {
                printf("znet_peer: blob not begun\n");
                return false;
            }
            b->sent = true;
            return true;
        }
        uint8_t kind = 0;
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        if (!znet_session_state_take_ready(s, &kind, nullptr, &data, &size)) return true;
        printf("znet_peer: sent kind=%u size=%u fnv=%08x\n", kind, size, znet_checksum(data, size));
        znet_session_state_finish(s, 0);
        b->done = true;
        return true;
    }
    if (znet_session_state_probe_pending(s, nullptr, nullptr, nullptr, nullptr)) znet_session_state_probe_reply(s, 1);
    uint8_t kind = 0;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    if (!znet_session_state_take_ready(s, &kind, nullptr, &data, &size)) return true;
    printf("znet_peer: received kind=%u size=%u fnv=%08x\n", kind, size, znet_checksum(data, size));
    znet_session_state_finish(s, 0);
    b->done = true;
    return true;
}

bool parse(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--hub") {
            o->hub = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char *v = argv[++i];
        if (a == "--bind") o->bind = v;
        else if (a == "--peer") o->peer = v;
        else if (a == "--seats") o->seats = atoi(v);
        else if (a == "--slot") o->slot = atoi(v);
        else if (a == "--delay") o->delay = atoi(v);
        else if (a == "--ticks") o->ticks = (unsigned)strtoul(v, nullptr, 10);
        else if (a == "--seed") o->seed = (unsigned)strtoul(v, nullptr, 10);
        else if (a == "--send-blob") o->blob = (unsigned)strtoul(v, nullptr, 10);
        else if (a == "--mode") o->mode = v;
        else if (a == "--tick-ms") o->tick_ms = (unsigned)strtoul(v, nullptr, 10);
        else return false;
    }
    if (o->mode != "session" && o->mode != "rollback" && o->mode != "reference") return false;
    if (o->mode != "session" && (o->ticks == 0 || o->tick_ms > 1000 || o->blob != 0)) return false;
    return (!o->bind.empty() || o->mode == "reference") && o->seats >= 2 && o->seats <= 8 && o->slot >= 0 && o->slot < o->seats &&
           o->delay >= 0 && o->delay <= 20 && o->blob <= 8388608;
}

// 0 while running, else the exit status.
int check(ZNetSession *s) {
    uint32_t tick = 0, local = 0, remote = 0;
    if (znet_session_input_desync(s, &tick, &local, &remote)) {
        printf("znet_peer: desync tick=%u local=%08x remote=%08x\n", tick, local, remote);
        return 2;
    }
    if (znet_session_peer_disconnected(s, kSilentMs)) {
        printf("znet_peer: silent peer\n");
        return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        fprintf(stderr,
                "usage: znet_peer --bind HOST:PORT [--peer HOST:PORT] [--hub] [--seats N] [--slot K] [--delay D] "
                "[--ticks T] [--seed S] [--send-blob BYTES] [--mode session|rollback|reference] [--tick-ms MS]\n");
        return 1;
    }
    const ZNetPeerToyRun toy{o.seats, o.slot, o.ticks, o.seed, o.tick_ms, (uint32_t)o.delay, kSessionId};
    if (o.mode == "reference") return znet_peer_reference_run(toy);
    if (o.mode == "rollback") return znet_peer_rollback_run(toy, ZNetPeerLink{o.bind.c_str(), o.peer.c_str(), o.hub});
    ZNetTestSeat seat;
    seat.seed = o.seed;
    if (!seat.create((uint8_t)o.seats, (uint8_t)o.slot, (uint8_t)o.delay, 0, kSessionId)) {
        fprintf(stderr, "znet_peer: session refused\n");
        return 1;
    }
    const int started = o.hub ? znet_session_start_lan_hub(seat.session, o.bind.c_str())
                              : znet_session_start_lan(seat.session, o.bind.c_str(), o.peer.c_str());
    if (started != 0) {
        fprintf(stderr, "znet_peer: cannot start on %s\n", o.bind.c_str());
        return 1;
    }
    BlobStep blob;
    blob.done = o.blob == 0;
    while (seat.ticks.size() < o.ticks || !blob.done) {
        if (!blob_step(seat.session, o.slot == 0, o, &blob)) return 4;
        if (!seat.step()) znet_session_wait_recv(seat.session, 1);
        if (const int status = check(seat.session)) return status;
    }
    // The peers may still wait for this side's last inputs and confirmations.
    const uint64_t end = znet_os_monotonic_ms() + kLingerMs;
    while (znet_os_monotonic_ms() < end) {
        znet_session_pump(seat.session);
        znet_session_try_admit(seat.session, znet_session_sim_tick(seat.session));
        znet_session_wait_recv(seat.session, 1);
    }
    printf("znet_peer: done ticks=%u digest=%08x rejected=%u\n", o.ticks,
           seat.digest_after[o.ticks - 1], (unsigned)znet_session_rejected_datagrams(seat.session));
    return 0;
}
