// Making a block resident from a helper thread: the whole pages of the block become mapped
// without the caller touching them, what the block held stays as it was, and a writer on the
// caller's thread, racing the helper, keeps every byte it writes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "psx_prefault.h"

namespace {

const size_t kPage = (size_t)sysconf(_SC_PAGESIZE);

size_t resident_pages(uint8_t *p, size_t pages) {
    std::vector<unsigned char> in(pages);
    if (mincore(p, pages * kPage, in.data()) != 0) return 0;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

// Waits for the helper (the event: every page mapped), up to a deadline far beyond its need.
bool wait_resident(uint8_t *p, size_t pages, size_t want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (resident_pages(p, pages) < want) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(Prefault, MapsTheWholePagesAndKeepsTheContents) {
    const size_t pages = 1024;   // 4 MiB with 4 KiB pages: more than one of the helper's steps
    uint8_t *p = (uint8_t *)mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    p[700 * kPage + 3] = 0x22;   // one page written already
    ASSERT_EQ(resident_pages(p, pages), 1u);
    // The block from byte 100 on: its partial first page is left to its first touch, so the
    // helper is done once every other page is mapped.
    psx_prefault_in_background(p + 100, pages * kPage - 100);
    ASSERT_TRUE(wait_resident(p, pages, pages - 1)) << resident_pages(p, pages) << " pages mapped";
    unsigned char first = 1;
    ASSERT_EQ(mincore(p, kPage, &first), 0);
    EXPECT_EQ(first & 1, 0) << "the partial first page";
    EXPECT_EQ(p[700 * kPage + 3], 0x22);
    size_t nonzero = 0;
    for (size_t i = 0; i < pages * kPage; i++) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 1u) << "the helper wrote nothing";
    munmap(p, pages * kPage);
}

TEST(Prefault, AWriterRacingTheHelperKeepsWhatItWrites) {
    const size_t pages = 4096;
    uint8_t *p = (uint8_t *)mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    psx_prefault_in_background(p, pages * kPage);
    for (size_t i = 0; i < pages * kPage; i += 24) p[i] = (uint8_t)(i / 24) | 1;
    ASSERT_TRUE(wait_resident(p, pages, pages));
    size_t wrong = 0;
    for (size_t i = 0; i < pages * kPage; i++) wrong += p[i] != (i % 24 ? 0 : (uint8_t)((uint8_t)(i / 24) | 1));
    EXPECT_EQ(wrong, 0u);
    munmap(p, pages * kPage);
}

}  // namespace
