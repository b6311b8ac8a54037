// The command ring's edges: record sizes, oversize, pads, the frames-ahead gate, borrows, the
// tick deadline, wake batching, and no allocation once started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "render_thread.h"
#include "render_thread_fake.h"

namespace {
// Drives the command ring through its public calls and checks the outcome by what FakeClient saw,
// by RtStats and by the ring positions. The fixture's start() hands the context to the render
// thread, put() commits one filled record, and TearDown stops the thread and expects the context
// back. Tests that need a busy render thread block it inside on_exec, so the hook, the gate and
// the counters are shared between threads. Records may sit unexecuted until a batch, a frame end,
// a drain or a stop wakes the consumer, which is why those calls come before most checks.
std::atomic<bool> s_count_new{false};
std::atomic<uint64_t> s_news{0};
}  // namespace

// Replaces the global allocation function for the whole test program, so it counts allocations
// made by either thread while s_count_new is set. Direct malloc calls are not counted. A request
// for 0 bytes asks malloc for 1, because malloc(0) may return null while operator new has to
// return a real pointer or throw.
void *operator new(size_t n) {
    if (s_count_new.load(std::memory_order_relaxed)) s_news++;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both the plain and the sized delete
// must hand it to free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;

// Each test gets its own client, but the render thread's state is global, so TearDown has to bring
// it back to stopped. Tests may stop it themselves, since a second rt_stop does nothing.
class RenderThread : public ::testing::Test {
protected:
    FakeClient client;
    void TearDown() override {
        // The stop comes first: it ends the thread's use of client and gives the context back,
        // which the holder check below relies on.
        rt_stop();
        // The clock setting outlives a test, so a fake clock left in place would carry over to the
        // next one.
        rt_set_clock(nullptr);
        EXPECT_EQ(client.holder.load(), std::this_thread::get_id()) << "the context came back to the caller";
    }
    void start(uint64_t ring = 1u << 20, int ahead = 2) {
        client.holder = std::this_thread::get_id();   // the caller holds the context before the start
        const RtConfig c = client.config(ring, ahead);
        // A failed ASSERT only leaves this helper; the calling test goes on.
        ASSERT_EQ(rt_start(&c), 1);
    }
    // Commits one command of payload bytes (filled with its low byte); the header's record size.
    uint32_t put(uint32_t payload, int type = 1, int flags = 0) {
        auto *p = (uint8_t *)rt_cmd_begin(type, flags, payload);
        // 0 is free to mean refused, as even an empty payload makes a 16-byte record.
        if (!p) return 0;
        std::memset(p, (int)(payload & 0xFF), payload);
        // The header sits directly before the payload, so one RtCmdHeader back from p is this
        // record's own.
        const uint32_t record = ((const RtCmdHeader *)p - 1)->record_bytes;
        rt_cmd_commit();
        return record;
    }
};

// The record size is payload + 16 rounded up to a multiple of 16: 17 + 16 = 33 gives 48, and
// 524272 + 16 = 524288 needs no rounding. That last case is half of the 1 MiB ring and the largest
// record accepted.
TEST_F(RenderThread, RecordSizesRoundTheHeaderAndPayloadUpTo16) {
    start();
    const struct {
        uint32_t payload, record;
    } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {524272, 524288}};
    uint64_t total = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(put(c.payload), c.record) << c.payload;
        total += c.record;
        // A drain returns after the queued records have run, so seen can be read below without its
        // lock.
        rt_drain();
    }
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.records, 5u);
    EXPECT_EQ(st.bytes, total);
    EXPECT_EQ(st.oversize, 0u);
    ASSERT_EQ(client.seen.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(client.seen[i].seq, i) << "one number per command, from 0";
        EXPECT_EQ(client.seen[i].payload_bytes, cases[i].payload);
    }
}

