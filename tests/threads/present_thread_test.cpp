// The present thread with fake presents and fences: the slot sequence, waits, fences handed out
// or released exactly once, the stop after queued presents, and a failed start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "present_thread.h"

namespace {

using namespace std::chrono_literals;

// Presents return fence 100 + n for the n-th present; a present blocks while the gate is shut.
struct FakePresenter {
    // Guards the fields below while the present thread runs. The tests read the log and the fences
    // without it once a drain or a stop has left that thread nothing to call.
    std::mutex m;
    std::condition_variable cv;
    bool gate_open = true;
    int init_answer = 1;
    std::vector<std::string> log;
    std::vector<uint64_t> released;
    uint64_t presents = 0;
    // When set, every third present returns 0, meaning no fence. Its number is still used up, so
    // fence 103 never appears.
    bool zero_fences = false;

    void shut() {
        std::lock_guard<std::mutex> g(m);
        gate_open = false;
    }
    void open() {
        std::lock_guard<std::mutex> g(m);
        gate_open = true;
        cv.notify_all();
    }
    static int init(void *u, int start) {
        auto *f = (FakePresenter *)u;
        std::lock_guard<std::mutex> g(f->m);
        f->log.push_back(start ? "init1" : "init0");
        return start ? f->init_answer : 0;
    }
    // Blocks before it logs or counts, so a present held at the shut gate leaves no trace in the
    // log until open(). The first present returns 101.
    static uint64_t present(void *u, int slot, uint64_t payload) {
        auto *f = (FakePresenter *)u;
        std::unique_lock<std::mutex> g(f->m);
        f->cv.wait(g, [f] { return f->gate_open; });
        f->log.push_back("present" + std::to_string(slot) + ":" + std::to_string(payload));
        const uint64_t n = ++f->presents;
        return f->zero_fences && n % 3 == 0 ? 0 : 100 + n;
    }
    static void release(void *u, uint64_t fence) {
        auto *f = (FakePresenter *)u;
        std::lock_guard<std::mutex> g(f->m);   // the present thread's own lock is not this one
        f->log.push_back("release" + std::to_string(fence));
        f->released.push_back(fence);
    }
    // The fake itself is the user pointer of the callbacks, so it must outlive the present thread.
    PtConfig config(int slots, bool with_release = true) {
        return PtConfig{slots, init, present, with_release ? release : nullptr, this};
    }
};

// Polls for at least 30 seconds before giving up. The condition is evaluated once more after it
// has held, so it must still be true when asked again.
template <class F>
bool eventually(F f) {
    for (int i = 0; i < 30000 && !f(); i++) std::this_thread::sleep_for(1ms);
    return f();
}

PtStats stats(void) {
    PtStats s;
    pt_get_stats(&s);
    return s;
}

class PresentThread : public ::testing::Test {
protected:
    FakePresenter fake;
    void TearDown() override {
        // The gate is opened first, because pt_stop() waits for queued presents and would hang on
        // one blocked there. This also cleans up after an assertion that ended a test early.
        fake.open();
        pt_stop();
    }
};

TEST_F(PresentThread, StartsWithTwoToFourSlotsAndSlotZeroCurrent) {
    // One below and one above the accepted range of 2 to 4, and zero.
    for (int slots : {1, 5, 0}) {
        const PtConfig c = fake.config(slots);
        EXPECT_EQ(pt_start(&c), 0) << slots;
    }
    EXPECT_EQ(pt_start(nullptr), 0);
    PtConfig no_present = fake.config(2);
    no_present.present = nullptr;
    EXPECT_EQ(pt_start(&no_present), 0);
    for (int slots : {2, 3, 4}) {
        const PtConfig c = fake.config(slots);
        ASSERT_EQ(pt_start(&c), 1) << slots;
        EXPECT_EQ(pt_running(), 1);
        EXPECT_EQ(pt_current(), 0);
        // The refused second start must leave the running thread as it was, which the slot count
        // below confirms.
        EXPECT_EQ(pt_start(&c), 0) << "already running";
        EXPECT_EQ(stats().slots, slots);
        pt_stop();
        EXPECT_EQ(pt_current(), -1);
    }
}

TEST_F(PresentThread, TwoSlotsWaitOnceThenHandBackSlotZeroWithItsFence) {
    const PtConfig c = fake.config(2);
    ASSERT_EQ(pt_start(&c), 1);
    fake.shut();
    uint64_t fence = 9, waited = 9;
    // Payload 11 goes into slot 0 and slot 1 becomes current. Its present then hangs at the gate,
    // so the next submit fills slot 1 and has to wait for slot 0.
    EXPECT_EQ(pt_submit(11, &fence, &waited), 1) << "slot 1 is free: no wait";
    EXPECT_EQ(fence, 0u);
    EXPECT_EQ(waited, 0u);
    // -2 is no answer of pt_submit, which gives a slot or -1, so it shows that the call has not
    // returned yet.
    std::atomic<int> second{-2};
    std::thread producer([&] { second = pt_submit(22, &fence, &waited); });
    ASSERT_TRUE(eventually([] { return stats().waits == 1; })) << "slot 0 still presenting, slot 1 queued";
    EXPECT_EQ(second.load(), -2);
    fake.open();
    producer.join();
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(fence, 101u) << "slot 0's present fence";
    EXPECT_GT(waited, 0u);
    pt_drain();
    const PtStats s = stats();
    EXPECT_EQ(s.submits, 2u);
    EXPECT_EQ(s.presents, 2u);
    EXPECT_EQ(s.waits, 1u);
    EXPECT_EQ(s.wait_ns, waited);
    EXPECT_GE(s.queued_high, 1);
    // Entry 0 of the log is "init1", so the presents start at index 1.
    EXPECT_EQ(fake.log[1], "present0:11");
    EXPECT_EQ(fake.log[2], "present1:22");
}

TEST_F(PresentThread, ANullOutFenceGoesToReleaseOrIsDropped) {
    for (bool with_release : {true, false}) {
        // The stop at the end of the round before may have released fences after the check, so the
        // list starts empty again.
        fake.released.clear();
        const PtConfig c = fake.config(2, with_release);
        ASSERT_EQ(pt_start(&c), 1);
        const uint64_t presents0 = fake.presents;
        EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
        // With slot 0 presented before the next submit, its fence is already there when the slot
        // is handed back.
        pt_drain();
        EXPECT_EQ(pt_submit(2, nullptr, nullptr), 0) << "slot 0 presented: its fence is released";
        if (with_release) EXPECT_EQ(fake.released, std::vector<uint64_t>{101 + presents0});
        else EXPECT_TRUE(fake.released.empty());
        pt_drain();
        pt_stop();
    }
    uint64_t fence = 5, waited = 5;
    // The outputs are set to 0 even when the submit is refused; the starting value 5 makes that
    // visible.
    EXPECT_EQ(pt_submit(3, &fence, &waited), -1) << "stopped";
    EXPECT_EQ(fence, 0u);
    EXPECT_EQ(waited, 0u);
}

TEST_F(PresentThread, AStopPresentsTheQueuedSlotsAndReleasesTheirFencesBeforeTheEnd) {
    const PtConfig c = fake.config(3);
    ASSERT_EQ(pt_start(&c), 1);
    fake.shut();
    // Two of three slots are filled and slot 2 becomes current, so neither submit has to wait
    // although the gate is shut.
    EXPECT_EQ(pt_submit(7, nullptr, nullptr), 1);
    EXPECT_EQ(pt_submit(8, nullptr, nullptr), 2);
    std::atomic<bool> stopped{false};
    std::thread controller([&] {
        pt_stop();
        stopped = true;
    });
    // The pause gives a stop that returns too early time to show itself. A slow controller thread
    // cannot make the check fail.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(stopped.load()) << "two presents still queued";
    fake.open();
    controller.join();
    EXPECT_EQ(pt_running(), 0);
    // Both presents come before the first release, and init(0) is called last, after the fences
    // are gone.
    const std::vector<std::string> want = {"init1", "present0:7", "present1:8", "release101", "release102", "init0"};
    EXPECT_EQ(fake.log, want);
}

// At exit the queued presents are made and the thread joined; a present that never returns has
// the thread let go after the bound, and no start is possible until it has ended.
TEST_F(PresentThread, AStopAtExitPresentsTheQueueOrLetsAStuckThreadGo) {
    const PtConfig c = fake.config(3);
    ASSERT_EQ(pt_start(&c), 1);
    pt_submit(7, nullptr, nullptr);
    pt_stop_at_exit();
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(fake.log.back(), "init0");
    EXPECT_EQ(fake.presents, 1u);
    ASSERT_EQ(pt_start(&c), 1);
    fake.shut();
    // This present stays blocked at the gate, so the stop below can return only by letting the
    // thread go.
    pt_submit(8, nullptr, nullptr);
    pt_stop_at_exit();
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(pt_start(&c), 0) << "the thread let go still runs";
    fake.open();
    bool started = false;
    // started remembers the success: eventually() asks once more after it, and a second pt_start
    // would answer 0 because the thread is already running.
    EXPECT_TRUE(eventually([&] { return started || (started = pt_start(&c) == 1); })) << "it ended after its present";
    pt_stop();
}

TEST_F(PresentThread, AFailedInitReturnsZeroWithZeroedStatistics) {
    // A good run first leaves submits at 1, so that the zeroes after the failed start prove a
    // reset.
    const PtConfig ok = fake.config(3);
    ASSERT_EQ(pt_start(&ok), 1);
    pt_submit(1, nullptr, nullptr);
    pt_stop();
    EXPECT_EQ(stats().submits, 1u);
    fake.init_answer = 0;
    fake.log.clear();
    const PtConfig c = fake.config(4);
    EXPECT_EQ(pt_start(&c), 0);
    EXPECT_EQ(pt_running(), 0);
    const PtStats s = stats();
    EXPECT_EQ(s.submits + s.presents + s.waits + s.wait_ns + s.present_ns_total + s.present_ns_max, 0u);
    // The slot count is the exception: it comes from the configuration whose start failed.
    EXPECT_EQ(s.slots, 4);
    EXPECT_EQ(fake.log, std::vector<std::string>{"init1"}) << "init(0) is not called after a failed init";
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), -1);
}

