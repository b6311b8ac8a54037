// Clearing by handing pages back: the range reads as zero to the byte, the bytes around it keep
// their values, in static storage, a heap block and an anonymous mapping alike, and the whole
// pages inside take no memory until they are touched again.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "psx_demand_zero.h"

namespace {

constexpr size_t kBytes = 1u << 20;
uint8_t s_table[kBytes];   // zero-filled static storage, as the machine's big tables are

const size_t kPage = (size_t)sysconf(_SC_PAGESIZE);

enum Storage { kStatic, kHeap, kMapped };

struct Cut {
    const char *name;
    long pages, bytes;   // start: this many pages and bytes past the buffer's first page boundary
    long size_pages, size_bytes;
};

const Cut kCuts[] = {
    {"whole_pages", 1, 0, 8, 0},
    {"ragged_start", 1, 100, 8, 0},
    {"ragged_end", 1, 0, 8, 123},
    {"ragged_both", 0, 4095, 10, 2},
    {"across_one_boundary", 2, -10, 0, 20},
    {"inside_one_page", 3, 7, 0, 50},
    {"nothing", 4, 0, 0, 0},
};

void PrintTo(const Cut &cut, std::ostream *os) { *os << cut.name; }

class DemandZero : public ::testing::TestWithParam<std::tuple<Storage, Cut>> {};

uint8_t pattern(size_t i) { return (uint8_t)(0x5A ^ (i * 7) ^ (i >> 9)) | 1; }   // never zero

TEST_P(DemandZero, ClearsExactlyTheRange) {
    const auto &[storage, cut] = GetParam();
    uint8_t *buf = s_table;
    void *mapped = MAP_FAILED;
    if (storage == kHeap) {
        buf = (uint8_t *)std::malloc(kBytes);
        ASSERT_NE(buf, nullptr);
    } else if (storage == kMapped) {
        mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        buf = (uint8_t *)mapped;
    }
    const uintptr_t boundary = ((uintptr_t)buf + kPage - 1) & ~(uintptr_t)(kPage - 1);
    const size_t from = boundary - (uintptr_t)buf + cut.pages * (long)kPage + cut.bytes;
    const size_t size = cut.size_pages * (long)kPage + cut.size_bytes;
    ASSERT_LE(from + size + kPage, kBytes);

    for (size_t i = 0; i < kBytes; i++) buf[i] = pattern(i);
    psx_demand_zero(buf + from, size);
    size_t wrong_inside = 0, wrong_outside = 0;
    for (size_t i = 0; i < kBytes; i++) {
        const bool inside = i >= from && i < from + size;
        if (inside) wrong_inside += buf[i] != 0;
        else wrong_outside += buf[i] != pattern(i);
    }
    EXPECT_EQ(wrong_inside, 0u) << "bytes of the range that do not read as zero";
    EXPECT_EQ(wrong_outside, 0u) << "bytes around the range that changed";

    if (storage == kHeap) std::free(buf);
    if (storage == kMapped) munmap(mapped, kBytes);
}

std::string case_name(const ::testing::TestParamInfo<DemandZero::ParamType> &info) {
    static const char *const kWhere[] = {"static", "heap", "mapped"};
    return std::string(kWhere[std::get<0>(info.param)]) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DemandZero,
                         ::testing::Combine(::testing::Values(kStatic, kHeap, kMapped), ::testing::ValuesIn(kCuts)),
                         case_name);

// The whole pages of a cleared range leave the process: a boot that clears a big table it never
// used costs no memory.
TEST(DemandZeroPages, WholePagesInsideTheRangeAreHandedBack) {
    const size_t pages = 16;
    uint8_t *p = (uint8_t *)mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    for (size_t i = 0; i < pages * kPage; i++) p[i] = 0xEE;
    psx_demand_zero(p + 10, pages * kPage - 20);   // ragged at both ends: the first and last page stay
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(p, pages * kPage, resident.data()), 0);
    EXPECT_TRUE(resident.front() & 1) << "the first page, cleared by hand, is still mapped";
    EXPECT_TRUE(resident.back() & 1) << "the last page, cleared by hand, is still mapped";
    size_t kept = 0;
    for (size_t i = 1; i + 1 < pages; i++) kept += resident[i] & 1;
    EXPECT_EQ(kept, 0u) << "whole pages inside the range still mapped";
    munmap(p, pages * kPage);
}

}  // namespace
