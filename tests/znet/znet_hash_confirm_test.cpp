// Hash confirmation and the seat quorum: the frontier over agreeing ticks, cells overwritten 128
// ticks on, per-seat collection with a disagreement, healing, and a seeded run of random notes,
// resets and primes against a model of the same rules kept in maps by tick.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "znet_hash_confirm.h"
#include "znet_rb_quorum.h"

namespace {

// Tests the hash confirmation window and the seat quorum through their C-style functions. The
// window holds local and peer digests by tick, and its frontier advances over consecutive ticks on
// which both sides agree; most cases prime it at a tick, note digests beyond that and read back
// where it stands. Fixed cases pin single rules, then a seeded run applies the same random steps
// to the window and to Model and compares their answers after each step. Priming discards earlier
// notes, so it has to come before them. The quorum cases reset to a mask and an epoch, note
// reports and read the merged view.
struct Window {
    ZNetHashConfirm w{};
    Window(uint32_t mask = 0) {
        znet_hc_set_peer_mask(&w, mask);
        znet_hc_reset(&w);
    }
};

TEST(HashConfirm, ResolvesAgreeingTicksAfterPrimeAndStopsAtAMismatch) {
    Window a;
    znet_hc_note_local(&a.w, 0, 7);
    // The answer 0 means either that nothing is resolved or that tick 0 is, so confirm_through is
    // needed to tell the two apart.
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 0u);
    EXPECT_FALSE(znet_hc_confirm_through(&a.w, 0)) << "nothing resolves before tick 0 is confirmed";
    znet_hc_note_peer(&a.w, 0, 7);
    EXPECT_TRUE(znet_hc_confirm_through(&a.w, 0));

    Window b;
    znet_hc_prime_after(&b.w, 4);
    EXPECT_EQ(znet_hc_resolved_through(&b.w), 4u);
    znet_hc_note_local(&b.w, 5, 0x55);
    znet_hc_note_peer(&b.w, 5, 0x55);
    EXPECT_EQ(znet_hc_resolved_through(&b.w), 5u);
    znet_hc_note_peer(&b.w, 7, 0x77);   // out of order: waits for 6
    znet_hc_note_local(&b.w, 7, 0x77);
    EXPECT_EQ(znet_hc_resolved_through(&b.w), 5u);
    znet_hc_note_local(&b.w, 6, 0x66);
    // This fills the hole at 6, and the single call carries the frontier from 5 over both 6 and
    // the waiting 7.
    znet_hc_note_peer(&b.w, 6, 0x66);
    EXPECT_EQ(znet_hc_resolved_through(&b.w), 7u);

    Window c;
    znet_hc_prime_after(&c.w, 4);
    znet_hc_note_local(&c.w, 5, 0x55);
    znet_hc_note_peer(&c.w, 5, 0x56);
    EXPECT_EQ(znet_hc_resolved_through(&c.w), 4u);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_TRUE(znet_hc_peek_mismatch(&c.w, &tick, &local, &peer));
    EXPECT_EQ(tick, 5u);
    EXPECT_EQ(local, 0x55u);
    EXPECT_EQ(peer, 0x56u);
    // Peeking does not consume the mismatch, so a second call still finds it, and each output
    // pointer may be null.
    EXPECT_TRUE(znet_hc_peek_mismatch(&c.w, nullptr, nullptr, nullptr));
}

TEST(HashConfirm, ATickOneWindowOnOverwritesTheCellAndResetKeepsTheMask) {
    Window a(0b10);
    znet_hc_prime_after(&a.w, 0);
    znet_hc_note_local(&a.w, 3, 1);
    uint32_t d = 0;
    ASSERT_TRUE(znet_hc_local_digest(&a.w, 3, &d));
    EXPECT_EQ(d, 1u);
    // 131 % 128 is 3, so this tick lands in the cell of tick 3. The lookup of tick 3 must then
    // fail rather than return the digest of tick 131.
    znet_hc_note_local(&a.w, 3 + 128, 2);
    EXPECT_FALSE(znet_hc_local_digest(&a.w, 3, &d));
    ASSERT_TRUE(znet_hc_local_digest(&a.w, 131, &d));
    EXPECT_EQ(d, 2u);
    znet_hc_reset(&a.w);
    EXPECT_EQ(znet_hc_peer_mask(&a.w), 0b10u);
    EXPECT_FALSE(znet_hc_local_digest(&a.w, 131, &d));
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 0u);
    // 0x1FF has nine bits set and only the low eight are kept, one for each seat from 0 to 7.
    znet_hc_set_peer_mask(&a.w, 0x1FF);
    EXPECT_EQ(znet_hc_peer_mask(&a.w), 0xFFu);
}

