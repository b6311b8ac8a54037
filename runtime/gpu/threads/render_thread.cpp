#include "render_thread.h"

#include <immintrin.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "thread_join_within.h"

namespace {

constexpr uint64_t kMinRing = 1ull << 20, kMaxRing = 1ull << 31;   // record fields are 32-bit
constexpr uint32_t kWakeRecords = 256, kWakeBytes = 128u << 10;
constexpr int kSpins = 4096, kEvents = 64;
constexpr int kExitJoinMs = 2000;   // what an exit waits for the render thread to end
constexpr int16_t kMarkerFlags = (int16_t)0x8000;

// Counters copied without locking: one writer each (a plain load and store, no locked add),
// relaxed, so a reader on another thread is no data race.
struct Counter {
    std::atomic<uint64_t> v{0};
    void add(uint64_t n) { v.store(v.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
    void set(uint64_t n) { v.store(n, std::memory_order_relaxed); }
    uint64_t get() const { return v.load(std::memory_order_relaxed); }
};

// Each position has a cache line to itself (the other side polls it), and the producer's fields,
// the render thread's and the rarely written flags sit on lines of their own, so that neither
// thread writes a line the other keeps reading.
struct Ring {
    uint8_t *base = nullptr;
    uint64_t bytes = 0, mask = 0;
    int max_ahead = 1;
    RtConfig cfg{};

    // Positions only grow; a record's place is position AND mask. Sequentially consistent: each
    // side publishes its position, then reads the other's flag.
    alignas(64) std::atomic<uint64_t> write{0};
    // The producer's last look at the read position: taken again when the ring looks full, at each
    // wake batch and at each frame end, so the high-water mark is at most a batch behind.
    alignas(64) uint64_t read_seen = 0;
    uint64_t open_start = 0, open_need = 0;
    bool open = false;
    uint32_t seq = 0;
    uint32_t batch_records = 0;
    uint64_t batch_bytes = 0;
    std::atomic<uint64_t> produced{0};
    Counter records, bytes_committed, acquires, releases, oversize, backpressure_waits, ring_full_waits;
    Counter backpressure_ns, ring_full_ns, acquire_ns, high_water, backpressure_events, work_wakes;

    alignas(64) std::atomic<uint64_t> read{0};
    alignas(64) std::atomic<uint64_t> consumed{0};
    uint64_t deadline = 0;   // render thread only
    Counter render_busy_ns, render_idle_ns;

    alignas(64) std::atomic<int> running{0}, sleeping{0}, producer_waiting{0}, acquire{0}, parked{0}, stop{0}, held{0};
    struct Event {
        std::atomic<uint64_t> frame{0}, wait_ns{0};
        std::atomic<const char *> reason{nullptr};
    } events[kEvents];
    std::atomic<uint64_t> event_count{0};

    std::mutex lock;
    std::condition_variable work, space;
    std::thread thread;
    std::atomic<int> ended{1};   // the thread's loop has returned (or no thread was started)
};

Ring R;
thread_local int t_render = 0;
std::atomic<RtClockFn> s_clock{nullptr};

uint64_t monotonic_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void reset_state(void) {
    R.base = nullptr;
    R.bytes = R.mask = 0;
    R.write = R.read = 0;
    R.read_seen = 0;
    R.open_start = R.open_need = 0;
    R.open = false;
    R.seq = 0;
    R.produced = R.consumed = 0;
    R.deadline = 0;
    R.sleeping = R.producer_waiting = R.acquire = R.parked = R.stop = R.held = 0;
    R.batch_records = 0;
    R.batch_bytes = 0;
    for (Counter *c : {&R.records, &R.bytes_committed, &R.acquires, &R.releases, &R.oversize, &R.backpressure_waits,
                       &R.ring_full_waits, &R.backpressure_ns, &R.ring_full_ns, &R.acquire_ns, &R.render_busy_ns,
                       &R.render_idle_ns, &R.high_water, &R.backpressure_events, &R.work_wakes})
        c->set(0);
    for (auto &e : R.events) {
        e.frame = e.wait_ns = 0;
        e.reason = nullptr;
    }
    R.event_count = 0;
}

RtCmdHeader *header_at(uint64_t position) { return (RtCmdHeader *)(R.base + (position & R.mask)); }

void write_header(uint64_t position, uint32_t record_bytes, uint16_t type, int16_t flags, uint32_t payload,
                  uint32_t seq) {
    RtCmdHeader *h = header_at(position);
    h->record_bytes = record_bytes;
    h->type = type;
    h->flags = flags;
    h->payload_bytes = payload;
    h->seq = seq;
}

void wake_render_if_sleeping(void) {
    if (!R.sleeping.load()) return;
    std::lock_guard<std::mutex> g(R.lock);
    R.work_wakes.add(1);
    R.work.notify_one();
}

void wake_render_all(void) {
    R.work_wakes.add(1);
    R.work.notify_all();
}

// The producer's sleep on "space" until done() holds; the render thread is woken first so that
// it makes the room.
template <class Done>
void producer_wait(Done done) {
    R.batch_records = 0;
    R.batch_bytes = 0;
    wake_render_if_sleeping();
    std::unique_lock<std::mutex> g(R.lock);
    R.producer_waiting = 1;
    while (!done()) R.space.wait(g);
    R.producer_waiting = 0;
}

// True when the ring has room up to end, looking at the read position again only when the last
// look says it has not.
bool room_for(uint64_t end) {
    if (end - R.read_seen <= R.bytes) return true;
    R.read_seen = R.read.load();
    return end - R.read_seen <= R.bytes;
}

void wait_for_room(uint64_t end) {
    producer_wait([end] { return end - R.read.load() <= R.bytes; });
    R.read_seen = R.read.load();
}

void run_tick(void) {
    const uint64_t now = rt_now_ns();
    if (!R.cfg.tick || !R.deadline || now < R.deadline) return;
    R.deadline = 0;
    const uint64_t next = R.cfg.tick(R.cfg.user, now);
    const uint64_t armed = R.deadline;   // rt_tick_at during the call
    R.deadline = !next ? armed : !armed ? next : (armed < next ? armed : next);
    R.render_busy_ns.v.fetch_add(rt_now_ns() - now);
}

// Executes the records written so far, if any; the write position is looked at once a run.
bool execute_written(void) {
    uint64_t r = R.read.load(std::memory_order_relaxed);
    const uint64_t w = R.write.load();
    if (w == r) return false;
    const uint64_t t0 = rt_now_ns();
    while (r != w) {
        const RtCmdHeader *h = header_at(r);
        if (h->type) R.cfg.exec(R.cfg.user, h, (const uint8_t *)h + sizeof *h);
        else if (h->flags < 0) R.consumed.fetch_add(1);
        r += h->record_bytes;
        R.read.store(r);
        if (R.producer_waiting.load()) {
            std::lock_guard<std::mutex> g(R.lock);
            R.space.notify_all();
        }
    }
    R.render_busy_ns.v.fetch_add(rt_now_ns() - t0);
    return true;
}

bool spin_for_work(void) {
    for (int i = 0; i < kSpins; i++) {
        if (R.write.load() != R.read.load()) return true;
        _mm_pause();
    }
    return false;
}

// Sleeps until a record, a stop or an acquire arrives, or the tick deadline passes.
void sleep_for_work(std::unique_lock<std::mutex> &g) {
    R.sleeping = 1;
    for (;;) {
        if (R.write.load() != R.read.load() || R.stop.load() || R.acquire.load()) break;
        if (!R.cfg.tick || !R.deadline) {
            R.work.wait(g);
            continue;
        }
        const uint64_t now = rt_now_ns();
        if (now >= R.deadline) break;
        uint64_t ms = (R.deadline - now + 999999) / 1000000;
        R.work.wait_for(g, std::chrono::milliseconds(ms ? ms : 1));
    }
    R.sleeping = 0;
}

// Gives the context to the producer until it releases it (or stops); true when the stop came
// while parked, the context then staying with the producer.
bool park(std::unique_lock<std::mutex> &g) {
    g.unlock();
    R.cfg.context(R.cfg.user, 0);
    g.lock();
    R.parked = 1;
    R.space.notify_all();
    while (R.acquire.load() && !R.stop.load()) R.work.wait(g);
    R.parked = 0;
    if (R.stop.load()) return true;
    g.unlock();
    R.cfg.context(R.cfg.user, 1);
    g.lock();
    return false;
}

void render_main(void) {
    t_render = 1;
    R.cfg.context(R.cfg.user, 1);
    bool given_away = false;
    for (;;) {
        run_tick();
        if (execute_written() || spin_for_work()) continue;
        const uint64_t idle0 = rt_now_ns();
        std::unique_lock<std::mutex> g(R.lock);
        sleep_for_work(g);
        if (R.acquire.load() && R.write.load() == R.read.load()) given_away = park(g);
        const bool stopping = R.stop.load();
        g.unlock();
        R.render_idle_ns.v.fetch_add(rt_now_ns() - idle0);
        if (stopping && R.write.load() == R.read.load()) break;
    }
    if (!given_away) R.cfg.context(R.cfg.user, 0);
    t_render = 0;
    R.ended = 1;
}

}  // namespace

uint64_t rt_now_ns(void) {
    const RtClockFn clock = s_clock.load();
    return clock ? clock() : monotonic_ns();
}

void rt_set_clock(RtClockFn clock) { s_clock.store(clock); }

int rt_start(const RtConfig *config) {
    // A thread let go at exit may still be using the state.
    if (!config || R.running.load() || !R.ended.load() || !config->exec || !config->context) return 0;
    const uint64_t n = config->ring_bytes;
    if (n < kMinRing || n > kMaxRing || (n & (n - 1))) return 0;
    void *ring = std::aligned_alloc(64, n);
    if (!ring) return 0;
    std::free(R.base);   // the ring of a thread let go at exit, which has ended since
    reset_state();
    R.base = (uint8_t *)ring;
    R.bytes = n;
    R.mask = n - 1;
    R.max_ahead = config->max_frames_ahead > 0 ? config->max_frames_ahead : 1;
    R.cfg = *config;
    R.cfg.context(R.cfg.user, 0);
    R.running = 1;
    R.ended = 0;
    try {
        R.thread = std::thread(render_main);
    } catch (const std::system_error &) {
        R.running = 0;
        R.ended = 1;
        R.cfg.context(R.cfg.user, 1);
        std::free(ring);
        R.base = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop(void) {
    if (!R.running.load()) return;
    const bool held = R.held.load();
    if (!held) rt_drain();
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.acquire = 0;
        R.stop = 1;
        wake_render_all();
    }
    R.thread.join();
    R.running = 0;
    R.held = 0;
    if (!held) R.cfg.context(R.cfg.user, 1);
    std::free(R.base);
    R.base = nullptr;
}

void rt_stop_at_exit(void) {
    if (!R.running.load()) return;
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.acquire = 0;
        R.stop = 1;
        wake_render_all();
    }
    const bool held = R.held.load();
    const bool joined = thread_join_within(R.thread, R.ended, kExitJoinMs);
    R.running = 0;
    R.held = 0;
    if (!joined) return;   // a thread let go may still read its ring and hold the context
    if (!held) R.cfg.context(R.cfg.user, 1);
    std::free(R.base);
    R.base = nullptr;
}

int rt_running(void) { return R.running.load(); }
int rt_on_render_thread(void) { return t_render; }
int rt_held(void) { return R.held.load(); }

void *rt_cmd_begin(int type, int flags, uint32_t payload_bytes) {
    // While held the render thread executes nothing: a record would wait for room that is never
    // freed, or run after calls the producer applied directly.
    if (!R.running.load() || R.open || !(type & 0xFFFF) || R.held.load()) return nullptr;
    const uint64_t need = ((uint64_t)payload_bytes + sizeof(RtCmdHeader) + 15) & ~15ull;
    if (need > R.bytes / 2) {
        R.oversize.add(1);
        return nullptr;
    }
    const uint64_t w = R.write.load(std::memory_order_relaxed), off = w & R.mask;
    const uint64_t pad = off + need > R.bytes ? R.bytes - off : 0;
    const uint64_t start = w + pad, end = start + need;
    if (!room_for(end)) {
        R.ring_full_waits.add(1);
        const uint64_t t0 = rt_now_ns();
        wait_for_room(end);
        R.ring_full_ns.add(rt_now_ns() - t0);
        R.backpressure_events.v.fetch_add(1);
    }
    if (pad) write_header(w, (uint32_t)pad, 0, 0, 0, 0);
    write_header(start, (uint32_t)need, (uint16_t)type, (int16_t)(uint16_t)flags, payload_bytes, R.seq++);
    R.open_start = start;
    R.open_need = need;
    R.open = true;
    return R.base + (start & R.mask) + sizeof(RtCmdHeader);
}

void rt_cmd_commit(void) {
    if (!R.open) return;
    R.open = false;
    const uint64_t w = R.open_start + R.open_need;
    R.write.store(w);
    R.records.add(1);
    R.bytes_committed.add(R.open_need);
    const uint64_t used = w - R.read_seen;
    if (used > R.high_water.get()) R.high_water.set(used);
    R.batch_records++;
    R.batch_bytes += R.open_need;
    if (R.batch_records >= kWakeRecords || R.batch_bytes >= kWakeBytes) {
        R.read_seen = R.read.load();
        R.batch_records = 0;
        R.batch_bytes = 0;
        wake_render_if_sleeping();
    }
}

void rt_frame_end(void) {
    // A marker written under an open record would land on it.
    if (!R.running.load() || R.open) return;
    if (R.held.load()) {
        R.produced.fetch_add(1);
        R.consumed.fetch_add(1);
        return;
    }
    R.produced.fetch_add(1);
    R.read_seen = R.read.load();
    const uint64_t w = R.write.load(std::memory_order_relaxed);
    if (!room_for(w + 16)) wait_for_room(w + 16);
    write_header(w, 16, 0, kMarkerFlags, 0, R.seq++);
    R.write.store(w + 16);
    R.batch_records = 0;
    R.batch_bytes = 0;
    wake_render_if_sleeping();
    const uint64_t limit = (uint64_t)R.max_ahead;
    if (R.produced.load() - R.consumed.load() <= limit) return;
    R.backpressure_waits.add(1);
    const uint64_t t0 = rt_now_ns();
    producer_wait([limit] { return R.produced.load() - R.consumed.load() <= limit; });
    R.backpressure_ns.add(rt_now_ns() - t0);
    R.backpressure_events.v.fetch_add(1);
}

int64_t rt_frames_ahead(void) {
    const int64_t ahead = (int64_t)(R.produced.load() - R.consumed.load()) - 1;
    return ahead > 0 ? ahead : 0;
}

void rt_drain(void) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t w = R.write.load();
    if (R.read.load() == w) return;
    producer_wait([w] { return R.read.load() == w; });
}

void rt_acquire(const char *reason) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.acquire = 1;
        wake_render_all();
    }
    producer_wait([] { return R.parked.load() != 0; });
    R.cfg.context(R.cfg.user, 1);
    R.held = 1;
    const uint64_t waited = rt_now_ns() - t0;
    R.acquires.add(1);
    R.acquire_ns.add(waited);
    const uint64_t n = R.event_count.load(std::memory_order_relaxed);
    Ring::Event &e = R.events[n & (kEvents - 1)];
    e.frame.store(R.produced.load(), std::memory_order_relaxed);
    e.wait_ns.store(waited, std::memory_order_relaxed);
    e.reason.store(reason ? reason : "?", std::memory_order_relaxed);
    R.event_count.store(n + 1, std::memory_order_release);
}