TEST_F(RenderThread, OversizeRecordsAndBadTypesAreRefused) {
    start();
    const struct {
        int type;
        uint32_t payload;
        // 524273 + 16 rounds up to 524304, just over half the ring. The two huge sizes guard
        // against 32-bit wrap: 0xFFFFFFF0 + 16 is 0 in 32 bits and would pass for a tiny record. A
        // type outside 1 to 65535 is refused too, but does not count as oversize.
        bool oversize;
    } refused[] = {{1, 524273, true}, {1, 0xFFFFFFF0u, true}, {1, 0xFFFFFFFFu, true}, {0, 4, false}, {65536, 4, false}};
    uint64_t want_oversize = 0;
    for (const auto &c : refused) {
        EXPECT_EQ(rt_cmd_begin(c.type, 0, c.payload), nullptr) << c.type << " " << c.payload;
        want_oversize += c.oversize;
        RtStats st;
        rt_get_stats(&st);
        EXPECT_EQ(st.oversize, want_oversize) << c.payload;
    }
    // A second begin while one is open leaves the open record alone.
    auto *p = (uint8_t *)rt_cmd_begin(7, 0x1234, 8);
    ASSERT_NE(p, nullptr);
    // Only one record can be open at a time. The drained result must still show type 7 and its
    // flags, with no trace of type 9.
    EXPECT_EQ(rt_cmd_begin(9, 0, 8), nullptr);
    rt_cmd_commit();
    rt_cmd_commit();   // nothing open: nothing happens
    rt_drain();
    ASSERT_EQ(client.seen.size(), 1u);
    EXPECT_EQ(client.seen[0].type, 7);
    EXPECT_EQ(client.seen[0].flags, 0x1234);
    EXPECT_EQ(client.seen[0].seq, 0u) << "refused records take no number";
}

TEST_F(RenderThread, APadAppearsTogetherWithItsRecordAtTheCommit) {
    start();
    // 1 MiB - 48 written: a 48-byte record ends exactly at the end (no pad).
    ASSERT_EQ(put(524272), 524288u);
    // This record is 524240 bytes, and 524288 + 524240 = 1048528 leaves exactly 48 bytes before
    // the end of the ring.
    ASSERT_EQ(put(524288 - 48 - 16), 524288u - 48);
    ASSERT_EQ(put(32), 48u);
    rt_drain();
    // The first record after a start lies at ring offset 0, so its header address serves as the
    // ring's base for the address checks.
    const uint8_t *base = (const uint8_t *)client.seen[0].header;
    EXPECT_EQ((const uint8_t *)client.seen[2].header, base + (1u << 20) - 48) << "no pad before a record that fits";
    // Now at offset 0 again; leave 32 bytes before the end, then a 48-byte record must pad.
    ASSERT_EQ(put(524272), 524288u);
    // This record is 524256 bytes, so 32 remain before the end. The 17-byte payload below needs
    // 48, and a record is kept in one piece, so the 32 bytes become a pad and the record moves to
    // offset 0.
    ASSERT_EQ(put(524288 - 32 - 16), 524288u - 32);
    rt_drain();
    uint64_t w0, r0;
    // After the drain both positions are equal, which makes w0 a fixed point to measure the next
    // commit from. Positions run on past the ring's size instead of wrapping, or w0 + 32 + 48
    // could not be the later value.
    rt_positions_for_test(&w0, &r0);
    ASSERT_EQ(w0, r0);
    void *p = rt_cmd_begin(3, 0, 17);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((const uint8_t *)p, base + 16) << "the record starts at ring offset 0";
    // Gives a pad published too early time to show up in the positions.
    std::this_thread::sleep_for(20ms);
    uint64_t w, r;
    rt_positions_for_test(&w, &r);
    EXPECT_EQ(w, w0) << "the pad is not published before the commit";
    EXPECT_EQ(r, r0);
    rt_cmd_commit();
    rt_drain();
    rt_positions_for_test(&w, &r);
    EXPECT_EQ(w, w0 + 32 + 48) << "pad and record together";
    EXPECT_EQ(r, w);
    ASSERT_EQ(client.seen.size(), 6u) << "the pad is not executed";
    EXPECT_EQ(client.seen[5].seq, client.seen[4].seq + 1) << "a pad takes no number";
    RtStats st;
    rt_get_stats(&st);
    // The six records are 524288, 524240, 48, 524288, 524256 and 48 bytes, 2097168 in all.
    // Counting the 32-byte pad would give 2097200.
    EXPECT_EQ(st.bytes, 4u * 524288 - 48 - 32 + 48 + 48) << "pads are not counted";
}

