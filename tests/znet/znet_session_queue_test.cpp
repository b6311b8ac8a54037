// The rollback, mod-set and SIO messages of a session: a host whose guest is a bare socket
// fills each queue as the test says (duplicates, refreshes, eviction, overwrite, drops), and two
// real sessions carry them; then the profile negotiation and the statistics.
#include <gtest/gtest.h>

#include "znet_fake_clock.h"
#include "znet_session_harness.h"

namespace {

constexpr uint32_t kSid = 77;

class RbQueues : public ::testing::Test {
protected:
    ZNetFakeClock clock;
    ZNetTestSeat host;
    ZNetTestUdp guest;
    uint16_t port = 0;
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];

    void SetUp() override {
        ASSERT_TRUE(host.create(2, 0, 2));
        ASSERT_EQ(znet_session_start_lan(host.session, "127.0.0.1:0", znet_test_endpoint(guest.port).c_str()), 0);
        port = znet_session_lan_port(host.session);
        guest.send(port, d, znet_proto_encode_ready(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1));
        pump();
        ASSERT_TRUE(znet_session_is_running(host.session));
    }
    // Sends an encoded rollback message with epoch 0.
    void send_rb(int n) {
        ASSERT_GT(n, 0);
        n = znet_proto_tag_rb_epoch(d, n, sizeof d, 0);
        ASSERT_GT(n, 0);
        guest.send(port, d, n);
    }
    void pump(int times = 1) {
        for (int i = 0; i < times; i++) {
            znet_session_pump(host.session);
            clock.advance_ms(1);
        }
    }
    void post(uint32_t episode, uint32_t w1, uint32_t w2 = 0) {
        send_rb(znet_proto_encode_rb_post(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, episode, w1, w2, 0, 1));
    }
};