TEST(HashConfirm, PerSeatCollectionWaitsForEverySeatAndIgnoresOthers) {
    Window a(0b110);
    znet_hc_prime_after(&a.w, 9);
    znet_hc_note_local(&a.w, 10, 0xA);
    znet_hc_note_peer_from(&a.w, 1, 10, 0xA);
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 9u);
    // A partial collection is not published: with seat 1 in and seat 2 outstanding, the peer side
    // still has no digest for tick 10.
    EXPECT_FALSE(znet_hc_peer_digest(&a.w, 10, nullptr));
    znet_hc_note_peer_from(&a.w, 3, 10, 0xA);   // outside the mask
    znet_hc_note_peer_from(&a.w, 9, 10, 0xA);
    znet_hc_note_peer_from(&a.w, -1, 10, 0xA);
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 9u);
    znet_hc_note_peer_from(&a.w, 2, 10, 0xA);
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 10u);

    // Seats 1 and 2 disagree: seat 1 matches the local digest, so seat 2 is named.
    znet_hc_note_local(&a.w, 11, 0xB);
    znet_hc_note_peer_from(&a.w, 2, 11, 0xBAD);
    // The collection completes here. Seat 1's digest equals the local 0xB, so what blocks tick 11
    // is the disagreement between the seats, and the peek names the digest that differs from the
    // local one.
    znet_hc_note_peer_from(&a.w, 1, 11, 0xB);
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 10u);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_TRUE(znet_hc_peek_mismatch(&a.w, &tick, &local, &peer));
    EXPECT_EQ(tick, 11u);
    EXPECT_EQ(peer, 0xBADu);
    // Seat 2 reports again with the right digest: the tick resolves.
    znet_hc_note_peer_from(&a.w, 2, 11, 0xB);
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 11u);
}

TEST(HashConfirm, HealingSkipsMissingTicksOnlyWhenNothingDisagrees) {
    Window a;
    znet_hc_prime_after(&a.w, 20);
    for (uint32_t t : {23u, 25u}) {
        znet_hc_note_local(&a.w, t, t);
        znet_hc_note_peer(&a.w, t, t);
    }
    znet_hc_note_local(&a.w, 21, 21);   // the tick after the frontier is held on one side only
    // Both sides hold 23 and 25 with equal digests, so the frontier jumps from 20 to 25 although
    // 22 and 24 were noted by neither side.
    EXPECT_TRUE(znet_hc_heal_stale_gap(&a.w));
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 25u);

    Window p;   // this side made no commit of the tick after the frontier (a tip hold's)
    znet_hc_prime_after(&p.w, 20);
    znet_hc_note_peer(&p.w, 21, 9);
    znet_hc_note_local(&p.w, 22, 3);
    znet_hc_note_peer(&p.w, 22, 3);
    EXPECT_TRUE(znet_hc_heal_stale_gap(&p.w));
    EXPECT_EQ(znet_hc_resolved_through(&p.w), 22u);

    Window h;   // the tick after the frontier held on both sides, differing: a fork, never healed
    znet_hc_prime_after(&h.w, 20);
    znet_hc_note_local(&h.w, 21, 1);
    znet_hc_note_peer(&h.w, 21, 2);
    znet_hc_note_local(&h.w, 22, 3);
    znet_hc_note_peer(&h.w, 22, 3);
    EXPECT_FALSE(znet_hc_heal_stale_gap(&h.w));
    EXPECT_EQ(znet_hc_resolved_through(&h.w), 20u);

    // Tick 23 agrees but 24 does not. One disagreement past the frontier refuses the whole heal,
    // so the frontier stays at 20 and does not move to 23.
    Window b;
    znet_hc_prime_after(&b.w, 20);
    znet_hc_note_local(&b.w, 23, 1);
    znet_hc_note_peer(&b.w, 23, 1);
    znet_hc_note_local(&b.w, 24, 1);
    znet_hc_note_peer(&b.w, 24, 2);
    EXPECT_FALSE(znet_hc_heal_stale_gap(&b.w));
    EXPECT_EQ(znet_hc_resolved_through(&b.w), 20u);

    Window c;   // never primed
    znet_hc_note_local(&c.w, 5, 1);
    znet_hc_note_peer(&c.w, 5, 1);
    EXPECT_FALSE(znet_hc_heal_stale_gap(&c.w));
    // No tick follows UINT32_MAX; frontier + 1 would wrap to 0, so both heal and peek must answer
    // no.
    znet_hc_prime_after(&c.w, UINT32_MAX);
    EXPECT_FALSE(znet_hc_heal_stale_gap(&c.w));
    EXPECT_FALSE(znet_hc_peek_mismatch(&c.w, nullptr, nullptr, nullptr));
}