void rt_release(void) {
    if (!R.running.load() || !R.held.load()) return;
    R.cfg.context(R.cfg.user, 0);
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.acquire = 0;
        wake_render_all();
    }
    R.releases.add(1);
    R.held = 0;
}

void rt_get_stats(RtStats *out) {
    if (!out) return;
    *out = RtStats{R.records.get(), R.bytes_committed.get(), R.produced.load(), R.consumed.load(),
                   R.acquires.get(), R.releases.get(), R.oversize.get(), R.backpressure_waits.get(),
                   R.ring_full_waits.get(), R.backpressure_ns.get(), R.ring_full_ns.get(), R.acquire_ns.get(),
                   R.render_busy_ns.get(), R.render_idle_ns.get(), R.high_water.get(), R.max_ahead,
                   R.running.load(), R.held.load()};
}

int rt_acquire_events(RtAcquireEvent *out, int count) {
    if (!out || count <= 0) return 0;
    const uint64_t total = R.event_count.load(std::memory_order_acquire);
    uint64_t n = (uint64_t)count < total ? (uint64_t)count : total;
    if (n > (uint64_t)kEvents) n = kEvents;
    for (uint64_t i = 0; i < n; i++) {
        const Ring::Event &e = R.events[(total - 1 - i) & (kEvents - 1)];
        out[i] = RtAcquireEvent{e.frame.load(std::memory_order_relaxed), e.wait_ns.load(std::memory_order_relaxed),
                                e.reason.load(std::memory_order_relaxed)};
    }
    return (int)n;
}

void rt_tick_at(uint64_t ns) {
    if (!t_render || !ns) return;
    if (!R.deadline || ns < R.deadline) R.deadline = ns;
}

uint64_t rt_render_idle_ns(void) { return R.render_idle_ns.get(); }
uint64_t rt_backpressure_events(void) { return R.backpressure_events.get(); }
uint64_t rt_work_wakes_for_test(void) { return R.work_wakes.get(); }
int rt_render_sleeping_for_test(void) { return R.sleeping.load(); }
int rt_thread_ended_for_test(void) { return R.ended.load(); }

void rt_positions_for_test(uint64_t *write, uint64_t *read) {
    *write = R.write.load();
    *read = R.read.load();
}
