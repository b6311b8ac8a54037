// The library's rollback pieces together, on the toy game and without a network: two peers in
// one process, each with its snapshot ring, input history, rollback core and hash-confirmation
// window, receive each other's inputs a few ticks late. A missing input is invented by holding
// the last one; when the real one arrives the contract decides, and a misprediction runs an
// episode: begin, seal, the peer's sealed rows applied, the ring's snapshot loaded, the span
// replayed from the sealed rows, verified and ended. Digests of final ticks travel to the other
// peer; every confirmed tick must carry the digest of a run straight through the scripts.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "rbe_snap_ring.h"
#include "znet_hash_confirm.h"
#include "znet_input_hist.h"
#include "znet_rollback.h"
#include "znet_toy_game.h"

namespace {

constexpr uint32_t kTicks = 3000;
constexpr uint32_t kSeed = 11;

struct Delivery {
    uint32_t at;   // the receiving peer's tick
    ZNetInputRow row;
};

struct Commit {
    uint32_t at, tick, digest;
};

struct Peer {
    int seat;
    ZNetToyGame game;
    RbeSnapRing *ring = rbe_snap_ring_create(40);
    ZNetInputHistory hist;
    ZNetRollback *rb = nullptr;
    ZNetHashConfirm hc{};
    std::vector<uint32_t> digest_of = std::vector<uint32_t>(kTicks, 0);
    std::deque<Delivery> inbox;
    std::deque<Commit> commits;
    uint32_t sim = 0, committed = 0, epoch = 0, episodes = 0, accepted = 0, confirmed_checked = 0;

    static int get_row(void *user, int seat, uint32_t tick, ZNetInputRow *out) {
        return znet_ih_get(&((Peer *)user)->hist, seat, tick, out);
    }
    static int load(void *, uint32_t) { return 0; }
    static int advance(void *) { return 0; }

    explicit Peer(int s) : seat(s) {
        znet_toy_reset(&game, kSeed);
        znet_ih_reset(&hist, 2);
        ZNetRollbackConfig c{};
        c.local_seat = (uint32_t)s;
        c.seats = 2;
        c.tip_runway = 24;
        c.light_tip_max_depth = 24;
        ZNetRollbackHost t{};
        t.user = this;
        t.get_input_row = get_row;
        t.load_state = load;
        t.advance_sim = advance;
        rb = znet_rb_create(&c, &t);
        znet_hc_reset(&hc);
    }
    ~Peer() {
        znet_rb_destroy(rb);
        rbe_snap_ring_destroy(ring);
    }
    int other() const { return 1 - seat; }

    void step(uint32_t tick) {
        ZNetInputRow rows[2];
        for (int s = 0; s < 2; s++) znet_ih_get(&hist, s, tick, &rows[s]);
        ASSERT_EQ(rbe_snap_ring_capture(ring, tick, znet_toy_capture, &game), 1);
        znet_toy_step(&game, tick, rows, 2);
        digest_of[tick] = znet_toy_digest(&game);
    }

    // Real rows that arrived; the earliest tick whose invented row the contract rejects.
    uint32_t receive(uint32_t now) {
        uint32_t earliest = UINT32_MAX;
        while (!inbox.empty() && inbox.front().at <= now) {
            ZNetInputRow real = inbox.front().row;
            inbox.pop_front();
            ZNetInputRow stored;
            if (znet_ih_get(&hist, other(), real.tick, &stored) && !stored.invented) continue;   // sealed before
            if (real.tick < sim) {
                ZNetContractFrame a, b;
                znet_ih_frame_to_contract(&stored, &a);
                znet_ih_frame_to_contract(&real, &b);
                if (znet_rb_decide_stick_replace(rb, &a, &b, 1) < ZNET_REPLACE_IDENTICAL) {
                    if (real.tick < earliest) earliest = real.tick;
                } else {
                    accepted++;
                }
            }
            znet_ih_promote(&hist, other(), &real);
        }
        return earliest;
    }

