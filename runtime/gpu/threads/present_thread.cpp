/*
 * Runs the configured present callback on a thread of its own, so that a producer can go on while
 * earlier slots are being presented. pt_start starts the thread and waits for its init; the caller
 * then owns slot 0. Each pt_submit queues the owned slot and returns another, blocking while none
 * is free. present_loop takes slots in order, calls present without the lock and leaves the
 * returned fence in the slot for its next owner. Stopping lets the queue run out first.
 */
#include "present_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "psx_thread_priority.h"
#include "render_thread.h"
#include "thread_join_within.h"

namespace {

// A slot goes from kOwned through kQueued and kPresenting to kFree, and pt_submit makes it kOwned
// again.
enum SlotState { kFree, kOwned, kQueued, kPresenting };
constexpr int kMaxSlots = 4;
constexpr int kExitJoinMs = 2000;   // what an exit waits for the present thread to end

struct Slot {
    int state;
    uint64_t payload, fence;
};

// fifo is a ring of slot numbers. A slot is queued at most once at a time, so kMaxSlots entries
// cannot overflow.
struct Present {
    PtConfig cfg{};
    Slot slot[kMaxSlots]{};
    int fifo[kMaxSlots]{}, head = 0, count = 0;
    int current = 0;
    bool quit = false, started = false;
    int init_result = 0;
    PtStats stats{};
    std::thread thread;
};

// Everything in P is guarded by s_lock; the condition is woken with wake-all for every change.
Present P;
std::mutex s_lock;
std::condition_variable s_cond;
bool s_pt_inited = false;
std::atomic<int> s_running{0};
std::atomic<int> s_ended{1};   // the thread has returned (or none was started)
std::atomic<void (*)(int)> s_swap_mark{nullptr};

void mark(int stage) {
    // The pointer is loaded once, so clearing it between the test and the call does no harm.
    if (void (*m)(int) = s_swap_mark.load()) m(stage);
}

void present_loop(void) {
    // Runs without the lock: cfg was written before the thread was created. The matching init with
    // 0 is made on this same thread, and only after a success.
    const int ok = P.cfg.init(P.cfg.user, 1);
    std::unique_lock<std::mutex> g(s_lock);
    P.init_result = ok;
    P.started = true;
    s_cond.notify_all();
    if (!ok) return;
    for (;;) {
        // The queue is looked at before quit, so slots already submitted are still presented.
        if (P.count) {
            const int s = P.fifo[P.head];
            P.head = (P.head + 1) % kMaxSlots;
            P.count--;
            P.slot[s].state = kPresenting;
            const uint64_t payload = P.slot[s].payload;
            P.slot[s].payload = 0;
            // Unlocked for the callback so that pt_submit can go on; kPresenting keeps free_slot
            // from handing this slot out.
            g.unlock();
            mark(2);
            const uint64_t t0 = rt_now_ns();
            const uint64_t fence = P.cfg.present(P.cfg.user, s, payload);
            const uint64_t dt = rt_now_ns() - t0;
            mark(3);
            g.lock();
            P.stats.presents++;
            P.stats.present_ns_total += dt;
            if (dt > P.stats.present_ns_max) P.stats.present_ns_max = dt;
            P.slot[s].fence = fence;
            P.slot[s].state = kFree;
            s_cond.notify_all();
            continue;
        }
        if (P.quit) {
            for (int i = 0; i < kMaxSlots; i++) {
                // Fences no later submit has collected are released before the teardown. The lock
                // is held here, as it is for the release in pt_submit, so the callback must not
                // call functions that take s_lock.
                if (P.slot[i].fence && P.cfg.release) P.cfg.release(P.cfg.user, P.slot[i].fence);
                P.slot[i].fence = 0;
            }
            g.unlock();
            P.cfg.init(P.cfg.user, 0);
            return;
        }
        s_cond.wait(g);
    }
}

void present_main(void) {
    present_loop();
    // Set last on every path out of the loop; pt_start refuses to reuse the state until then.
    s_ended = 1;
}

// The next free slot after the current one, round robin; the slot just queued comes last.
int free_slot(void) {
    // With 3 slots and current 1 the order is 2, 0, 1.
    for (int i = 1; i <= P.cfg.slots; i++) {
        const int j = (P.current + i) % P.cfg.slots;
        if (P.slot[j].state == kFree) return j;
    }
    return -1;
}

}  // namespace

