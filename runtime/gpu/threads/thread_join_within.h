// Joining a worker at process exit without waiting on it for good.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

// Joins t once ended is set, waiting at most limit_ms. A thread that has not ended by then (stuck
// in a driver call, or parked for good by a fatal stop), or the calling thread itself, is let go
// instead, so that exit never finds it joinable. Returns 1 when joined.
inline int thread_join_within(std::thread &t, const std::atomic<int> &ended, int limit_ms) {
    if (!t.joinable()) return 1;
    if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
        return 0;
    }
    for (int waited = 0; !ended.load() && waited < limit_ms; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!ended.load()) {
        t.detach();
        return 0;
    }
    t.join();
    return 1;
}
