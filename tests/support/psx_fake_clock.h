// A host clock driven by the test: counter in nanoseconds, each read may advance it (a spin
// costs time), each sleep advances it by the asked time plus an overshoot the test chooses.
// Installed for the object's lifetime.
#pragma once
#include <cstdint>
#include <vector>

#include "host_time.h"

struct PsxFakeClock {
    uint64_t now = 1000000000ull;
    uint64_t read_cost_ns = 100;  // a spin must end
    unsigned (*overshoot_us)(void *user) = nullptr;  // extra sleep, null for none
    void *overshoot_user = nullptr;
    std::vector<unsigned> sleeps_us;
    bool record_sleeps = true;
    PsxHostClock rec{this, counter, 1000000000ull, sleep};

    PsxFakeClock() { psx_host_set_clock(&rec); }
    ~PsxFakeClock() { psx_host_set_clock(nullptr); }
    PsxFakeClock(const PsxFakeClock &) = delete;
    PsxFakeClock &operator=(const PsxFakeClock &) = delete;

    void advance_us(uint64_t us) { now += us * 1000ull; }

    static uint64_t counter(void *user) {
        PsxFakeClock *c = (PsxFakeClock *)user;
        const uint64_t t = c->now;
        c->now += c->read_cost_ns;
        return t;
    }
    static void sleep(void *user, unsigned us) {
        PsxFakeClock *c = (PsxFakeClock *)user;
        if (c->record_sleeps) c->sleeps_us.push_back(us);
        c->now += (uint64_t)us * 1000ull;
        if (c->overshoot_us) c->now += (uint64_t)c->overshoot_us(c->overshoot_user) * 1000ull;
    }
};