TEST(RenderThreadStart, RefusesBadConfigurations) {
    FakeClient client;
    client.holder = std::this_thread::get_id();
    const RtConfig good = client.config();
    // Each case spoils one field of a good configuration, so a refusal can be put down to that
    // field. The ring sizes tried are one byte under 1 MiB, 3 MiB, 512 KiB and 4 GiB.
    RtConfig cases[6] = {good, good, good, good, good, good};
    cases[0].ring_bytes = (1u << 20) - 1;
    cases[1].ring_bytes = 3u << 20;
    cases[2].ring_bytes = 1u << 19;
    cases[3].exec = nullptr;
    cases[4].context = nullptr;
    cases[5].ring_bytes = 1ull << 32;
    for (const RtConfig &c : cases) {
        EXPECT_EQ(rt_start(&c), 0) << c.ring_bytes;
        EXPECT_EQ(rt_running(), 0);
        // A configuration has to be checked before the context is released, or a failed start
        // would leave the caller without it.
        EXPECT_EQ(client.holder.load(), std::this_thread::get_id()) << "a refused start keeps the context";
    }
    EXPECT_EQ(rt_start(nullptr), 0);
    ASSERT_EQ(rt_start(&good), 1);
    EXPECT_EQ(rt_start(&good), 0) << "already running";
    rt_stop();
    EXPECT_EQ(rt_running(), 0);
    // Limits of 0 and -3 are raised to 1 and the start succeeds, while 5 is kept as given.
    for (int ahead : {0, -3, 5}) {
        RtConfig c = good;
        c.max_frames_ahead = ahead;
        ASSERT_EQ(rt_start(&c), 1);
        RtStats st;
        rt_get_stats(&st);
        EXPECT_EQ(st.max_frames, ahead > 0 ? ahead : 1);
        EXPECT_EQ(st.active, 1);
        rt_stop();
    }
}

// An exec that blocks on the record of type 2 until the gate opens.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Waiting on the flag and not on the notification alone means a release that comes first is
    // not lost. The gate stays open once released, so later waits pass at once.
    void wait() {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [this] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
};
// on_exec is a plain function pointer and its lambda cannot capture, so the hook finds the test's
// gate through this global. It has to be set before the record of type 2 can run.
Gate *s_gate;

// With a limit of 1 the first frame end passes with one marker outstanding, and the second must
// wait until that marker is consumed. The gate keeps the marker from being reached for as long as
// the test wants to look.
TEST_F(RenderThread, WithOneFrameAheadFrameTwosEndWaitsForFrameOnesMarker) {
    Gate gate;
    s_gate = &gate;
    client.on_exec = [](FakeClient *, const RtCmdHeader *h, const void *) {
        if (h->type == 2) s_gate->wait();
    };
    std::atomic<int> stage{0};
    // The producer needs its own thread because it will block in rt_frame_end, while the test
    // thread watches the stage and opens the gate. start() runs here so that this thread is the
    // holder that gives the context away and gets it back.
    std::thread producer([&] {
        start(1u << 20, 1);
        put(4, 2);        // frame 1's record: blocked in exec
        rt_frame_end();   // 1 in flight: goes on
        stage = 1;
        put(4, 1);
        rt_frame_end();   // 2 in flight: waits for frame 1's marker
        stage = 2;
        rt_stop();
        client.holder = std::thread::id{};   // the test thread takes it for the tear-down
    });
    while (stage.load() < 1) std::this_thread::sleep_for(1ms);
    // Frame 2's end has counted its wait: on a loaded machine the producer can take a while to
    // get there, and a release before it would let it pass without waiting.
    const auto waits = [] {
        RtStats s;
        rt_get_stats(&s);
        return s.backpressure_waits;
    };
    for (int i = 0; i < 30000 && waits() == 0; i++) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(waits(), 1u);
    // The wait has been counted by now; the pause gives a producer that wrongly goes on time to
    // reach stage 2.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stage.load(), 1) << "frame 2's end must wait while frame 1's marker is not consumed";
    // The result is produced - consumed - 1, not below 0. The waiting frame is already counted as
    // produced, hence 2 - 0 - 1 = 1.
    EXPECT_EQ(rt_frames_ahead(), 1) << "produced 2, consumed 0";
    gate.release();
    producer.join();
    EXPECT_EQ(stage.load(), 2);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.backpressure_waits, 1u);
    EXPECT_EQ(st.frames_produced, 2u);
    EXPECT_EQ(st.frames_consumed, 2u);
    EXPECT_GE(rt_backpressure_events(), 1u);
    // TearDown runs on this thread and compares the holder with it, and the producer has cleared
    // the field before the join.
    client.holder = std::this_thread::get_id();
}