struct GapNote {
    char side;   // 'L' local, 'P' peer
    uint32_t tick, digest;
};
struct GapForkCase {
    const char *name;
    std::vector<GapNote> notes;   // after a prime at 20
    bool found;                   // a fork from tick 21 on, with the digests 5 and 6 of tick 22
};

class HashConfirmGapFork : public ::testing::TestWithParam<GapForkCase> {};

// The reported tick and digests come from different places: the tick is the one after the
// frontier, 21, while the digests are those of the first later tick held by both sides, 22.
TEST_P(HashConfirmGapFork, ReportsTheFirstUnconfirmedTickWhenTheNextHeldTickDisagrees) {
    Window a;
    znet_hc_prime_after(&a.w, 20);
    for (const GapNote &n : GetParam().notes)
        n.side == 'L' ? znet_hc_note_local(&a.w, n.tick, n.digest) : znet_hc_note_peer(&a.w, n.tick, n.digest);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(znet_hc_peek_fork_past_gap(&a.w, &tick, &local, &peer) != 0, GetParam().found);
    EXPECT_EQ(znet_hc_resolved_through(&a.w), 20u);
    // The heal runs for every case because it is the left operand. It comes after the frontier
    // check since a successful heal would move the frontier.
    EXPECT_FALSE(znet_hc_heal_stale_gap(&a.w) && GetParam().found) << "a fork is never healed over";
    if (!GetParam().found) return;
    EXPECT_EQ(tick, 21u);
    EXPECT_EQ(local, 5u);
    EXPECT_EQ(peer, 6u);
}

// In PeerCommitLost the agreement at 23 does not hide the fork at 22. In AgreementFirst the first
// tick held by both, 22, agrees, so the difference at 23 is not reported. In NextHeldByBoth there
// is no gap, because 21 itself is held by both; that is an ordinary mismatch for the other peek.
INSTANTIATE_TEST_SUITE_P(Cases, HashConfirmGapFork, ::testing::Values(
    GapForkCase{"PeerCommitLost", {{'L', 21, 1}, {'L', 22, 5}, {'P', 22, 6}, {'L', 23, 7}, {'P', 23, 7}}, true},
    GapForkCase{"LocalCommitMissing", {{'P', 21, 1}, {'L', 22, 5}, {'P', 22, 6}}, true},
    GapForkCase{"BothDroppedByAPrime", {{'L', 22, 5}, {'P', 22, 6}}, true},
    GapForkCase{"AgreementFirst", {{'L', 21, 1}, {'L', 22, 5}, {'P', 22, 5}, {'L', 23, 5}, {'P', 23, 6}}, false},
    GapForkCase{"NothingHeldByBoth", {{'L', 21, 1}, {'L', 22, 5}, {'P', 23, 6}}, false},
    GapForkCase{"NextHeldByBoth", {{'L', 21, 1}, {'P', 21, 2}, {'L', 22, 5}, {'P', 22, 6}}, false}),
    [](const testing::TestParamInfo<GapForkCase> &i) { return std::string(i.param.name); });

