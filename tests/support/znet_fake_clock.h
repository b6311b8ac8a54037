// A clock for the netplay library driven by the test: reads answer the test's counter, each
// sleep advances it by the asked time and is recorded. Installed for the object's lifetime; the
// library's monotonic milliseconds, its sleeps and the snapshot ring's clock all follow it.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "znet_clock.h"

struct ZNetFakeClock {
    std::atomic<uint64_t> now_ns{1000000000ull};   // read by the library's threads too
    std::vector<uint32_t> sleeps_us;
    ZNetTestClock rec{this, read, sleep};

    ZNetFakeClock() { znet_os_set_test_clock(&rec); }
    ~ZNetFakeClock() { znet_os_set_test_clock(nullptr); }
    ZNetFakeClock(const ZNetFakeClock &) = delete;
    ZNetFakeClock &operator=(const ZNetFakeClock &) = delete;

    void advance_ms(uint64_t ms) { now_ns += ms * 1000000ull; }

    static uint64_t read(void *user) { return ((ZNetFakeClock *)user)->now_ns; }
    static void sleep(void *user, uint32_t us) {
        ZNetFakeClock *c = (ZNetFakeClock *)user;
        c->sleeps_us.push_back(us);
        c->now_ns += (uint64_t)us * 1000ull;
    }
};