TEST_F(RenderThread, FramesAheadCountsMarkersNotYetConsumed) {
    Gate gate;
    s_gate = &gate;
    client.on_exec = [](FakeClient *, const RtCmdHeader *h, const void *) {
        if (h->type == 2) s_gate->wait();
    };
    // A limit of 8 lets three frame ends pass while the consumer is blocked; the default of 2
    // would make this thread wait for a gate only it can open.
    start(1u << 20, 8);
    EXPECT_EQ(rt_frames_ahead(), 0);
    put(4, 2);
    rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), 0) << "produced 1 = consumed + 1";
    rt_frame_end();
    rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), 2) << "produced 3 = consumed + 3";
    gate.release();
    rt_drain();
    EXPECT_EQ(rt_frames_ahead(), 0);
    // While held a frame end only counts: both counts grow and nothing is written.
    rt_acquire("test");
    uint64_t w0, r0, w, r;
    rt_positions_for_test(&w0, &r0);
    rt_frame_end();
    rt_positions_for_test(&w, &r);
    EXPECT_EQ(w, w0);
    RtStats st;
    rt_get_stats(&st);
    // Three frames went through the ring as markers and the fourth was counted directly while
    // held, so both counts reach 4.
    EXPECT_EQ(st.frames_produced, 4u);
    EXPECT_EQ(st.frames_consumed, 4u);
    EXPECT_EQ(st.held, 1);
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr) << "while held calls are applied directly";
    rt_release();
    EXPECT_NE(put(4), 0u) << "recording resumes after the release";
    rt_drain();
}

// Of 70 borrows the last 64 remain, numbers 6 to 69, and entry k is borrow 69 - k. Each round ends
// one frame while held, after its acquire, so borrow i is stamped with frame i.
TEST_F(RenderThread, BorrowsKeepTheNewest64EventsNewestFirst) {
    static const char *const kReasons[] = {"present_blank", "set_bloom", "present_image_ring", nullptr};
    start();
    for (int i = 0; i < 70; i++) {
        put(8);
        rt_acquire(kReasons[i % 4]);
        EXPECT_EQ(rt_held(), 1);
        EXPECT_EQ(client.holder.load(), std::this_thread::get_id());
        // Holds do not nest: after two acquires a single rt_release is enough to end the hold.
        rt_acquire("again");   // already held: no new event
        rt_frame_end();
        rt_release();
        rt_release();          // not held: nothing
        EXPECT_EQ(rt_held(), 0);
    }
    rt_drain();
    RtAcquireEvent ev[100];
    EXPECT_EQ(rt_acquire_events(ev, 0), 0);
    ASSERT_EQ(rt_acquire_events(ev, 100), 64);
    for (int k = 0; k < 64; k++) {
        const int i = 69 - k;
        EXPECT_EQ(ev[k].frame, (uint64_t)i) << "frames produced when borrow " << i << " completed";
        // EXPECT_EQ on two char pointers compares addresses, so this shows the event stores the
        // pointer and not a copy of the text. A reason must therefore live as long as the events
        // may be read, as a string literal does. A null reason is reported as "?".
        if (kReasons[i % 4]) EXPECT_EQ(ev[k].reason, kReasons[i % 4]) << "the reason's own pointer";
        else EXPECT_STREQ(ev[k].reason, "?");
    }
    ASSERT_EQ(rt_acquire_events(ev, 3), 3);
    EXPECT_EQ(ev[0].frame, 69u);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, 70u);
    EXPECT_EQ(st.releases, 70u);
    EXPECT_EQ(client.seen.size(), 70u) << "every record before a borrow ran before it";
}