TEST(HashConfirm, ForkPastAGapFromTickZeroAndNoneAfterTheLastTick) {
    Window a;
    znet_hc_note_local(&a.w, 1, 5);
    znet_hc_note_peer(&a.w, 1, 6);
    // The 9 makes a written 0 visible. Without a prime the first unconfirmed tick is 0, so that is
    // where the fork is dated.
    uint32_t tick = 9;
    EXPECT_TRUE(znet_hc_peek_fork_past_gap(&a.w, &tick, nullptr, nullptr));
    EXPECT_EQ(tick, 0u);
    znet_hc_prime_after(&a.w, UINT32_MAX);
    EXPECT_FALSE(znet_hc_peek_fork_past_gap(&a.w, nullptr, nullptr, nullptr));
    EXPECT_FALSE(znet_hc_peek_fork_past_gap(nullptr, nullptr, nullptr, nullptr));
}

TEST(HashConfirm, NullWindowIsIgnored) {
    znet_hc_reset(nullptr);
    znet_hc_note_local(nullptr, 1, 1);
    znet_hc_note_peer_from(nullptr, 1, 1, 1);
    EXPECT_EQ(znet_hc_resolved_through(nullptr), 0u);
    EXPECT_FALSE(znet_hc_confirm_through(nullptr, 0));
    EXPECT_FALSE(znet_hc_heal_stale_gap(nullptr));
}