std::atomic<int> s_marks[4];
// The callback gets no user pointer, hence the global counters; the mask keeps the index within
// the four entries.
void count_mark(int stage) { s_marks[stage & 3]++; }

// Every fence a present returns is handed to the producer or released, exactly once.
TEST_F(PresentThread, EachFenceIsHandedOutOrReleasedExactlyOnce) {
    pt_set_swap_mark(count_mark);
    for (int slots : {2, 3, 4}) {
        // A new fake for each slot count restarts the fence numbers at 101 and empties the
        // released list.
        FakePresenter f;
        f.zero_fences = true;
        for (auto &m : s_marks) m = 0;
        const PtConfig c = f.config(slots);
        ASSERT_EQ(pt_start(&c), 1);
        // Seeded with the slot count, so each run makes the same choices, though thread timing
        // still varies.
        std::mt19937 rng(slots);
        std::vector<uint64_t> handed;
        constexpr int kSubmits = 20000;
        for (int i = 0; i < kSubmits; i++) {
            uint64_t fence = 0;
            const bool take = rng() & 1;
            const int slot = pt_submit((uint64_t)i + 1, take ? &fence : nullptr, nullptr);
            ASSERT_GE(slot, 0);
            ASSERT_LT(slot, slots);
            if (fence) handed.push_back(fence);
            // About one submit in 64 is followed by a pause of up to 199 microseconds, so that the
            // present thread sometimes catches up with the producer.
            if ((rng() & 63) == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
        }
        // The stop releases the fences still held by slots, so the count below must come after it.
        pt_stop();
        // Fence 100 + n is counted at index n: 101 at 1, and the last possible one, 20100, at
        // 20000.
        std::vector<int> seen(kSubmits + 101, 0);
        for (uint64_t h : handed) seen[h - 100]++;
        for (uint64_t r : f.released) seen[r - 100]++;
        int returned = 0;
        for (uint64_t n = 1; n <= f.presents; n++) {
            const int want = n % 3 == 0 ? 0 : 1;   // every third present returns no fence
            EXPECT_EQ(seen[n], want) << "fence " << 100 + n << " with " << slots << " slots";
            returned += want;
        }
        EXPECT_EQ(f.presents, (uint64_t)kSubmits) << "every submitted slot was presented";
        EXPECT_EQ(s_marks[2].load(), kSubmits);
        EXPECT_EQ(s_marks[3].load(), kSubmits);
        // Guards against a run in which no fence was expected at all; 20000 presents should give
        // 20000 - 6666 = 13334.
        EXPECT_GT(returned, 0);
    }
    // The mark is global to the present thread module, so it is removed to keep later tests from
    // calling it.
    pt_set_swap_mark(nullptr);
}

}  // namespace