// The render thread takes the context once at the start and gives it up once when it parks for the
// borrow. Both counts must stay at 1 through the stop, since the caller already holds the context
// and a second take would find two holders.
TEST_F(RenderThread, AStopWhileHeldLeavesTheContextWithTheCaller) {
    start();
    put(8);
    rt_acquire("shutdown");
    EXPECT_EQ(client.makes_on_render.load(), 1);
    EXPECT_EQ(client.releases_on_render.load(), 1) << "parked: given away";
    rt_stop();
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(client.makes_on_render.load(), 1) << "the render thread did not take it back";
    EXPECT_EQ(client.releases_on_render.load(), 1);
    EXPECT_EQ(client.executed.load(), 1u);
    rt_stop();   // not running: nothing
}

TEST_F(RenderThread, AStopDrainsAndTheContextReturnsToTheCaller) {
    start();
    for (int i = 0; i < 100; i++) put(64);   // under the wake batch: only the stop's drain wakes it
    rt_stop();
    EXPECT_EQ(client.executed.load(), 100u);
    EXPECT_GT(rt_render_idle_ns(), 0u) << "it slept before the stop woke it";
    EXPECT_EQ(client.releases_on_render.load(), 1);
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr) << "not running";
}

std::atomic<uint64_t> s_fake_now{0};
uint64_t fake_clock(void) { return s_fake_now.load(); }
std::atomic<int> s_ticks{0};
// Holds the times of the first four ticks; later calls are counted but not stored.
std::atomic<uint64_t> s_tick_now[4];

// The first tick sets two competing deadlines, 300 by arming and 500 by returning it. Later ticks
// return 0, which leaves no deadline.
uint64_t test_tick(void *, uint64_t now) {
    const int n = s_ticks.fetch_add(1);
    if (n < 4) s_tick_now[n] = now;
    if (n == 0) {
        rt_tick_at(300);   // armed during the call: earlier than the returned 500, it wins
        return 500;
    }
    return 0;
}

template <class F>
bool eventually(F f) {
    // Polls for at least 30 seconds before giving up, so a slow machine does not fail the test. f
    // is asked once more after the loop, so it must be a condition that stays true once reached.
    for (int i = 0; i < 30000 && !f(); i++) std::this_thread::sleep_for(1ms);
    return f();
}

TEST_F(RenderThread, ADeadlineArmedDuringATickWinsAndOtherThreadsCannotArm) {
    s_fake_now = 10;
    s_ticks = 0;
    rt_set_clock(fake_clock);
    client.on_exec = [](FakeClient *, const RtCmdHeader *h, const void *) {
        // Runs on the render thread, the only place where arming takes effect.
        if (h->type == 5) rt_tick_at(100);
    };
    client.holder = std::this_thread::get_id();
    RtConfig c = client.config();
    c.tick = test_tick;
    ASSERT_EQ(rt_start(&c), 1);
    // The clock stands at 10, so a deadline of 1 would be due already and would show as a tick
    // during the sleep below.
    rt_tick_at(1);   // not the render thread: nothing
    s_fake_now = 50;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(s_ticks.load(), 0);
    put(4, 5);
    rt_frame_end();   // wakes it
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(s_ticks.load(), 0) << "the deadline 100 has not come";
    s_fake_now = 200;
    ASSERT_TRUE(eventually([] { return s_ticks.load() >= 1; }));
    EXPECT_EQ(s_tick_now[0].load(), 200u);
    // 350 lies between the armed 300 and the returned 500, so a second tick here can only come
    // from the 300.
    s_fake_now = 350;
    ASSERT_TRUE(eventually([] { return s_ticks.load() >= 2; })) << "the armed 300 beats the returned 500";
    EXPECT_EQ(s_tick_now[1].load(), 350u);
    // Past 500 as well, so a third tick would show that the beaten deadline had been kept.
    s_fake_now = 10000;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(s_ticks.load(), 2) << "0 returned and nothing armed: no deadline";
}

