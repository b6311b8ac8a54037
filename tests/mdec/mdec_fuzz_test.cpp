// The decoder's sources under the sanitizers: mutated snapshot sections and random command
// streams, for a bounded time. Nothing may read or write outside its buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "mdec.h"
#include "mdec_internal.h"
#include "psx_fatal.h"

// The guest clock the decoder stamps colour decodes with; this program has no machine core.
uint64_t psx_cycle_count;

// The fatal stop without the run report and its machine-core reads: no decoder path may reach it.
void psx_fatal_halt(const char *message) {
    fprintf(stderr, "FATAL: %s\n", message ? message : "(fatal)");
    abort();
}
// The machine core's open bus, which this target does not link (the device entry answers
// undecoded offsets with it).
extern "C" uint32_t psx_bus_open_read(void) { return 0; }
extern "C" void psx_bus_open_write(void) {}
// The frame counter the decoder's debug events carry.
extern "C" uint64_t psx_frame_count(void) { return 0; }

namespace {

constexpr double kSeconds = 1.5;

template <class F>
void for_a_while(F step) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
    for (int i = 0; i < 200000 && std::chrono::steady_clock::now() < end; i++) step(i);
}

void feed(std::mt19937 &rng, int words) {
    std::vector<uint8_t> w((size_t)words * 4);
    for (uint8_t &b : w) b = (uint8_t)rng();
    // Now and then a real command word, with a short count to keep each decode quick.
    for (int i = 0; i < words; i += 1 + (int)(rng() % 40)) {
        uint32_t cmd = (uint32_t)(1 + rng() % 3) << 29 | (rng() & 0x1E000000u) | (rng() % 200);
        std::memcpy(&w[(size_t)i * 4], &cmd, 4);
    }
    uint32_t at = 0;
    while (at < (uint32_t)words) {
        // Words by DMA, or now and then through the data port, one at a time.
        if (rng() % 4) {
            at += mdec_dma_write_words(w.data() + (size_t)at * 4, (uint32_t)words - at);
        } else {
            uint32_t v;
            std::memcpy(&v, &w[(size_t)at * 4], 4);
            mdec_write(0x1F801820, v);
            at++;
        }
        // Output by DMA, or some words read through the data port.
        if (rng() % 2) {
            uint32_t out[64];
            while (mdec_dma_read_words(out, 64)) {
            }
        } else {
            for (uint32_t n = rng() % 300; n && !(mdec_read(0x1F801824) & 0x80000000u); n--) mdec_read(0x1F801820);
        }
        mdec_read(0x1F801824);
        if (rng() % 16 == 0) mdec_write(0x1F801824, (uint32_t)rng());
    }
}

std::vector<uint8_t> section(void) {
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}

}  // namespace

TEST(MdecFuzz, RandomCommandStreams) {
    g_mdec_device.reset();   // the decoder alone: this target links no machine
    std::mt19937 rng(0xF00D);
    for_a_while([&](int) { feed(rng, 1 + (int)(rng() % 600)); });
}

TEST(MdecFuzz, MutatedSnapshotSections) {
    g_mdec_device.reset();   // the decoder alone: this target links no machine
    std::mt19937 rng(0xBEEF);
    feed(rng, 300);
    mdec_write(0x1F801820, 0x30000040);
    const std::vector<uint8_t> seed = section();
    static const uint8_t special[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x7F, 0x80, 0xFF};
    char err[160];
    for_a_while([&](int) {
        std::vector<uint8_t> b = seed;
        for (int e = 0, n = 1 + (int)(rng() % 6); e < n; e++) {
            size_t at = rng() % (b.size() + 1);
            if (at < b.size()) b[at] = (rng() & 1) ? special[rng() % sizeof special] : (uint8_t)rng();
        }
        if (rng() % 4 == 0) b.resize(rng() % (b.size() + 1));
        if (rng() % 8 == 0) b.resize(b.size() + rng() % 64, 0xA5);
        const int ok = mdec_snapshot_validate(b.data(), (uint32_t)b.size(), err, sizeof err);
        ASSERT_EQ(mdec_snapshot_read(b.data(), (uint32_t)b.size(), err, sizeof err), ok);
        if (ok) feed(rng, 1 + (int)(rng() % 50));
    });
}