// The same rules kept by tick in maps; a note evicts whatever other tick shared its cell.
class Model {
public:
    void set_mask(uint32_t mask) { mask_ = mask & 0xFF; }
    // The mask survives a reset, as it does in the window under test.
    void reset() {
        local_.clear();
        peer_.clear();
        collect_.clear();
        resolved_ = false;
        rt_ = 0;
    }
    // Priming also drops digests already noted for ticks after t, so both sides have to note them
    // again.
    void prime(uint32_t t) {
        reset();
        resolved_ = true;
        rt_ = t;
    }
    void note_local(uint32_t t, uint32_t d) {
        evict(local_, t);
        local_[t] = d;
        advance();
    }
    void note_peer(uint32_t t, uint32_t d) {
        evict(peer_, t);
        peer_[t] = Peer{d, false};
        advance();
    }
    // A zero mask makes this a plain peer note. Otherwise a tick is published once each masked
    // seat has reported: with mask 0b110, seat 1 alone gives reported 0b010 and returns, and seat
    // 2 brings it to 0b110.
    void note_peer_from(int seat, uint32_t t, uint32_t d) {
        if (!mask_) return note_peer(t, d);
        if (seat < 0 || seat > 7 || !(mask_ >> seat & 1)) return;
        // The first report of a tick claims the cell at once. A report for tick 138 drops both the
        // collection and the published digest of tick 10, even while 138 is still incomplete.
        if (!collect_.count(t)) {
            evict(collect_, t);
            evict(peer_, t);
            collect_[t] = Collect{};
        }
        Collect &c = collect_[t];
        c.digest[seat] = d;
        c.reported |= 1u << seat;
        // Once complete, a tick stays complete, so a repeated report from a seat recomputes the
        // result and can clear an earlier disagreement.
        if ((c.reported & mask_) != mask_) return;
        // The mask cannot be zero here, which matters because __builtin_ctz is undefined for 0.
        int lowest = __builtin_ctz(mask_);
        bool differ = false;
        for (int s = 0; s < 8; s++)
            if ((mask_ >> s & 1) && c.digest[s] != c.digest[lowest]) differ = true;
        evict(peer_, t);
        peer_[t] = Peer{c.digest[lowest], differ};
        advance();
    }
    uint32_t resolved_through() const { return resolved_ ? rt_ : 0; }
    bool confirm(uint32_t t) const { return resolved_ && rt_ >= t; }
    bool local_digest(uint32_t t, uint32_t *d) const { return find(local_, t, d); }
    bool peer_digest(uint32_t t, uint32_t *d) const {
        auto it = peer_.find(t);
        if (it == peer_.end()) return false;
        *d = it->second.digest;
        return true;
    }
    // Looks at the tick after the frontier and nowhere else. A disagreement further on stays
    // unreported until the frontier reaches it.
    bool peek(uint32_t *tick, uint32_t *l, uint32_t *p) const {
        uint32_t t;
        if (!next(&t) || !local_.count(t) || !peer_.count(t)) return false;
        uint32_t mine = local_.at(t);
        const Peer &pe = peer_.at(t);
        if (mine == pe.digest && !pe.mismatch) return false;
        *p = pe.digest;
        if (pe.mismatch) {
            // The mismatch flag is set only from a complete collection, and evicting a collection
            // evicts its peer entry too, so at() finds the tick. With local 0xB, seat 1 at 0xB and
            // seat 2 at 0xBAD, the loop picks 0xBAD.
            const Collect &c = collect_.at(t);
            for (int s = 0; s < 8; s++)
                if ((mask_ >> s & 1) && c.digest[s] != mine) {
                    *p = c.digest[s];
                    break;
                }
        }
        *tick = t;
        *l = mine;
        return true;
    }
    bool heal() {
        if (!resolved_ || rt_ == UINT32_MAX) return false;
        // If both sides hold the next tick and the frontier still did not pass it, they disagree
        // on it, and healing would skip a real fork.
        if (local_.count(rt_ + 1) && peer_.count(rt_ + 1)) return false;
        bool found = false;
        uint32_t latest = 0;
        for (auto &[t, d] : local_) {
            auto p = peer_.find(t);
            if (t <= rt_ || p == peer_.end()) continue;
            // Returning here leaves rt_ untouched, since it is assigned only after the whole map
            // has been checked.
            if (p->second.digest != d || p->second.mismatch) return false;
            found = true;
            latest = std::max(latest, t);
        }
        if (found) rt_ = latest;
        return found;
    }

private:
    struct Peer {
        uint32_t digest;
        bool mismatch;
    };
    // A digest entry has meaning only where the seat's bit is set in reported; the others are
    // still zero.
    struct Collect {
        uint32_t reported = 0;
        uint32_t digest[8] = {};
    };
    // Drops entries whose tick shares the cell but is a different tick: t = 131 removes 3 and
    // keeps 131. erase returns the following iterator, so the loop can go on after a removal.
    template <class M> static void evict(M &m, uint32_t t) {
        for (auto it = m.begin(); it != m.end();) it = (it->first % 128 == t % 128 && it->first != t) ? m.erase(it) : ++it;
    }
    static bool find(const std::map<uint32_t, uint32_t> &m, uint32_t t, uint32_t *d) {
        auto it = m.find(t);
        if (it == m.end()) return false;
        *d = it->second;
        return true;
    }
    // Gives the tick the frontier needs next: 0 while nothing is resolved, otherwise rt_ + 1. It
    // fails at UINT32_MAX, where the sum would wrap.
    bool next(uint32_t *t) const {
        if (!resolved_) return *t = 0, true;
        if (rt_ == UINT32_MAX) return false;
        return *t = rt_ + 1, true;
    }
    // Runs after every note because either side may bring the missing digest. It loops since one
    // note can release several ticks that were already waiting.
    void advance() {
        uint32_t t;
        if (!next(&t)) return;
        // Both count checks come before the subscripts, which would otherwise insert empty entries
        // into the maps.
        while (local_.count(t) && peer_.count(t) && local_[t] == peer_[t].digest && !peer_[t].mismatch) {
            resolved_ = true;
            rt_ = t;
            if (t == UINT32_MAX) return;
            t++;
        }
    }
    uint32_t mask_ = 0;
    bool resolved_ = false;
    uint32_t rt_ = 0;
    std::map<uint32_t, uint32_t> local_;
    std::map<uint32_t, Peer> peer_;
    std::map<uint32_t, Collect> collect_;
};