TEST_F(RenderThread, ASleepingConsumerIsWokenOncePer256RecordsOr128KiB) {
    // The 4 MiB ring holds the largest case, 12 records of 100016 bytes, without making the
    // producer wait for space, which would blur the count of wakes.
    start(4u << 20, 2);
    const uint64_t base = rt_work_wakes_for_test();
    // The count is only meaningful if the consumer is asleep first; one still awake would run the
    // records without a wake.
    ASSERT_TRUE(eventually([] { return rt_render_sleeping_for_test() != 0; }));
    for (int i = 0; i < 255; i++) put(0);
    EXPECT_EQ(rt_work_wakes_for_test(), base) << "under the batch no wake";
    EXPECT_EQ(client.executed.load(), 0u) << "the sleeping consumer was not woken";
    put(0);
    ASSERT_TRUE(eventually([&] { return client.executed.load() == 256; }));
    EXPECT_LE(rt_work_wakes_for_test(), base + 1);
    const struct {
        uint32_t payload, count;
    } cases[] = {{0, 1000}, {4096 - 16, 100}, {100000, 12}};
    for (const auto &c : cases) {
        const uint64_t before = client.executed.load();
        ASSERT_TRUE(eventually([] { return rt_render_sleeping_for_test() != 0; }));
        const uint64_t w0 = rt_work_wakes_for_test();
        for (uint32_t i = 0; i < c.count; i++) put(c.payload);
        const uint64_t record = (c.payload + 31) & ~15u;
        // The bound is whichever limit is reached more often. 1000 empty records give 1000 / 256 =
        // 3, 100 records of 4096 bytes give 409600 / 131072 = 3, and 12 of 100016 bytes give 9. It
        // is an upper bound, because a consumer already awake needs no wake.
        const uint64_t by_records = c.count / 256, by_bytes = c.count * record / (128u << 10);
        EXPECT_LE(rt_work_wakes_for_test() - w0, std::max(by_records, by_bytes)) << c.payload;
        // Records left over under the batch have not woken the consumer; the frame end and the
        // drain run them before they are counted.
        rt_frame_end();
        rt_drain();
        EXPECT_EQ(client.executed.load(), before + c.count);
    }
}

// At exit the render thread runs what is queued and is joined, the context coming back to the
// caller, also while it is parked for a borrow; called on the render thread itself it lets that
// thread go, which then ends by itself.
TEST_F(RenderThread, AStopAtExitRunsTheQueueAndJoins) {
    start();
    for (int i = 0; i < 100; i++) put(64);
    rt_stop_at_exit();
    EXPECT_EQ(client.executed.load(), 100u);
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_thread_ended_for_test(), 1);
    start();
    put(8);
    rt_acquire("exit");
    rt_stop_at_exit();
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_thread_ended_for_test(), 1);
    // One take for each of the two starts; a third would mean the parked thread took the context
    // back on its way out.
    EXPECT_EQ(client.makes_on_render.load(), 2) << "parked: not taken back";
}