TEST_F(RbQueues, BaselineTwiceKeepsOneEntryWithTheSecondsFields) {
    const uint32_t first[6] = {5, 1, 10, 11, 12, 13}, second[6] = {5, 1, 20, 21, 22, 23};
    send_rb(znet_proto_encode_rb_baseline(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, first));
    send_rb(znet_proto_encode_rb_baseline(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, second));
    pump();
    uint32_t w[6] = {};
    ASSERT_EQ(znet_session_take_rb_baseline(host.session, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]), 1);
    for (int i = 0; i < 6; i++) EXPECT_EQ(w[i], second[i]) << i;
    EXPECT_EQ(znet_session_rb_last_take_from(host.session), 1);
    EXPECT_EQ(znet_session_take_rb_baseline(host.session, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// 32 posts of episode 5: one of episode 6 evicts the oldest and is queued; one of episode 4
// finds no older entry to evict and is dropped.
TEST_F(RbQueues, PostEvictsOlderEpisodesOneAtATime) {
    for (uint32_t i = 0; i < 32; i++) post(5, i);
    pump(2);
    post(6, 100);
    post(4, 200);
    testing::internal::CaptureStderr();
    pump(2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zorvek_net: RB_POST dropped -- episode-control queue full (32 entries, 1 dropped this session)"),
              std::string::npos)
        << err;
    EXPECT_EQ(znet_session_rb_ctrl_dropped(host.session), 1u);
    std::vector<std::pair<uint32_t, uint32_t>> taken;
    uint32_t w0, w1;
    uint8_t flag;
    while (znet_session_take_rb_post(host.session, &w0, &w1, nullptr, nullptr, &flag)) taken.push_back({w0, w1});
    ASSERT_EQ(taken.size(), 32u);
    EXPECT_EQ(taken.front(), std::make_pair(5u, 1u));   // only entry 0 went
    EXPECT_EQ(taken.back(), std::make_pair(6u, 100u));
    EXPECT_EQ(flag, 1);
}

TEST_F(RbQueues, PostOfTheSameEpisodeAndSlotIsRefreshed) {
    post(5, 1, 7);
    post(5, 1, 8);
    pump();
    uint32_t w2 = 0;
    ASSERT_EQ(znet_session_take_rb_post(host.session, nullptr, nullptr, &w2, nullptr, nullptr), 1);
    EXPECT_EQ(w2, 8u);
    EXPECT_EQ(znet_session_take_rb_post(host.session, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(RbQueues, SyncQueueDropsThe33rdWithOneLine) {
    for (uint32_t i = 0; i < 33; i++)
        send_rb(znet_proto_encode_rb_sync(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 9, i, 0, 0, 0, 3, 0));
    // A duplicate of a queued message is not a drop.
    send_rb(znet_proto_encode_rb_sync(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 9, 0, 0, 0, 0, 3, 0));
    testing::internal::CaptureStderr();
    pump(2);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("RB_SYNC dropped"); at != std::string::npos; at = err.find("RB_SYNC dropped", at + 1)) lines++;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_EQ(znet_session_rb_ctrl_dropped(host.session), 1u);
    int n = 0;
    uint32_t w1 = 0;
    uint8_t op = 0;
    while (znet_session_take_rb_sync(host.session, nullptr, &w1, nullptr, nullptr, nullptr, &op, nullptr)) {
        EXPECT_EQ(w1, (uint32_t)n);
        EXPECT_EQ(op, 3);
        n++;
    }
    EXPECT_EQ(n, 32);
}

TEST_F(RbQueues, FrameCommitsKeepTheLast256) {
    for (uint32_t t = 0; t < 300; t++) {
        send_rb(znet_proto_encode_rb_frame_commit(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, t, t * 3));
        if (t % 50 == 49) pump();
    }
    pump(2);
    std::vector<uint32_t> ticks;
    uint32_t tick, digest;
    while (znet_session_take_rb_frame_commit(host.session, &tick, &digest)) {
        EXPECT_EQ(digest, tick * 3);
        ticks.push_back(tick);
    }
    ASSERT_EQ(ticks.size(), 256u);
    EXPECT_EQ(ticks.front(), 44u);
    EXPECT_EQ(ticks.back(), 299u);
    EXPECT_EQ(znet_session_rb_ctrl_dropped(host.session), 0u);
}

TEST_F(RbQueues, ResolvedKeepsTheLaterTick) {
    send_rb(znet_proto_encode_rb_resolved(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 10));
    send_rb(znet_proto_encode_rb_resolved(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 8));
    pump();
    uint32_t tick = 0;
    ASSERT_EQ(znet_session_take_rb_resolved(host.session, &tick), 1);
    EXPECT_EQ(tick, 10u);
    EXPECT_EQ(znet_session_take_rb_resolved(host.session, &tick), 0);
}

TEST_F(RbQueues, StaleEpochAndOwnSlotNeverQueue) {
    int n = znet_proto_encode_rb_resolved(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 3);
    n = znet_proto_tag_rb_epoch(d, n, sizeof d, 4);
    guest.send(port, d, n);
    send_rb(znet_proto_encode_rb_resolved(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 0, 3));
    pump();
    EXPECT_EQ(znet_session_take_rb_resolved(host.session, nullptr), 0);
}

TEST_F(RbQueues, RollbackPeerSlotFiltersOtherSenders) {
    znet_session_set_rb_peer_slot(host.session, 3);
    post(1, 1);
    send_rb(znet_proto_encode_rb_frame_commit(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 5, 6));
    pump();
    EXPECT_EQ(znet_session_take_rb_post(host.session, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(znet_session_take_rb_frame_commit(host.session, nullptr, nullptr), 1);   // not filtered
    znet_session_set_rb_peer_slot(host.session, -1);
    post(1, 1);
    pump();
    EXPECT_EQ(znet_session_take_rb_post(host.session, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(RbQueues, ModsetTakes) {
    guest.send(port, d, znet_proto_encode_modset(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, "abcdef"));
    pump();
    char small[6], big[64];
    EXPECT_EQ(znet_session_take_modset(host.session, small, sizeof small), 0);   // the text is 6 bytes
    EXPECT_EQ(znet_session_take_modset(host.session, big, sizeof big), 0);       // and gone
    guest.send(port, d, znet_proto_encode_modset(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, "abcdef"));
    pump();
    ASSERT_EQ(znet_session_take_modset(host.session, big, sizeof big), 1);
    EXPECT_STREQ(big, "abcdef");
    guest.send(port, d, znet_proto_encode_modset_ack(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 3, "mismatch"));
    pump();
    uint8_t status = 0;
    ASSERT_EQ(znet_session_take_modset_ack(host.session, &status, small, sizeof small), 1);
    EXPECT_EQ(status, 3);
    EXPECT_STREQ(small, "misma");
    EXPECT_EQ(znet_session_rb_last_take_from(host.session), 1);
    EXPECT_EQ(znet_session_take_modset_ack(host.session, &status, small, sizeof small), 0);
}

// Two real sessions: every send arrives with its fields; seal rows rebuild their ticks; a hard
// resynchronisation empties the rollback queues and keeps the mod set and SIO entries.
TEST(RbMessages, CarriedBetweenSessions) {
    ZNetFakeClock clock;
    ZNetTestSeat host, guest;
    ASSERT_TRUE(host.create(2, 0, 2));
    ASSERT_TRUE(guest.create(2, 1, 2));
    EXPECT_EQ(znet_session_send_rb_resolved(host.session, 1), -1);   // not running
    ASSERT_EQ(znet_session_start_lan(guest.session, "127.0.0.1:0", ""), 0);
    ASSERT_EQ(znet_session_start_lan(host.session, "127.0.0.1:0",
                                     znet_test_endpoint(znet_session_lan_port(guest.session)).c_str()),
              0);
    for (int i = 0; i < 300 && !znet_session_is_running(guest.session); i++) {
        znet_session_pump(host.session);
        znet_session_pump(guest.session);
        clock.advance_ms(1);
    }
    ASSERT_TRUE(znet_session_is_running(guest.session));
    ZNetInputRow rows[30] = {};
    for (int i = 0; i < 30; i++) {
        rows[i].buttons = (uint16_t)(0xF000 + i);
        rows[i].stick_x = (int8_t)-i;
        rows[i].stick_y = (int8_t)i;
        rows[i].pad_kind = 2;
        rows[i].invented = (uint8_t)(i & 1);
        rows[i].valid = 1;
        rows[i].right_x = (uint8_t)(0x80 + i);
        rows[i].right_y = 0x7F;
    }
    EXPECT_EQ(znet_session_send_rb_seal_rows(host.session, 1, 2, 3, 1, 100, rows, 0), -1);
    ASSERT_EQ(znet_session_send_rb_seal_rows(host.session, 1, 2, 3, 1, 100, rows, 30), 0);
    ASSERT_EQ(znet_session_send_rb_sync(host.session, 1, 2, 3, 4, 5, 6, 7), 0);
    ASSERT_EQ(znet_session_send_sio_multi_xfer(host.session, 9, 0xDEADBEEF, 1, 2), 0);
    ASSERT_EQ(znet_session_send_modset(host.session, "set"), 0);
    ASSERT_EQ(znet_session_send_modset_ack(host.session, 2, "ok"), 0);
    ASSERT_EQ(znet_session_send_rb_baseline(host.session, 1, 2, 3, 4, 5, 6), 0);
    ASSERT_EQ(znet_session_send_rb_post(host.session, 1, 2, 3, 4, 1), 0);
    ASSERT_EQ(znet_session_send_rb_frame_commit(host.session, 50, 0xABCD), 0);
    for (int i = 0; i < 3; i++) znet_session_pump(guest.session);
    uint32_t w[6] = {};
    ASSERT_EQ(znet_session_take_rb_baseline(guest.session, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]), 1);
    EXPECT_EQ(w[5], 6u);
    uint8_t post_flag = 0;
    ASSERT_EQ(znet_session_take_rb_post(guest.session, &w[0], nullptr, nullptr, &w[3], &post_flag), 1);
    EXPECT_EQ(w[3], 4u);
    EXPECT_EQ(post_flag, 1);
    uint32_t commit_tick = 0, commit_digest = 0;
    ASSERT_EQ(znet_session_take_rb_frame_commit(guest.session, &commit_tick, &commit_digest), 1);
    EXPECT_EQ(commit_digest, 0xABCDu);
    uint8_t ack_status = 0;
    char ack_text[8];
    ASSERT_EQ(znet_session_take_modset_ack(guest.session, &ack_status, ack_text, sizeof ack_text), 1);
    EXPECT_EQ(ack_status, 2);
    EXPECT_STREQ(ack_text, "ok");
    uint32_t w0, w1, w2, first;
    uint8_t seat;
    int count = 0;
    ZNetInputRow got[24];
    ASSERT_EQ(znet_session_take_rb_seal_rows(guest.session, &w0, &w1, &w2, &seat, &first, got, &count), 1);
    EXPECT_EQ(count, 24);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(seat, 1);
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(got[i].tick, 100u + i);
        EXPECT_EQ(got[i].buttons, rows[i].buttons);
        EXPECT_EQ(got[i].stick_x, rows[i].stick_x);
        EXPECT_EQ(got[i].stick_y, rows[i].stick_y);
        EXPECT_EQ(got[i].invented, rows[i].invented);
        EXPECT_EQ(got[i].right_x, rows[i].right_x);
        EXPECT_EQ(got[i].right_y, rows[i].right_y);
    }
    EXPECT_EQ(znet_session_rb_last_take_from(guest.session), 0);
    znet_session_hard_resync(guest.session);
    EXPECT_EQ(znet_session_rb_last_take_from(guest.session), -1);
    EXPECT_EQ(znet_session_take_rb_sync(guest.session, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    uint8_t b = 0;
    uint32_t word = 0;
    uint16_t h0 = 0, h1 = 0;
    ASSERT_EQ(znet_session_poll_sio_multi_xfer(guest.session, &b, &word, &h0, &h1), 1);   // sent twice
    ASSERT_EQ(znet_session_poll_sio_multi_xfer(guest.session, &b, &word, &h0, &h1), 1);
    EXPECT_EQ(word, 0xDEADBEEFu);
    EXPECT_EQ(h1, 2);
    char text[16];
    EXPECT_EQ(znet_session_take_modset(guest.session, text, sizeof text), 1);
}

// Profiles on RB_SYNC ops 7 and 8: two sessions agree on the highest common capability and on
// one digest, and admit ticks only once both confirmed.
uint32_t fnv_words(std::initializer_list<uint32_t> words) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) h = (h ^ (uint8_t)(w >> (8 * i))) * 16777619u;
    return h;
}

TEST(Profiles, TwoSeatsAgreeOnTheCommonCapability) {
    ZNetFakeClock clock;
    ZNetTestSeat host, guest;
    ASSERT_TRUE(host.create(2, 0, 2));
    ASSERT_TRUE(guest.create(2, 1, 2));
    const uint32_t ph[4] = {0x10, 0x20, 11, 3}, pg[4] = {0x11, 0x21, 7, 4};
    const uint32_t bad_bit[4] = {0, 0, 2, 0}, bad_p3[4] = {0, 0, 1, 256};
    EXPECT_EQ(znet_session_profiles_begin(host.session, 0, ph), -1);
    EXPECT_EQ(znet_session_profiles_begin(host.session, 42, bad_bit), -1);
    EXPECT_EQ(znet_session_profiles_begin(host.session, 42, bad_p3), -1);
    ASSERT_EQ(znet_session_profiles_begin(host.session, 42, ph), 0);
    ASSERT_EQ(znet_session_profiles_begin(guest.session, 42, pg), 0);
    EXPECT_EQ(znet_session_profiles_begin(guest.session, 42, pg), -1);   // one at a time
    EXPECT_EQ(znet_session_profiles_status(host.session, nullptr, nullptr), 0);
    ASSERT_EQ(znet_session_start_lan(guest.session, "127.0.0.1:0", ""), 0);
    ASSERT_EQ(znet_session_start_lan(host.session, "127.0.0.1:0",
                                     znet_test_endpoint(znet_session_lan_port(guest.session)).c_str()),
              0);
    bool blocked_while_running = false;
    for (int i = 0; i < 500 && !(host.ticks.size() > 5 && guest.ticks.size() > 5); i++) {
        host.step();
        guest.step();
        if (znet_session_is_running(host.session) && znet_session_profiles_status(host.session, nullptr, nullptr) == 0)
            blocked_while_running = blocked_while_running ||
                                    znet_session_last_admit_code(host.session) == ZNET_ADMIT_NOT_RUNNING;
        clock.advance_ms(1);
    }
    EXPECT_TRUE(blocked_while_running);
    ASSERT_GT(guest.ticks.size(), 5u);
    const uint32_t digest = fnv_words({42, 2, 3, 0, 0x10, 0x20, 11, 3, 1, 0x11, 0x21, 7, 4, 1});
    uint32_t chosen = 0, got = 0;
    ASSERT_EQ(znet_session_profiles_status(host.session, &chosen, &got), 1);
    EXPECT_EQ(chosen, 1u);
    EXPECT_EQ(got, digest);
    ASSERT_EQ(znet_session_profiles_status(guest.session, &chosen, &got), 1);
    EXPECT_EQ(chosen, 1u);
    EXPECT_EQ(got, digest);
    uint32_t peer[4];
    ASSERT_EQ(znet_session_profiles_peer(host.session, 1, peer), 1);
    EXPECT_EQ(peer[2], 7u);
}

// A peer announcing a capability mask without bit 0 fails the negotiation for good.
TEST(Profiles, MissingBitZeroFails) {
    ZNetFakeClock clock;
    ZNetTestSeat host;
    ZNetTestUdp guest;
    ASSERT_TRUE(host.create(2, 0, 2));
    const uint32_t ph[4] = {1, 2, 3, 4};
    ASSERT_EQ(znet_session_profiles_begin(host.session, 9, ph), 0);
    ASSERT_EQ(znet_session_start_lan(host.session, "127.0.0.1:0", znet_test_endpoint(guest.port).c_str()), 0);
    const uint16_t port = znet_session_lan_port(host.session);
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];
    guest.send(port, d, znet_proto_encode_ready(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1));
    znet_session_pump(host.session);
    ASSERT_TRUE(znet_session_is_running(host.session));
    int n = znet_proto_encode_rb_sync(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 9, 1, 0, 2, 0, 7, 0);
    n = znet_proto_tag_rb_epoch(d, n, sizeof d, 0);
    guest.send(port, d, n);
    znet_session_pump(host.session);
    EXPECT_EQ(znet_session_profiles_status(host.session, nullptr, nullptr), -1);
    EXPECT_EQ(znet_session_try_admit(host.session, 0), 0);
    EXPECT_EQ(znet_session_last_admit_code(host.session), ZNET_ADMIT_NOT_RUNNING);
    // What follows cannot mend it.
    n = znet_proto_encode_rb_sync(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1, 9, 1, 0, 3, 0, 7, 0);
    n = znet_proto_tag_rb_epoch(d, n, sizeof d, 0);
    guest.send(port, d, n);
    znet_session_pump(host.session);
    EXPECT_EQ(znet_session_profiles_status(host.session, nullptr, nullptr), -1);
}

TEST(Stats, LanSessionInFieldOrder) {
    ZNetFakeClock clock;
    ZNetTestSeat host, guest;
    ASSERT_TRUE(host.create(2, 0, 3));
    ASSERT_TRUE(guest.create(2, 1, 3));
    ASSERT_EQ(znet_session_start_lan(guest.session, "127.0.0.1:0", ""), 0);
    ASSERT_EQ(znet_session_start_lan(host.session, "127.0.0.1:0",
                                     znet_test_endpoint(znet_session_lan_port(guest.session)).c_str()),
              0);
    ASSERT_TRUE(znet_test_lockstep({&host, &guest}, 20, [&](int ms) { clock.advance_ms(ms); }));
    clock.advance_ms(7);
    ZNetSessionStats st;
    memset(&st, 0xAB, sizeof st);
    znet_session_get_stats(host.session, &st);
    EXPECT_STREQ(st.path, "lan");
    EXPECT_EQ(st.local_address[0], 0);
    EXPECT_EQ(st.running, 1u);
    EXPECT_EQ(st.seats, 2);
    EXPECT_EQ(st.local_slot, 0);
    EXPECT_EQ(st.committed_delay, 3);
    EXPECT_EQ(st.sim_tick, znet_session_sim_tick(host.session));
    EXPECT_GE(st.ms_since_rx, 7u);
    EXPECT_EQ(st.remote_lead, (int32_t)(st.highest_remote_tick - st.sim_tick));
    EXPECT_GT(st.highest_remote_tick, 0u);
    EXPECT_GT(st.datagrams_received, 0u);
    EXPECT_GT(st.input_bundles_sent, 0u);
    EXPECT_EQ(st.seat_rx_age_ms[0], -1);
    EXPECT_GE(st.seat_rx_age_ms[1], 7);
    for (int seat = 2; seat < 8; seat++) EXPECT_EQ(st.seat_rx_age_ms[seat], -1);
    EXPECT_EQ(st.transfer_busy, 0u);
    const uint8_t blob[3000] = {1, 2, 3};
    ASSERT_EQ(znet_session_state_begin(host.session, 4, 0, blob, sizeof blob), 0);
    znet_session_get_stats(host.session, &st);
    EXPECT_EQ(st.transfer_busy, 1u);
    EXPECT_EQ(st.transfer_kind, 4);
    EXPECT_EQ(st.transfer_outbound, 1u);
    EXPECT_EQ(st.transfer_size, 3000u);
    EXPECT_EQ(st.outbound_receiver_mask, 2u);
    znet_session_pump(guest.session);
    znet_session_get_stats(guest.session, &st);
    EXPECT_EQ(st.inbound_transfer_mask, 1u);
    EXPECT_EQ(st.transfer_outbound, 0u);
    EXPECT_EQ(st.transfer_size, 3000u);
    ZNetSessionStats none;
    memset(&none, 0xAB, sizeof none);
    znet_session_get_stats(nullptr, &none);
    EXPECT_EQ(none.seats, 0);
}

}  // namespace
