// Warm-up of small boot-text modules: one background thread, below normal priority, maps their
// images 5 s after initialisation so that their first real load is cheap. A warm handle only
// keeps the image mapped; the slots move by compare-and-swap, so a real load on the main thread
// and the warm-up never release one handle twice.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "overlay_cache.h"
#include "overlay_cache_internal.h"
#include "overlay_loader_state.h"
#include "overlay_modules.h"
#include "overlay_posix.h"
#include "psx_env.h"
#include "psx_thread_priority.h"

namespace {

// Seeding takes only idle slots, so a failed slot, or one cancelled before the thread reached it,
// is not queued again until overlay_warm_reset.
enum : int { kIdle = 0, kQueued = 1, kLoaded = 2, kCancelled = 3, kFailed = -1 };
constexpr uint32_t kBootTextRegion = 0x00010000u;
constexpr int kMaxFunctions = 8;
constexpr auto kDelay = std::chrono::milliseconds(5000);

struct WarmSlot {
    std::atomic<int> state{kIdle};
    std::atomic<void *> handle{nullptr};
};
struct Queued {
    // Index and path are copied, so the thread never reads the cache index, which the main thread
    // may change meanwhile.
    int index;
    std::string path;
};

WarmSlot s_image_warm[OVERLAY_CACHE_IDX_CAP];
bool s_dropped = false;
std::atomic<int> s_pending{0}, s_loaded{0};   // queued and not yet taken; images mapped
// Never destroyed: a warm-up thread may still wait on them when the process exits.
std::mutex &s_lock = *new std::mutex;
std::condition_variable &s_wake = *new std::condition_variable;
bool s_stop = false, s_running = false;

// On unless the variable starts with 0, N or n.
bool warm_enabled() {
    const std::string v = psx_env_text("PSX_OVERLAY_IMAGE_WARM", "");
    return v.empty() || (v[0] != '0' && v[0] != 'N' && v[0] != 'n');
}

// Only the caller that moves the slot from loaded to idle gets to close the handle; in any other
// state this does nothing.
void release_slot(int index) {
    int loaded = kLoaded;
    if (s_image_warm[index].state.compare_exchange_strong(loaded, kIdle))
        psx_overlay_posix_library_close(s_image_warm[index].handle.exchange(nullptr));
}

void cancel_slot(int index) {
    int queued = kQueued;
    s_image_warm[index].state.compare_exchange_strong(queued, kCancelled);
}

void warm_one(const Queued &q) {
    WarmSlot &slot = s_image_warm[q.index];
    if (slot.state.load() != kQueued) return;
    char why[OVERLAY_LAST_MSG_SIZE];
    void *lib = psx_overlay_posix_library_open(q.path.c_str(), overlay_loader_canonical_root(), overlay_cache_vet_module,
                                               nullptr, nullptr, 0, why, sizeof why);
    if (!lib) overlay_loader_note("%s", why);
    // The handle is stored before the state becomes kLoaded, so whoever sees kLoaded and releases
    // the slot finds the handle there.
    slot.handle.store(lib);
    int queued = kQueued;
    if (slot.state.compare_exchange_strong(queued, lib ? kLoaded : kFailed)) {
        if (lib) s_loaded.fetch_add(1);
        return;
    }
    // A real load took the slot over meanwhile.
    psx_overlay_posix_library_close(slot.handle.exchange(nullptr));
    // The slot was cancelled during the load, so release_slot had nothing to take and this thread
    // gives the image back itself. The slot may then be queued again.
    slot.state.store(kIdle);
}

void overlay_image_warm_main(std::vector<Queued> queue, std::chrono::steady_clock::time_point start) {
    psx_thread_priority_below_normal();
    {
        std::unique_lock<std::mutex> lock(s_lock);
        // The delay counts from seeding, not from the thread's start. The predicate ignores
        // spurious wake-ups and lets a reset end the wait early.
        s_wake.wait_until(lock, start + kDelay, [] { return s_stop; });
    }
    for (const Queued &q : queue) {
        bool stop;
        {
            std::lock_guard<std::mutex> lock(s_lock);
            stop = s_stop;
        }
        // After a stop the rest of the queue is still walked, so that s_pending drops by one for
        // each item. A load already begun is not interrupted.
        if (!stop) warm_one(q);
        s_pending.fetch_sub(1);
    }
    // The thread is detached, so this flag stands in for a join: overlay_warm_reset waits for it.
    // Slots must not be touched after this point.
    std::lock_guard<std::mutex> lock(s_lock);
    s_running = false;
    s_wake.notify_all();
}

}  // namespace