TEST(HashConfirm, AgreesWithTheMapModelOverSeededSteps) {
    const uint32_t masks[] = {0, 0b10, 0b110, 0b1011, 0xFE};
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        ZNetHashConfirm w{};
        Model m;
        uint32_t base = seed == 1 ? 0 : 1000 * seed;
        int advances = 0;
        // The usual digest depends on the tick alone, so both sides normally agree. About one in
        // 25 is 0xBAD0 or 0xBAD1 instead, which produces mismatches.
        auto digest = [&](uint32_t t) { return (rng() % 25 == 0) ? 0xBAD0u + rng() % 2 : t * 2654435761u; };
        for (int step = 0; step < 25000; step++) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
            uint32_t frontier = m.resolved_through();
            // Most ticks start at the frontier and lie less than 12 ahead, so that it keeps
            // moving. Offsets up to 149 exceed the 128 cells and force overwrites.
            uint32_t t = (rng() % 8 ? frontier : base) + rng() % (rng() % 4 ? 12 : 150);
            int op = rng() % 100;
            if (op < 35) {
                uint32_t d = digest(t);
                znet_hc_note_local(&w, t, d);
                m.note_local(t, d);
            } else if (op < 50) {
                uint32_t d = digest(t);
                znet_hc_note_peer(&w, t, d);
                m.note_peer(t, d);
            } else if (op < 92) {
                // The range is -1 to 8, one past the valid seats at either end.
                int seat = (int)(rng() % 10) - 1;
                uint32_t d = digest(t);
                znet_hc_note_peer_from(&w, seat, t, d);
                m.note_peer_from(seat, t, d);
            } else if (op < 96) {
                ASSERT_EQ(znet_hc_heal_stale_gap(&w), (int)m.heal());
            } else if (op < 98) {
                // One prime in four lands on one of the last three tick values, where the frontier
                // runs into the end of the range.
                uint32_t p = rng() % 4 ? t : UINT32_MAX - rng() % 3;
                znet_hc_prime_after(&w, p);
                m.prime(p);
            } else {
                uint32_t mask = masks[rng() % 5];
                znet_hc_set_peer_mask(&w, mask);
                m.set_mask(mask);
                // The reset follows the mask change on both sides, so no collection begun under
                // the old mask is judged by the new one.
                znet_hc_reset(&w);
                m.reset();
                if (rng() % 2) {
                    znet_hc_prime_after(&w, base);
                    m.prime(base);
                }
            }
            ASSERT_EQ(znet_hc_resolved_through(&w), m.resolved_through());
            if (m.resolved_through() > frontier) advances++;
            // Probes one below, at and one above the frontier. At frontier 0 the lowest probe
            // wraps to UINT32_MAX.
            uint32_t probe = m.resolved_through() + rng() % 3 - 1;
            ASSERT_EQ(znet_hc_confirm_through(&w, probe), (int)m.confirm(probe));
            // The outputs start equal, so a query that fails but still writes a different value
            // shows up in the comparison.
            uint32_t d1 = 0, d2 = 0;
            ASSERT_EQ(znet_hc_local_digest(&w, t, &d1), (int)m.local_digest(t, &d2));
            ASSERT_EQ(d1, d2);
            ASSERT_EQ(znet_hc_peer_digest(&w, t, &d1), (int)m.peer_digest(t, &d2));
            ASSERT_EQ(d1, d2);
            uint32_t a[3] = {}, b[3] = {};
            ASSERT_EQ(znet_hc_peek_mismatch(&w, &a[0], &a[1], &a[2]), (int)m.peek(&b[0], &b[1], &b[2]));
            ASSERT_EQ(a[0], b[0]);
            ASSERT_EQ(a[1], b[1]);
            ASSERT_EQ(a[2], b[2]);
        }
        // Without this a run in which both sides stood still would agree at each step and prove
        // little.
        EXPECT_GT(advances, 300) << "the run must move the frontier";
    }
}