TEST(RenderThreadExit, OnTheRenderThreadItLetsItselfGo) {
    FakeClient client;
    client.holder = std::this_thread::get_id();
    // The hook runs on the render thread, which cannot join itself, so the stop has to return with
    // the thread still running.
    client.on_exec = [](FakeClient *, const RtCmdHeader *, const void *) { rt_stop_at_exit(); };
    const RtConfig c = client.config();
    ASSERT_EQ(rt_start(&c), 1);
    ASSERT_NE(rt_cmd_begin(1, 0, 4), nullptr);
    rt_cmd_commit();
    rt_cmd_begin(1, 0, 4);   // refused or not: the thread stops after what it holds
    rt_cmd_commit();
    rt_frame_end();   // wakes it: a commit alone wakes a sleeping thread only every 256 records
    // client is a local that the thread still uses, so the test must not return before the thread
    // has ended.
    for (int i = 0; i < 30000 && !rt_thread_ended_for_test(); i++) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(rt_thread_ended_for_test(), 1);
    EXPECT_EQ(rt_running(), 0);
    // No caller was waiting in a stop to take the context, so it ends with no holder.
    EXPECT_EQ(client.holder.load(), std::thread::id{}) << "the thread gave the context up as it ended";
}

// A render thread stuck in a call is let go after the bound instead of holding the exit for
// good; no start is possible until it has ended.
TEST(RenderThreadExit, AStuckThreadIsLetGoAndBlocksTheNextStartUntilItEnds) {
    // Static, so the hook's captureless lambda can read it.
    static std::atomic<bool> s_gate{false};
    FakeClient client;
    client.holder = std::this_thread::get_id();
    client.on_exec = [](FakeClient *, const RtCmdHeader *, const void *) {
        while (!s_gate.load()) std::this_thread::sleep_for(1ms);
    };
    const RtConfig c = client.config();
    ASSERT_EQ(rt_start(&c), 1);
    ASSERT_NE(rt_cmd_begin(1, 0, 4), nullptr);
    rt_cmd_commit();
    rt_frame_end();   // wakes it
    // A non-empty seen shows that exec has begun the record, so the stop below meets a thread
    // heading into the blocked hook. The lock is needed because that thread may be adding to the
    // vector at this moment.
    auto under_way = [&client] {
        std::lock_guard<std::mutex> g(client.seen_lock);
        return !client.seen.empty();
    };
    for (int i = 0; i < 30000 && !under_way(); i++) std::this_thread::sleep_for(1ms);
    rt_stop_at_exit();
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_thread_ended_for_test(), 0) << "let go, not joined";
    EXPECT_EQ(rt_start(&c), 0) << "the thread let go still uses the state";
    s_gate = true;
    for (int i = 0; i < 30000 && !rt_thread_ended_for_test(); i++) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(rt_thread_ended_for_test(), 1);
    // on_exec is a plain pointer read by the render thread, so it is changed only after that
    // thread has ended.
    client.on_exec = nullptr;
    client.holder = std::this_thread::get_id();
    ASSERT_EQ(rt_start(&c), 1);
    rt_stop();
}

TEST_F(RenderThread, NothingIsAllocatedAfterTheStart) {
    // Recording would grow the seen vector and be counted as an allocation.
    client.record = false;
    start(1u << 20, 2);
    // Counting begins after the start, which may allocate for the ring and the thread.
    s_news = 0;
    s_count_new = true;
    for (int frame = 0; frame < 200; frame++) {
        // Payloads run from 0 to 49 * 37 = 1813 bytes, so records of many sizes cross the ring's
        // end over the run.
        for (int i = 0; i < 50; i++) put((uint32_t)(i * 37 % 3000));
        if (frame % 20 == 0) rt_drain();
        if (frame % 50 == 0) {
            rt_acquire("alloc");
            rt_frame_end();
            rt_release();
        }
        rt_frame_end();
    }
    rt_drain();
    RtStats st;
    rt_get_stats(&st);
    RtAcquireEvent ev[4];
    rt_acquire_events(ev, 4);
    // Counting ends before the checks, as a failing assertion may allocate its message.
    s_count_new = false;
    EXPECT_EQ(s_news.load(), 0u);
    EXPECT_EQ(client.executed.load(), 10000u);
}

}  // namespace