    void episode(uint32_t load, Peer &remote) {
        const uint32_t target = sim - 1;
        ZNetRbEpisode ep{++epoch, load, load, target, other(), 0, 0};
        ASSERT_TRUE(znet_rb_begin_episode(rb, &ep));
        ASSERT_TRUE(znet_rb_seal_inputs(rb, load, target));
        // The peer's sealed rows of its own seat, as RB_SEAL_ROWS would carry them.
        std::vector<ZNetInputRow> rows;
        for (uint32_t t = load; t <= target; t++) {
            ZNetInputRow r;
            ASSERT_TRUE(znet_ih_get(&remote.hist, remote.seat, t, &r));
            rows.push_back(r);
        }
        ASSERT_TRUE(znet_rb_apply_peer_seal_rows(rb, epoch, load, target, other(), 0, rows.data(), (uint32_t)rows.size()));
        ASSERT_TRUE(znet_rb_all_peer_seal_rows_complete(rb));
        znet_rb_set_phase(rb, ZNET_RB_BASELINE);
        RbeSnapHooks hooks{&game, nullptr, znet_toy_load};
        ASSERT_EQ(rbe_snap_ring_load(ring, load, &hooks), 1) << "snapshot of " << load;
        znet_rb_set_phase(rb, ZNET_RB_REPLAY);
        for (uint32_t t = load; t <= target; t++) {
            ZNetInputRow sealed;
            ASSERT_TRUE(znet_rb_get_sealed_frame(rb, other(), t, &sealed));
            znet_ih_promote(&hist, other(), &sealed);
            step(t);
        }
        znet_rb_set_phase(rb, ZNET_RB_VERIFY);
        ASSERT_TRUE(znet_rb_on_post_match(rb));
        znet_rb_session_reset(rb);
        episodes++;
    }

    // Ticks whose rows are all real are final: their digests go to the peer.
    void commit(uint32_t now, uint32_t latency, Peer &remote) {
        while (committed < sim) {
            ZNetInputRow r;
            if (!znet_ih_get(&hist, other(), committed, &r) || r.invented) break;
            znet_hc_note_local(&hc, committed, digest_of[committed]);
            remote.commits.push_back(Commit{now + latency, committed, digest_of[committed]});
            committed++;
        }
        while (!commits.empty() && commits.front().at <= now) {
            znet_hc_note_peer(&hc, commits.front().tick, commits.front().digest);
            commits.pop_front();
        }
    }
};

TEST(ToyRollback, LateInputsReplayToTheReferenceDigest) {
    std::vector<uint32_t> reference(kTicks);
    {
        auto game = std::make_unique<ZNetToyGame>();
        znet_toy_reset(game.get(), kSeed);
        for (uint32_t t = 0; t < kTicks; t++) {
            ZNetInputRow rows[2];
            for (int s = 0; s < 2; s++) znet_toy_script_row(kSeed, s, t, &rows[s]);
            znet_toy_step(game.get(), t, rows, 2);
            reference[t] = znet_toy_digest(game.get());
        }
    }
    // Every newly confirmed tick carries the reference digest.
    auto check = [&](Peer &me) {
        for (; znet_hc_confirm_through(&me.hc, me.confirmed_checked); me.confirmed_checked++) {
            uint32_t d = 0;
            ASSERT_TRUE(znet_hc_local_digest(&me.hc, me.confirmed_checked, &d));
            ASSERT_EQ(d, reference[me.confirmed_checked]) << "seat " << me.seat << " tick " << me.confirmed_checked;
        }
    };
    auto a = std::make_unique<Peer>(0), b = std::make_unique<Peer>(1);
    Peer *peers[2] = {a.get(), b.get()};
    std::mt19937 rng(5);
    for (uint32_t t = 0; t < kTicks; t++) {
        for (int i = 0; i < 2; i++) {
            Peer &me = *peers[i], &them = *peers[1 - i];
            ZNetInputRow mine;
            znet_toy_script_row(kSeed, me.seat, t, &mine);
            znet_ih_put(&me.hist, me.seat, &mine);
            them.inbox.push_back(Delivery{t + 2 + (uint32_t)(rng() % 4), mine});   // 2..5 ticks late
        }
        for (int i = 0; i < 2; i++) {
            Peer &me = *peers[i], &them = *peers[1 - i];
            uint32_t wrong = me.receive(t);
            if (wrong != UINT32_MAX) me.episode(wrong, them);
            if (::testing::Test::HasFatalFailure()) return;
            ZNetInputRow theirs;
            if (!znet_ih_get(&me.hist, me.other(), t, &theirs)) znet_ih_invent_hold_last(&me.hist, me.other(), t, nullptr);
            me.step(t);
            me.sim = t + 1;
            me.commit(t, 3, them);
            check(me);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // The last inputs and digests arrive.
    for (uint32_t t = kTicks; t < kTicks + 8; t++) {
        for (int i = 0; i < 2; i++) {
            Peer &me = *peers[i], &them = *peers[1 - i];
            uint32_t wrong = me.receive(t);
            if (wrong != UINT32_MAX) me.episode(wrong, them);
            if (::testing::Test::HasFatalFailure()) return;
            me.commit(t, 3, them);
            check(me);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    for (Peer *p : peers) {
        SCOPED_TRACE(p->seat);
        EXPECT_EQ(p->digest_of[kTicks - 1], reference[kTicks - 1]);
        EXPECT_EQ(znet_hc_resolved_through(&p->hc), kTicks - 1);
        EXPECT_EQ(p->confirmed_checked, kTicks);
        EXPECT_GT(p->episodes, 0u);
        EXPECT_GT(p->accepted, 0u) << "the contract also let real rows replace invented ones";
    }
}

}  // namespace
