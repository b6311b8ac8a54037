// Eight threads make the process's first CRC-32 call together: each gets the right value, and
// under ThreadSanitizer the table's first build shows no race. Its own program, so that these
// calls are the first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rom_digests.h"

TEST(LauncherCrc32Threads, FirstCallsOnEightThreadsAgree) {
    std::atomic<int> ready{0};
    std::vector<uint32_t> got(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < 8) {
            }
            got[t] = zorvekui_crc32_compute("123456789", 9);
        });
    for (std::thread &t : threads) t.join();
    for (uint32_t crc : got) EXPECT_EQ(crc, 0xCBF43926u);
}