TEST(RbQuorum, CollectsReportsOfOneEpochFromExpectedSeats) {
    ZNetRbQuorum q;
    znet_rb_quorum_reset(&q, 0x1F06, 5);   // seats 1 and 2
    const uint32_t r[4] = {1, 2, 3, 4};
    EXPECT_FALSE(znet_rb_quorum_note(&q, 1, 6, r, 1)) << "another epoch";
    EXPECT_FALSE(znet_rb_quorum_note(&q, 3, 5, r, 1)) << "not expected";
    EXPECT_FALSE(znet_rb_quorum_note(&q, 8, 5, r, 1));
    EXPECT_FALSE(znet_rb_quorum_note(&q, -1, 5, r, 1));
    // The bits above seat 7 in 0x1F06 are gone, and the refused notes have not cleared anything.
    EXPECT_EQ(znet_rb_quorum_missing(&q), 0b110u);
    // The last argument is the ready flag. A report with 0 counts towards completeness but keeps
    // the quorum from being all ready.
    EXPECT_TRUE(znet_rb_quorum_note(&q, 1, 5, r, 0));
    EXPECT_FALSE(znet_rb_quorum_complete(&q));
    // A null report is accepted as well; the view below treats it as four zero words.
    EXPECT_TRUE(znet_rb_quorum_note(&q, 2, 5, nullptr, 1));
    EXPECT_TRUE(znet_rb_quorum_complete(&q));
    EXPECT_FALSE(znet_rb_quorum_all_ready(&q));
    EXPECT_EQ(znet_rb_quorum_not_ready(&q), 0b10u);
    // A later report from the same seat replaces its ready flag, so seat 1 no longer holds the
    // quorum back.
    EXPECT_TRUE(znet_rb_quorum_note(&q, 1, 5, r, 1));
    EXPECT_TRUE(znet_rb_quorum_all_ready(&q));

    uint32_t out[4];
    int seat = 7;
    EXPECT_FALSE(znet_rb_quorum_view(&q, nullptr, out, &seat)) << "seat 2 reported zeros";
    EXPECT_EQ(seat, 2);
    EXPECT_EQ(out[0], 1u);
    EXPECT_TRUE(znet_rb_quorum_note(&q, 2, 5, r, 1));
    EXPECT_TRUE(znet_rb_quorum_view(&q, nullptr, out, &seat));
    EXPECT_EQ(seat, -1);
    EXPECT_EQ(out[3], 4u);

    EXPECT_FALSE(znet_rb_quorum_note(nullptr, 1, 5, r, 1));
    EXPECT_FALSE(znet_rb_quorum_complete(nullptr));
    EXPECT_FALSE(znet_rb_quorum_view(nullptr, nullptr, out, &seat));
}

TEST(RbQuorum, ViewMergesAgainstTheLocalReference) {
    ZNetRbQuorum q;
    znet_rb_quorum_reset(&q, 0b1110, 1);
    const uint32_t s1[4] = {10, 20, 30, 40}, s2[4] = {10, 21, 30, 40}, s3[4] = {10, 22, 31, 40};
    const uint32_t local[4] = {10, 20, 30, 40};
    uint32_t out[4];
    int seat = 0;
    EXPECT_FALSE(znet_rb_quorum_view(&q, local, out, &seat)) << "nobody noted";
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(seat, -1);
    znet_rb_quorum_note(&q, 1, 1, s1, 1);
    znet_rb_quorum_note(&q, 2, 1, s2, 1);
    znet_rb_quorum_note(&q, 3, 1, s3, 1);
    // The seat and the words follow different rules. Seat 2 is named as the lowest one that
    // differs, while word 1 takes 22 from seat 3, the last one that differs.
    EXPECT_FALSE(znet_rb_quorum_view(&q, local, out, &seat));
    EXPECT_EQ(seat, 2);
    EXPECT_EQ(out[0], 10u);   // all agree
    EXPECT_EQ(out[1], 22u);   // the last seat differing from the local word wins
    EXPECT_EQ(out[2], 31u);
    EXPECT_EQ(out[3], 40u);
    EXPECT_FALSE(znet_rb_quorum_view(&q, nullptr, out, nullptr));
    EXPECT_EQ(out[1], 20u) << "without a local reference: the lowest seat's word";
}

TEST(RbQuorum, SoleSeat) {
    const struct {
        // Bits above seat 7 are ignored: 0x100 leaves no seat and gives -1, while 0x104 leaves
        // only bit 2 and gives 2.
        uint32_t mask;
        int want;
    } cases[] = {{0, -1}, {0b101, -1}, {1, 0}, {0x80, 7}, {0x100, -1}, {0x104, 2}};
    for (const auto &c : cases) EXPECT_EQ(znet_rb_quorum_sole_seat(c.mask), c.want) << c.mask;
}

}  // namespace
