#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <thread>
#include <vector>

#include "crc32.h"

namespace {

// Plain bit-at-a-time reflected CRC register update, the definition the tables must match.
uint32_t crc_bitwise(uint32_t crc, const uint8_t *p, size_t n) {
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

TEST(Crc32, CheckValueAndEmpty) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
    EXPECT_EQ(crc32_update(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc32, ChainedEqualsOneShotAtEverySplit) {
    std::vector<uint8_t> buf = random_bytes(77, 1);
    uint32_t whole = crc32_update(0xFFFFFFFFu, buf.data(), buf.size());
    for (size_t split = 0; split <= buf.size(); ++split) {
        uint32_t r = crc32_update(0xFFFFFFFFu, buf.data(), split);
        r = crc32_update(r, buf.data() + split, buf.size() - split);
        EXPECT_EQ(r, whole) << "split at " << split;
    }
}

TEST(Crc32, EveryLengthMatchesBitwiseFromAnyStartRegister) {
    std::vector<uint8_t> buf = random_bytes(40, 2);
    for (uint32_t start : {0xFFFFFFFFu, 0u, 0xDEADBEEFu})
        for (size_t n = 0; n <= buf.size(); ++n)
            EXPECT_EQ(crc32_update(start, buf.data(), n), crc_bitwise(start, buf.data(), n))
                << "length " << n << " start " << start;
}

TEST(Crc32, AgreesWithZlibOnRandomBuffers) {
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        size_t n = rng() % 70000;
        std::vector<uint8_t> buf = random_bytes(n, 100 + round);
        uLong want = crc32(0L, buf.data(), uInt(n));
        EXPECT_EQ(crc32_compute(buf.data(), n), uint32_t(want)) << "length " << n;
    }
    std::vector<uint8_t> odd = random_bytes(1001, 7);   // unaligned start
    EXPECT_EQ(crc32_compute(odd.data() + 3, 997), uint32_t(crc32(0L, odd.data() + 3, 997)));
}

TEST(Crc32, FirstUsesFromManyThreadsAgree) {
    // Only meaningful as the first CRC of the process, but harmless otherwise.
    std::vector<uint8_t> buf = random_bytes(4096, 9);
    uint32_t want = uint32_t(::crc32(0L, buf.data(), uInt(buf.size())));
    std::vector<uint32_t> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = crc32_compute(buf.data(), buf.size()); });
    for (auto &t : threads) t.join();
    for (uint32_t g : got) EXPECT_EQ(g, want);
}

}  // namespace
