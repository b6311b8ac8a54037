// Input exchange and tick admission: the digests, sessions in lockstep on 127.0.0.1 (two seats,
// and three and four on a LAN hub), and a host whose guest is a bare socket where the test must
// say what a real guest would not: missing inputs, old epochs, far ticks, bad digests, odd delays.
#include <gtest/gtest.h>

#include "znet_fake_clock.h"
#include "znet_session_harness.h"

namespace {

// Checks when a tick may be admitted and what is sent meanwhile, with full sessions in lockstep
// and with a fixture that plays the guest by hand. In that fixture a datagram is encoded into one
// buffer, sent and read by the host's pump, and its effect shows through try_admit, the peeks or
// what the guest drains. A tick needs every seat's input and then a matching digest; once it is
// admitted, the caller moves on with advance. Time comes from a fake clock, so intervals can be
// counted. kSid matches the id of the sessions.
constexpr uint32_t kSid = 77;

// FNV-1a in 32 bits, written out again so that the digest is checked against a separate
// computation.
uint32_t fnv(const std::vector<uint8_t> &bytes) {
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// The payload must fit f.payload; the longest one used here is 8 bytes.
ZNetInputFrame frame_of(uint32_t tick, std::vector<uint8_t> payload) {
    ZNetInputFrame f{};
    f.tick = tick;
    f.valid = 1;
    f.payload_len = (uint16_t)payload.size();
    memcpy(f.payload, payload.data(), payload.size());
    return f;
}

TEST(ZNetAdmit, InputDigestCoversEverySeatInOrder) {
    const ZNetInputFrame frames[3] = {frame_of(7, {1, 2, 3, 4, 5, 6, 7, 8}), frame_of(7, {9, 10, 11, 12, 13, 14, 15, 16}),
                                      frame_of(7, {99})};
    // The layout under test: the tick in 4 bytes, low byte first, then for each seat a 2-byte
    // length and the payload, which makes 4 + 10 + 10 = 24 here.
    std::vector<uint8_t> bytes = {7, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 0, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(znet_input_digest(7, frames, 2, 0), fnv(bytes));
    // Mask 0x3 leaves seat 2 unoccupied, so it adds only a zero length and its payload byte 99
    // must not be hashed.
    bytes.push_back(0);
    bytes.push_back(0);
    EXPECT_EQ(znet_input_digest(7, frames, 3, 0x3), fnv(bytes));   // seat 2 unoccupied
    // Mask 0 counts all seats as occupied: seat 2 now adds 1, 0, 99 instead of 0, 0.
    EXPECT_NE(znet_input_digest(7, frames, 3, 0), fnv(bytes));
}

TEST(ZNetAdmit, StallNames) {
    const char *names[] = {"ok",     "not_running",      "state_xfer",        "sim_mismatch",
                           "desync", "wait_local_input", "wait_remote_input", "wait_confirm"};
    for (uint32_t c = 0; c < 8; c++) EXPECT_STREQ(znet_admit_stall_name(c), names[c]);
    EXPECT_STREQ(znet_admit_stall_name(8), "unknown");
}

class Lockstep : public ::testing::TestWithParam<int> {
protected:
    ZNetFakeClock clock;
};

// Two seats on a learned peer; three and four with the host on a LAN hub.
TEST_P(Lockstep, EverySeatPublishesTheSameInputs) {
    const int seats = GetParam();
    std::vector<std::unique_ptr<ZNetTestSeat>> side;
    for (int i = 0; i < seats; i++) {
        side.emplace_back(new ZNetTestSeat);
        ASSERT_TRUE(side.back()->create((uint8_t)seats, (uint8_t)i, 3));
    }
    if (seats == 2) {
        // Port 0 lets the system choose, so seat 1 starts first: seat 0 needs its real port to aim
        // at.
        ASSERT_EQ(znet_session_start_lan(side[1]->session, "127.0.0.1:0", ""), 0);
        ASSERT_EQ(znet_session_start_lan(side[0]->session, "127.0.0.1:0",
                                         znet_test_endpoint(znet_session_lan_port(side[1]->session)).c_str()),
                  0);
    } else {
        ASSERT_EQ(znet_session_start_lan_hub(side[0]->session, "127.0.0.1:0"), 0);
        const std::string hub = znet_test_endpoint(znet_session_lan_port(side[0]->session));
        for (int i = 1; i < seats; i++)
            ASSERT_EQ(znet_session_start_lan(side[i]->session, "127.0.0.1:0", hub.c_str()), 0);
    }
    std::vector<ZNetTestSeat *> all;
    for (auto &s : side) all.push_back(s.get());
    ASSERT_TRUE(znet_test_lockstep(all, 500, [&](int ms) { clock.advance_ms(ms); }));
    for (auto &s : side) {
        // A seat may run past tick 499. A tick skipped or repeated on the way would shift the
        // later entries, so checking entry 499 shows it.
        ASSERT_GE(s->ticks.size(), 500u);
        EXPECT_EQ(s->ticks[0], 0u);
        EXPECT_EQ(s->ticks[499], 499u);
        EXPECT_EQ(znet_session_rejected_datagrams(s->session), 0u);
    }
    for (auto &s : side) EXPECT_EQ(s->digest_after[499], side[0]->digest_after[499]);
}

INSTANTIATE_TEST_SUITE_P(Seats, Lockstep, ::testing::Values(2, 3, 4));

// An observer of a two-seat match on the host's hub, with wire slot 5: it admits what the
// players admit without a seat of its own, and its confirmations bind no seat.
TEST(ZNetObserver, AdmitsWhatThePlayersAdmit) {
    ZNetFakeClock clock;
    ZNetTestSeat host, guest, observer;
    ASSERT_TRUE(host.create(2, 0, 3));
    ASSERT_TRUE(guest.create(2, 1, 3));
    ZNetSessionConfig c{};
    c.seats = 2;
    // One past the last player seat, as seats 0 and 1 are taken; with the wire slot set, the
    // session counts as an observer.
    c.local_slot = 2;
    c.observer_wire_slot = 5;
    c.input_delay = 3;
    c.extra_window_ticks = 3;
    c.session_id = 77;
    c.magic = ZNET_PROTO_MAGIC;
    const ZNetSessionCallbacks cb = observer.callbacks();
    observer.session = znet_session_create(&c, &cb);
    ASSERT_NE(observer.session, nullptr);
    EXPECT_TRUE(znet_session_is_observer(observer.session));
    ASSERT_EQ(znet_session_start_lan_hub(host.session, "127.0.0.1:0"), 0);
    const std::string hub = znet_test_endpoint(znet_session_lan_port(host.session));
    ASSERT_EQ(znet_session_start_lan(guest.session, "127.0.0.1:0", hub.c_str()), 0);
    ASSERT_EQ(znet_session_start_lan(observer.session, "127.0.0.1:0", hub.c_str()), 0);
    ASSERT_TRUE(znet_test_lockstep({&host, &guest, &observer}, 300, [&](int ms) { clock.advance_ms(ms); }));
    EXPECT_EQ(observer.digest_after[299], host.digest_after[299]);
    EXPECT_EQ(guest.digest_after[299], host.digest_after[299]);
    EXPECT_EQ(observer.last_frames.size(), 2u);
    for (ZNetTestSeat *s : {&host, &guest, &observer}) EXPECT_EQ(znet_session_rejected_datagrams(s->session), 0u);
}

// A two-seat host whose guest is a bare socket.
class RawGuest : public ::testing::Test {
protected:
    ZNetFakeClock clock;
    ZNetTestSeat host;
    ZNetTestUdp guest;
    uint16_t port = 0;
    // Each encode overwrites this buffer, so a datagram has to be sent before the next one is
    // built.
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];

    // Brings the host, with delay 2, to the running state: the pump takes in the READY sent for
    // slot 1. What the host sent meanwhile is thrown away, so that a test counts only later
    // datagrams.
    void SetUp() override {
        ASSERT_TRUE(host.create(2, 0, 2));
        ASSERT_EQ(znet_session_start_lan(host.session, "127.0.0.1:0", znet_test_endpoint(guest.port).c_str()), 0);
        port = znet_session_lan_port(host.session);
        send(znet_proto_encode_ready(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1));
        pump(2);
        ASSERT_TRUE(znet_session_is_running(host.session));
        guest.drain();
    }
    void send(int n) { guest.send(port, d, n); }
    // The clock moves after each pump, so the last millisecond passes after the last pump; the
    // arrival ages below include it.
    void pump(int ms) {
        for (int i = 0; i < ms; i++) {
            znet_session_pump(host.session);
            clock.advance_ms(1);
        }
    }
    // Sends one bundle as slot 1 and pumps once, so the host has read it on return and 1 ms has
    // passed. The payload is the tick's low byte and 0xAA: tick 1 carries 01 AA.
    void send_inputs(std::vector<uint32_t> ticks, uint16_t epoch = 0) {
        std::vector<ZNetInputFrame> frames;
        for (uint32_t t : ticks) frames.push_back(frame_of(t, {(uint8_t)t, 0xAA}));
        send(znet_proto_encode_input(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, epoch, 0, frames.data(),
                                     (int)frames.size()));
        pump(1);
    }
    // A tick of -1 matches any message of the type; otherwise confirm_tick must match too, which
    // suits INPUT_CONFIRM.
    static int count(const std::vector<ZNetMsg> &msgs, uint16_t type, int tick = -1) {
        int n = 0;
        for (const ZNetMsg &m : msgs) n += m.type == type && (tick < 0 || m.confirm_tick == (uint32_t)tick);
        return n;
    }
};

TEST_F(RawGuest, SilentPeerLeavesTickZeroWaitingForItsInput) {
    EXPECT_EQ(znet_session_try_admit(host.session, 0), 0);
    EXPECT_EQ(znet_session_last_admit_code(host.session), ZNET_ADMIT_WAIT_REMOTE_INPUT);
    ZNetInputFrame f{};
    // With delay 2, the sample taken at tick 0 is for tick 2. No sample can cover ticks 0 and 1,
    // so the host holds empty frames for them.
    for (uint32_t t = 0; t < 2; t++) {
        ASSERT_TRUE(znet_session_peek_input(host.session, 0, t, &f));
        EXPECT_EQ(f.payload_len, 0) << t;
    }
    ASSERT_TRUE(znet_session_peek_input(host.session, 0, 2, &f));
    EXPECT_EQ(f.payload_len, 8);
    EXPECT_EQ(znet_session_try_admit(host.session, 1), 0);
    EXPECT_EQ(znet_session_last_admit_code(host.session), ZNET_ADMIT_SIM_MISMATCH);
    // The next bundle carries ticks 0..2.
    clock.advance_ms(8);
    znet_session_try_admit(host.session, 0);
    const std::vector<ZNetMsg> out = guest.drain();
    ASSERT_GE(count(out, ZNET_MSG_INPUT), 1);
    // Other types may be drained as well, so the last message is used only if it is a bundle.
    // Within the bundle the newest tick comes last.
    const ZNetMsg &last = out.back().type == ZNET_MSG_INPUT ? out.back() : out.front();
    EXPECT_EQ(last.frames[last.frame_count - 1].tick, 2u);
}

TEST_F(RawGuest, TickIsAdmittedOnceInputsAndConfirmationAgree) {
    send_inputs({0, 1, 2});
    EXPECT_EQ(znet_session_try_admit(host.session, 0), 0);
    EXPECT_EQ(znet_session_last_admit_code(host.session), ZNET_ADMIT_WAIT_CONFIRM);
    ZNetInputFrame frames[2];
    ASSERT_TRUE(znet_session_peek_input(host.session, 0, 0, &frames[0]));
    ASSERT_TRUE(znet_session_peek_input(host.session, 1, 0, &frames[1]));
    // The guest's digest is built from the frames the host holds. For tick 0 the bytes are 0 0 0 0
    // for the tick, 0 0 for the empty delay frame and 2 0 0 AA for the guest.
    const uint32_t digest = znet_input_digest(0, frames, 2, 0);
    send(znet_proto_encode_input_confirm(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 0, 0, digest));
    pump(1);
    EXPECT_EQ(znet_session_try_admit(host.session, 0), 1);
    ASSERT_EQ(host.ticks.size(), 1u);
    EXPECT_EQ(host.last_frames[1].payload[1], 0xAA);
    // Without this the simulated tick would still be 0, and asking for tick 1 would give
    // SIM_MISMATCH instead of the desync.
    znet_session_advance(host.session);
    // A confirmation that differs is a desync, for good.
    send(znet_proto_encode_input_confirm(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 0, 1, 0x1234));
    pump(1);
    EXPECT_EQ(znet_session_try_admit(host.session, 1), 0);
    EXPECT_EQ(znet_session_last_admit_code(host.session), ZNET_ADMIT_DESYNC);
    uint32_t tick = 0, local = 0, remote = 0;
    ASSERT_TRUE(znet_session_input_desync(host.session, &tick, &local, &remote));
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(remote, 0x1234u);
    EXPECT_NE(local, remote);
    EXPECT_EQ(znet_session_try_admit(host.session, 1), 0);
    EXPECT_EQ(znet_session_last_admit_code(host.session), ZNET_ADMIT_DESYNC);
    // The hard resynchronisation clears it and starts a new epoch: old INPUT is ignored.
    znet_session_hard_resync(host.session);
    EXPECT_FALSE(znet_session_input_desync(host.session, nullptr, nullptr, nullptr));
    EXPECT_EQ(znet_session_epoch(host.session), 1);
    const uint64_t rejected = znet_session_rejected_datagrams(host.session);
    send_inputs({0, 1}, 0);
    EXPECT_FALSE(znet_session_peek_remote_input(host.session, 1, 0, nullptr));
    EXPECT_EQ(znet_session_rejected_datagrams(host.session), rejected + 1);
    send_inputs({0, 1}, 1);
    EXPECT_TRUE(znet_session_peek_remote_input(host.session, 1, 0, nullptr));
    // Sending stays suppressed until the caller resumes it.
    guest.drain();
    pump(20);
    EXPECT_EQ(count(guest.drain(), ZNET_MSG_INPUT), 0);
    const uint8_t pad[2] = {5, 6};
    // No pump comes between this call and the drain, so priming the delay inputs both resumes
    // sending and sends a bundle itself.
    EXPECT_EQ(znet_session_prime_delay_inputs(host.session, pad, 2), 1);
    EXPECT_GE(count(guest.drain(), ZNET_MSG_INPUT), 1);
}

// A host that stops polling admission after a tick (a starvation wait) still re-sends its
// confirmation of that tick from the pump: one lost confirmation must not hold the guest for ever.
TEST_F(RawGuest, UnpolledAdmissionKeepsConfirmingTheLastTick) {
    send_inputs({0, 1, 2});
    EXPECT_EQ(znet_session_try_admit(host.session, 0), 0);
    ZNetInputFrame frames[2];
    ASSERT_TRUE(znet_session_peek_input(host.session, 0, 0, &frames[0]));
    ASSERT_TRUE(znet_session_peek_input(host.session, 1, 0, &frames[1]));
    send(znet_proto_encode_input_confirm(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 0, 0,
                                         znet_input_digest(0, frames, 2, 0)));
    pump(1);
    ASSERT_EQ(znet_session_try_admit(host.session, 0), 1);
    znet_session_advance(host.session);
    guest.drain();   // the confirmation of tick 0 is lost
    // The first 5 ms bring no repeat and the next 40 ms bring one to three, so the pump repeats
    // less often than a polled admission does.
    pump(5);
    EXPECT_EQ(count(guest.drain(), ZNET_MSG_INPUT_CONFIRM, 0), 0);
    pump(40);
    const int resent = count(guest.drain(), ZNET_MSG_INPUT_CONFIRM, 0);
    EXPECT_GE(resent, 1);
    EXPECT_LE(resent, 3);
}

// Has a session and a socket of its own. With delay 0 the local input is sampled for the very tick
// being admitted, after the guest's input and confirmation have arrived, so one try_admit has to
// sample, hash, compare with the early confirmation and admit.
TEST_F(RawGuest, DelayZeroSamplesAndAdmitsInOneCall) {
    ZNetTestSeat zero;
    ZNetTestUdp peer;
    ASSERT_TRUE(zero.create(2, 0, 0));
    ASSERT_EQ(znet_session_start_lan(zero.session, "127.0.0.1:0", znet_test_endpoint(peer.port).c_str()), 0);
    const uint16_t zport = znet_session_lan_port(zero.session);
    peer.send(zport, d, znet_proto_encode_ready(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1));
    znet_session_pump(zero.session);
    ASSERT_TRUE(znet_session_is_running(zero.session));
    const ZNetInputFrame theirs = frame_of(0, {3});
    peer.send(zport, d, znet_proto_encode_input(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 0, 0, &theirs, 1));
    ZNetInputFrame frames[2];
    frames[1] = theirs;
    uint8_t mine[8];
    // The harness makes its inputs from the seed, so the host's sample can be worked out, and its
    // digest sent, before the host takes it.
    ZNetTestSeat::payload(zero.seed, 0, 0, mine);
    frames[0] = frame_of(0, std::vector<uint8_t>(mine, mine + 8));
    peer.send(zport, d,
              znet_proto_encode_input_confirm(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 0, 0,
                                              znet_input_digest(0, frames, 2, 0)));
    znet_session_pump(zero.session);
    EXPECT_FALSE(znet_session_peek_input(zero.session, 0, 0, nullptr));
    EXPECT_EQ(znet_session_try_admit(zero.session, 0), 1);
    EXPECT_EQ(zero.ticks.size(), 1u);
}

TEST_F(RawGuest, ReceiveWindowDropsFarAndStaleTicks) {
    znet_session_set_sim_tick(host.session, 100);   // D 2, W' 3 + 8
    // The upper edge is 100 + 2 + 11 = 113, so 113 is kept and 114 dropped. Behind the tick, 30 is
    // too old, while 80 comes ahead of 113 in the bundle and is kept.
    send_inputs({30, 80, 113, 114});
    EXPECT_FALSE(znet_session_peek_remote_input(host.session, 1, 30, nullptr));
    EXPECT_TRUE(znet_session_peek_remote_input(host.session, 1, 80, nullptr));
    EXPECT_TRUE(znet_session_peek_remote_input(host.session, 1, 113, nullptr));
    EXPECT_FALSE(znet_session_peek_remote_input(host.session, 1, 114, nullptr));
    // 85 is nearer to tick 100 than 80 was, yet it is dropped because 113 is held by now.
    send_inputs({85});   // behind the window and below the highest held
    EXPECT_FALSE(znet_session_peek_remote_input(host.session, 1, 85, nullptr));
    uint32_t tip = 0;
    ASSERT_TRUE(znet_session_remote_tip(host.session, 1, &tip));
    EXPECT_EQ(tip, 113u);
    clock.advance_ms(40);
    EXPECT_EQ(znet_session_remote_arrival_age_ms(host.session, 1, 113), 42);   // and two pumps' 1 ms
    // 112 was never received and slot 0 is the host itself, so neither has an arrival time.
    EXPECT_EQ(znet_session_remote_arrival_age_ms(host.session, 1, 112), -1);
    EXPECT_EQ(znet_session_remote_arrival_age_ms(host.session, 0, 113), -1);
}

TEST_F(RawGuest, DelayChangesOnlyWithinTwoToTwenty) {
    struct Case {
        uint8_t delay;
        uint8_t after;
    } cases[] = {{200, 2}, {1, 2}, {21, 2}, {6, 6}};
    // The valid delay comes last because it stays in force: the refused ones must find the delay
    // at 2, and the requests further down start from 6.
    for (const Case &k : cases) {
        znet_session_set_sim_tick(host.session, 0);
        send(znet_proto_encode_delay_sync(d, sizeof d, ZNET_PROTO_MAGIC, kSid, k.delay, 3));
        pump(1);
        EXPECT_EQ(znet_session_committed_delay(host.session), 2) << int(k.delay);   // pending until tick 3
        znet_session_set_sim_tick(host.session, 3);
        EXPECT_EQ(znet_session_committed_delay(host.session), k.after) << int(k.delay);
    }
    // Requests are clamped to 2..20 and apply at v + 2D + 8.
    guest.drain();
    znet_session_set_sim_tick(host.session, 10);
    // The change is due at 10 + 2 * 6 + 8 = 30, worked out with the 6 still in force and not with
    // the 20 it leads to.
    EXPECT_EQ(znet_session_request_delay_change(host.session, 30), 1);
    std::vector<ZNetMsg> out = guest.drain();
    ASSERT_EQ(count(out, ZNET_MSG_DELAY_SYNC), 1);
    for (const ZNetMsg &m : out)
        if (m.type == ZNET_MSG_DELAY_SYNC) {
            EXPECT_EQ(m.delay, 20);
            EXPECT_EQ(m.delay_apply_tick, 10u + 2 * 6 + 8);
        }
    // A second request replaces the one still pending: at tick 30 the delay becomes 2, not 20.
    EXPECT_EQ(znet_session_request_delay_change(host.session, 1), 1);
    out = guest.drain();
    for (const ZNetMsg &m : out)
        if (m.type == ZNET_MSG_DELAY_SYNC) {
            EXPECT_EQ(m.delay, 2);
        }
    pump(120);   // repeated every 50 ms while pending
    EXPECT_GE(count(guest.drain(), ZNET_MSG_DELAY_SYNC), 2);
    znet_session_set_sim_tick(host.session, 30);
    EXPECT_EQ(znet_session_committed_delay(host.session), 2);
    EXPECT_EQ(znet_session_request_delay_change(host.session, 2), 0);
}

// With the tip still, bundles go out at most every 8 ms and a tick's confirmation every 4 ms.
TEST_F(RawGuest, ResendsAreRateLimited) {
    // The host needs these inputs to have a digest to send. The guest never confirms, so tick 0
    // stays unadmitted and the host keeps repeating.
    send_inputs({0, 1, 2});
    guest.drain();
    for (int ms = 0; ms < 80; ms++) {
        znet_session_pump(host.session);
        znet_session_try_admit(host.session, 0);
        clock.advance_ms(1);
    }
    const std::vector<ZNetMsg> out = guest.drain();
    // 80 ms hold about 80 / 8 = 10 bundles and 80 / 4 = 20 confirmations; the bounds leave room
    // for where the first one falls.
    EXPECT_GE(count(out, ZNET_MSG_INPUT), 9);
    EXPECT_LE(count(out, ZNET_MSG_INPUT), 11);
    EXPECT_GE(count(out, ZNET_MSG_INPUT_CONFIRM, 0), 16);
    EXPECT_LE(count(out, ZNET_MSG_INPUT_CONFIRM, 0), 21);
}

// The offered operations around admission: sending paused and resumed, the local tip prepared
// ahead, the remote rings emptied, and a long local stall not taken for a dead peer.
TEST_F(RawGuest, OfferedOperations) {
    EXPECT_EQ(znet_session_local_slot(host.session), 0);
    EXPECT_FALSE(znet_session_is_observer(host.session));
    znet_session_set_input_send_suppress(host.session, 1);
    pump(20);
    EXPECT_EQ(count(guest.drain(), ZNET_MSG_INPUT), 0);
    znet_session_set_input_send_suppress(host.session, 0);
    pump(1);
    EXPECT_EQ(count(guest.drain(), ZNET_MSG_INPUT), 1);

    EXPECT_EQ(znet_session_prepare_local_tip(host.session, 5), 0);   // not the simulated tick
    EXPECT_FALSE(znet_session_peek_input(host.session, 0, 2, nullptr));
    // Takes the sample for tick 0 + 2 = 2 ahead of admission, and leaves the frames already stored
    // alone.
    EXPECT_EQ(znet_session_prepare_local_tip(host.session, 0), 1);
    ZNetInputFrame f{};
    ASSERT_TRUE(znet_session_peek_input(host.session, 0, 2, &f));
    EXPECT_EQ(f.payload_len, 8);
    ASSERT_TRUE(znet_session_peek_input(host.session, 0, 0, &f));
    EXPECT_EQ(f.payload_len, 0);   // what start stored stays

    send_inputs({0, 1});
    ASSERT_TRUE(znet_session_peek_remote_input(host.session, 1, 1, nullptr));
    znet_session_clear_remote_inputs(host.session);
    EXPECT_FALSE(znet_session_peek_remote_input(host.session, 1, 1, nullptr));
    uint32_t tip = 7;
    ASSERT_TRUE(znet_session_remote_tip(host.session, 1, &tip));
    EXPECT_EQ(tip, 0u);

    // The clock jumps without a pump, so the guest seems silent for 5000 ms, above the 1000 ms
    // limit. Touching the liveness restarts the count with no datagram received.
    clock.advance_ms(5000);
    EXPECT_TRUE(znet_session_peer_slot_disconnected(host.session, 1, 1000));
    znet_session_touch_peer_liveness(host.session);
    EXPECT_FALSE(znet_session_peer_slot_disconnected(host.session, 1, 1000));
    EXPECT_FALSE(znet_session_peer_disconnected(host.session, 1000));
}

}  // namespace