// Needs a finished scan, since function_count comes from the manifests; modules with 1 to 8
// functions qualify.
void overlay_image_warm_seed_boot_text(void) {
    if (!warm_enabled() || s_dropped || overlay_candidate_count() >= OVERLAY_CAND_CAP) return;
    std::vector<Queued> queue;
    for (int i = 0; i < overlay_cache_count(); i++) {
        const OverlayCacheEntry &e = *overlay_cache_entry(i);
        if (e.region != kBootTextRegion || e.suppressed || e.function_count < 1 || e.function_count > kMaxFunctions)
            continue;
        int idle = kIdle;
        if (!s_image_warm[i].state.compare_exchange_strong(idle, kQueued)) continue;
        queue.push_back({i, e.path});
    }
    if (queue.empty()) return;
    // Counted before the thread starts, so its subtractions cannot come first.
    s_pending.fetch_add((int)queue.size());
    const auto start = std::chrono::steady_clock::now();
    try {
        std::lock_guard<std::mutex> lock(s_lock);
        s_stop = false;
        s_running = true;
        std::thread(overlay_image_warm_main, queue, start).detach();
    } catch (const std::system_error &) {
        // Unwinding has already released the lock taken in the try block, so taking it again
        // cannot deadlock. The thread was given a copy of the queue, so this one still names the
        // slots to free.
        std::lock_guard<std::mutex> lock(s_lock);
        s_running = false;
        s_pending.fetch_sub((int)queue.size());
        for (const Queued &q : queue) s_image_warm[q.index].state.store(kIdle);
    }
}

void overlay_warm_cancel(int index) {
    if (index >= 0 && index < OVERLAY_CACHE_IDX_CAP) cancel_slot(index);
}

void overlay_warm_release(int index) {
    if (index >= 0 && index < OVERLAY_CACHE_IDX_CAP) release_slot(index);
}

// The first time the table is full, every slot is given up and seeding stays off until a reset.
// Otherwise only the given slot is.
void overlay_warm_drop_for_capacity(int index, int table_full) {
    if (table_full && !s_dropped) {
        for (int i = 0; i < OVERLAY_CACHE_IDX_CAP; i++) {
            // Cancel has to come before release. If the load finishes first, the cancel fails and
            // the release closes the image; if the cancel wins, the thread closes it. The other
            // way round, a load finishing in between would stay mapped.
            cancel_slot(i);
            release_slot(i);
        }
        s_dropped = true;
        return;
    }
    overlay_warm_cancel(index);
    overlay_warm_release(index);
}

void overlay_warm_reset(void) {
    std::unique_lock<std::mutex> lock(s_lock);
    s_stop = true;
    s_wake.notify_all();
    // The wait gives up the lock, which the thread needs to finish. Once it returns the thread has
    // left the slots alone, so they can be set to idle directly. A load under way is waited for.
    s_wake.wait(lock, [] { return !s_running; });
    lock.unlock();
    for (int i = 0; i < OVERLAY_CACHE_IDX_CAP; i++) {
        cancel_slot(i);
        release_slot(i);
        s_image_warm[i].state.store(kIdle);
    }
    s_dropped = false;
    s_pending.store(0);
    s_loaded.store(0);
}

// Kept for the debug server's overlay status.
extern "C" void overlay_image_warm_counts(int *loaded, int *pending) {
    if (loaded) *loaded = s_loaded.load();
    if (pending) *pending = s_pending.load();
}