int pt_start(const PtConfig *config) {
    // A thread let go at exit may still be using the state.
    if (s_running.load() || !s_ended.load() || !config || !config->init || !config->present || config->slots < 2 ||
        config->slots > 4)
        return 0;
    std::unique_lock<std::mutex> g(s_lock);
    s_pt_inited = true;
    P.cfg = *config;
    for (Slot &s : P.slot) s = Slot{kFree, 0, 0};
    P.stats = PtStats{};
    P.head = P.count = 0;
    P.quit = P.started = false;
    P.init_result = 0;
    P.slot[0].state = kOwned;
    P.current = 0;
    P.stats.slots = config->slots;
    // Cleared before the thread exists; done later, it could overwrite the 1 of a thread that had
    // already ended.
    s_ended = 0;
    try {
        P.thread = std::thread(present_main);
    } catch (const std::system_error &) {
        s_ended = 1;
        return 0;
    }
    psx_thread_priority_above_normal(P.thread.native_handle());
    while (!P.started) s_cond.wait(g);
    if (P.init_result) {
        s_running = 1;
        return 1;
    }
    g.unlock();
    // Joined so that P.thread can be assigned again by a later start.
    P.thread.join();
    return 0;
}

void pt_stop(void) {
    if (!s_running.load()) return;
    {
        // The lock is dropped before the join, since the thread needs it to see quit and finish.
        std::lock_guard<std::mutex> g(s_lock);
        P.quit = true;
        s_cond.notify_all();
    }
    P.thread.join();
    s_running = 0;
}

void pt_stop_at_exit(void) {
    if (!s_running.load()) return;
    {
        std::lock_guard<std::mutex> g(s_lock);
        P.quit = true;
        s_cond.notify_all();
    }
    // Waits a limited time. s_ended stays 0 while the thread lives on, which blocks a new
    // pt_start.
    thread_join_within(P.thread, s_ended, kExitJoinMs);
    s_running = 0;
}

int pt_running(void) { return s_running.load(); }

int pt_current(void) {
    if (!s_running.load()) return -1;
    std::lock_guard<std::mutex> g(s_lock);
    return P.current;
}

// With 2 slots, submitting 0 returns 1 at once; submitting 1 while 0 is still being presented
// waits for 0. Returns -1 when not running.
int pt_submit(uint64_t payload, uint64_t *out_fence, uint64_t *out_wait_ns) {
    if (out_fence) *out_fence = 0;
    if (out_wait_ns) *out_wait_ns = 0;
    if (!s_running.load()) return -1;
    std::unique_lock<std::mutex> g(s_lock);
    P.stats.submits++;
    Slot &queued = P.slot[P.current];
    queued.payload = payload;
    queued.state = kQueued;
    P.fifo[(P.head + P.count) % kMaxSlots] = P.current;
    P.count++;
    if (P.count > P.stats.queued_high) P.stats.queued_high = P.count;
    s_cond.notify_all();
    int next;
    uint64_t t0 = 0;
    bool waited = false;
    while ((next = free_slot()) < 0) {
        if (!waited) {
            waited = true;
            t0 = rt_now_ns();
            P.stats.waits++;
        }
        s_cond.wait(g);
    }
    if (waited) {
        const uint64_t dt = rt_now_ns() - t0;
        P.stats.wait_ns += dt;
        if (out_wait_ns) *out_wait_ns = dt;
    }
    P.current = next;
    Slot &s = P.slot[next];
    s.state = kOwned;
    // The caller takes over the fence of the slot it receives; without out_fence it is released
    // here.
    if (out_fence) *out_fence = s.fence;
    else if (s.fence && P.cfg.release) P.cfg.release(P.cfg.user, s.fence);
    s.fence = 0;
    return next;
}

void pt_drain(void) {
    if (!s_running.load()) return;
    std::unique_lock<std::mutex> g(s_lock);
    // A slot being presented has already left the queue, so an empty queue alone does not mean
    // idle.
    auto busy = [] {
        if (P.count) return true;
        for (int i = 0; i < P.cfg.slots; i++)
            if (P.slot[i].state == kPresenting) return true;
        return false;
    };
    while (busy()) s_cond.wait(g);
}

void pt_get_stats(PtStats *out) {
    if (!out) return;
    std::lock_guard<std::mutex> g(s_lock);
    *out = s_pt_inited ? P.stats : PtStats{};
}

// The mark is called on the present thread, outside s_lock, with 2 before and 3 after each
// present.
void pt_set_swap_mark(void (*m)(int stage)) { s_swap_mark.store(m); }
