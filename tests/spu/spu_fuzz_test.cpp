// Mutated snapshot sections against the SPU's readers under the address and undefined-behaviour
// sanitizers, for a bounded time; every accepted section is then played for a while.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_test_fuzz.h"
#include "spu.h"

// The guest clock and interrupt line as the SPU sees them, without the machine core.
uint64_t g_fuzz_cycle;
extern "C" uint64_t psx_get_cycle_count(void) { return g_fuzz_cycle; }
extern "C" int psx_irq_raise(uint32_t, uint32_t) { return 0; }
extern "C" uint32_t psx_bus_open_read(void) { return 0; }
extern "C" void psx_bus_open_write(void) {}
extern "C" uint64_t psx_frame_count(void) { return 0; }

namespace {

using Rng = PsxFuzzRng;

template <class F>
void for_a_while(double seconds, F step) {
    psx_fuzz_for_a_while(seconds, 200000, step);
}

void mutate(std::vector<uint8_t> &b, Rng &r) {
    static const uint8_t special[] = {0x00, 0x01, 0x1C, 0x1F, 0x20, 0x7F, 0x80, 0xFE, 0xFF};
    const int edits = 1 + (int)r.below(8);
    for (int e = 0; e < edits && !b.empty(); e++) {
        const size_t at = r.below((uint32_t)b.size());
        b[at] = r.below(2) ? special[r.below(sizeof special)] : (uint8_t)r.next();
    }
}

// A section that plays: voices on, reverb and IRQ enabled.
std::vector<uint8_t> seed_section(void) {
    g_fuzz_cycle = 0;
    g_spu_device.reset();   // the SPU alone: this target links no machine
    spu_catch_up();
    for (uint32_t n = 0; n < 24; n++) {
        spu_write(0x1F801C00 + 16 * n, 0x3000);
        spu_write(0x1F801C04 + 16 * n, 0x1000 + 0x80 * n);
        spu_write(0x1F801C06 + 16 * n, (0x1000 + 0x100 * n) >> 3);
    }
    spu_write(0x1F801DA2, 0xE000);
    spu_write(0x1F801DAA, 0x80C5);
    spu_write(0x1F801D88, 0xFFFF);
    spu_write(0x1F801D8A, 0xFF);
    g_fuzz_cycle = 768 * 300;
    std::vector<uint8_t> s(spu_snapshot_bytes());
    spu_snapshot_write(s.data());
    return s;
}

TEST(SpuFuzz, SnapshotReaderSurvivesMutations) {
    const std::vector<uint8_t> base = seed_section();
    Rng r{0x9E3779B97F4A7C15ull};
    int accepted = 0;
    for_a_while(1.5, [&](int i) {
        std::vector<uint8_t> b = base;
        if (i % 5 == 0) b.resize(i % 3 == 0 ? 6460 : 6456, (uint8_t)r.next());
        if (i % 17 == 0) b.resize(r.below(7000));
        mutate(b, r);
        char err[128];
        if (spu_snapshot_validate(b.data(), b.size(), err, sizeof err) != spu_snapshot_read(b.data(), b.size())) {
            ADD_FAILURE() << "validate and read disagree";
            return;
        }
        if (!spu_snapshot_len_ok(b.size())) return;
        if (spu_snapshot_read(b.data(), b.size())) {
            accepted++;
            g_fuzz_cycle += 768 * (1 + r.below(3000));
            spu_catch_up();
            int16_t sink[2 * 256];
            while (spu_output_pop(sink, 256)) {
            }
        }
    });
    EXPECT_GT(accepted, 0);
}

TEST(SpuFuzz, CdRingReaderSurvivesMutations) {
    Rng r{12345};
    for_a_while(0.5, [&](int) {
        std::vector<uint8_t> b(4 + 4 * r.below(64));
        const uint32_t n = r.below(3) ? (uint32_t)(b.size() - 4) / 4 : r.next();
        std::memcpy(b.data(), &n, 4);
        mutate(b, r);
        if (spu_cd_snapshot_read(b.data(), b.size())) {
            g_fuzz_cycle += 768 * 80;
            spu_catch_up();
            std::vector<uint8_t> back(spu_cd_snapshot_bytes());
            spu_cd_snapshot_write(back.data());
        }
    });
}

}  // namespace
