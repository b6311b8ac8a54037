// netplay_forge_peer: the host seat of a two-seat session that asks its guest to load a forged
// save state. It settles the memory cards with the guest (a probe of the card blob made of the
// two card files the guest plays), then probes slot 3 with the forged file and sends it as the
// load (the guest's content announcements are echoed, so that its barrier step runs). The forged file is a real slot file whose framing stays valid while one section's bytes
// are flipped. It then keeps the link up until the guest leaves and prints
//   netplay_forge_peer: sent load size=%u fnv=%08x; guest left      (exit 0)
//   netplay_forge_peer: <what failed>                              (exit 1)
// Usage: netplay_forge_peer --bind HOST:PORT --session-id N --cards CARD1 CARD2 --forge SLOTFILE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "znet_platform.h"
#include "znet_session_harness.h"

namespace {

const uint64_t kLimitMs = 120000;
const uint8_t kKindLoad = 1, kKindCards = 2, kSlot = 3;
const size_t kCardBytes = 131072;
const size_t kFlipFrom = 64;   // past the header and the first section record

bool read_file(const char *path, std::vector<uint8_t> *out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

// The guest's content announcements come back as this seat's own: the content agrees, and both
// seats know it (the knows mask of two seats).
const uint32_t kContentTag = 0x504D4431u;
const uint8_t kContentOp = 4, kBothSeats = 3;

void echo_content(ZNetSession *s) {
    uint32_t w0, w1, w2, w3;
    uint8_t seat, op, index;
    while (znet_session_take_rb_sync(s, &w0, &w1, &w2, &w3, &seat, &op, &index))
        if (w0 == kContentTag && op == kContentOp) znet_session_send_rb_sync(s, w0, w1, w2, kBothSeats, 0, op, index);
}

// Pumps until done() or the time limit; false at the limit.
template <class Done> bool pump_until(ZNetSession *s, Done done) {
    const uint64_t end = znet_os_monotonic_ms() + kLimitMs;
    while (!done()) {
        if (znet_os_monotonic_ms() > end) return false;
        znet_session_pump(s);
        echo_content(s);
        znet_session_wait_recv(s, 1);
    }
    return true;
}

int fail(const char *what) {
    printf("netplay_forge_peer: %s\n", what);
    return 1;
}

// A probe answered by every guest and ended: whether all accepted, or -1 at the time limit.
int probe(ZNetSession *s, uint8_t kind, uint32_t size, uint32_t tag) {
    int all = 0;
    if (!pump_until(s, [&] { return znet_session_state_probe(s, kind, kSlot, size, tag) == 0; })) return -1;
    if (!pump_until(s, [&] { return znet_session_state_probe_take_reply(s, &all) == 1; })) return -1;
    znet_session_state_probe_finish(s);
    return all;
}

bool send(ZNetSession *s, uint8_t kind, const std::vector<uint8_t> &blob) {
    if (!pump_until(s, [&] { return znet_session_state_begin(s, kind, kSlot, blob.data(), (uint32_t)blob.size()) == 0; }))
        return false;
    const bool sent = pump_until(s, [&] { return znet_session_state_take_ready(s, nullptr, nullptr, nullptr, nullptr) == 1; });
    znet_session_state_finish(s, 0);
    return sent;
}

}  // namespace

int main(int argc, char **argv) {
    std::string bind, cards[2], forge;
    uint32_t session_id = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--bind") bind = argv[i + 1];
        else if (a == "--session-id") session_id = (uint32_t)strtoul(argv[i + 1], nullptr, 10);
        else if (a == "--forge") forge = argv[i + 1];
        else if (a == "--cards" && i + 2 < argc) cards[0] = argv[i + 1], cards[1] = argv[++i + 1];
        else return fail("usage: --bind HOST:PORT --session-id N --cards CARD1 CARD2 --forge SLOTFILE");
    }
    std::vector<uint8_t> blob = {1, 1, 0, 0}, card[2], forged;
    for (int c = 0; c < 2; ++c) {
        if (!read_file(cards[c].c_str(), &card[c]) || card[c].size() < kCardBytes) return fail("a card file is unreadable");
        blob.insert(blob.end(), card[c].begin(), card[c].begin() + kCardBytes);
    }
    if (!read_file(forge.c_str(), &forged) || forged.size() < 2 * kFlipFrom) return fail("the slot file is unreadable");
    for (size_t i = kFlipFrom; i < kFlipFrom + 16; ++i) forged[i] ^= 0x5A;
    ZNetTestSeat seat;
    if (!seat.create(2, 0, 6, 0, session_id) || znet_session_start_lan(seat.session, bind.c_str(), "") != 0)
        return fail("the session does not start");
    ZNetSession *s = seat.session;
    if (!pump_until(s, [&] { return znet_session_is_running(s); })) return fail("no guest linked");
    const int same_cards = probe(s, kKindCards, (uint32_t)blob.size(), znet_checksum(blob.data(), blob.size()));
    if (same_cards < 0 || (!same_cards && !send(s, kKindCards, blob))) return fail("the cards did not settle");
    const uint32_t fnv = znet_checksum(forged.data(), forged.size());
    if (probe(s, kKindLoad, (uint32_t)forged.size(), fnv) < 0 || !send(s, kKindLoad, forged))
        return fail("the load was not sent");
    ZNetSessionStats st{};
    if (!pump_until(s, [&] {
            znet_session_get_stats(s, &st);
            return st.bye != 0 || znet_session_peer_disconnected(s, 3000);
        }))
        return fail("the guest never left");
    printf("netplay_forge_peer: sent load size=%u fnv=%08x; guest left\n", (unsigned)forged.size(), fnv);
    return 0;
}
