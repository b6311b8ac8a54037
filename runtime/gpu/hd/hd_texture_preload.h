// The parallel runner of both pack kinds' preloads: f(0) .. f(n - 1) spread over up to
// `workers` threads (never more than the hardware offers), the calling thread among them.
#pragma once
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace psx_texpreload {

// Returns how many calls of f ended with an exception. A pool thread that cannot be started
// leaves the work to those already running.
template <class F>
int run(size_t n, unsigned workers, F f) {
    std::atomic<size_t> next{0};
    std::atomic<int> errors{0};
    auto loop = [&]() {
        for (size_t i; (i = next.fetch_add(1)) < n;) {
            try {
                f(i);
            } catch (...) {
                errors.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> pool;
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware) {
        unsigned count = workers ? workers : 1;
        if (count > hardware) count = hardware;
        try {
            for (unsigned k = 1; count > 1 && k < count && k < n; k++) pool.emplace_back(loop);
        } catch (...) {
        }
    }
    loop();
    for (std::thread &t : pool) t.join();
    return errors.load();
}

}  // namespace psx_texpreload
