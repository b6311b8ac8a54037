/*
 * Builds BIOS images with a chosen CRC, detects file opens that block on a FIFO, and gives a CPU a
 * small memory to work on. An image is seeded noise whose last four bytes are solved for, so tests
 * can pass for a known ROM without containing one. The FIFO helper runs the tested call beside a
 * watchdog thread that frees it if it hangs. The bus memory is static, so all users of it share
 * one RAM, and attaching a CPU clears it.
 */
#include "bios_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "crc32.h"

// size must be at least 4, since the last four bytes carry the solution. The same seed gives the
// same image.
std::vector<uint8_t> bios_test_image_with_crc(size_t size, uint32_t crc, uint32_t seed) {
    std::vector<uint8_t> b(size);
    std::mt19937 rng(seed);
    for (size_t i = 0; i + 4 < size; i++) b[i] = uint8_t(rng());
    // This is the running CRC before its final inversion, so each trial tail continues from here
    // without hashing the whole image again.
    uint32_t state = crc32_update(0xFFFFFFFFu, b.data(), size - 4);
    auto tail_crc = [&](uint32_t x) {
        uint8_t t[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
        return ~crc32_update(state, t, 4);
    };
    // The CRC is affine in the 32 tail bits: solve col * x = crc ^ base over GF(2).
    uint32_t base = tail_crc(0);
    uint32_t cols[32];
    // Each column is the change in the CRC when one tail bit flips; the XOR with base removes the
    // constant part.
    for (int i = 0; i < 32; i++) cols[i] = tail_crc(1u << i) ^ base;
    // Rows: equation r says bit r of sum(x_i * cols[i]) equals bit r of want.
    uint64_t rows[32];
    uint32_t want = crc ^ base;
    for (int r = 0; r < 32; r++) {
        // Bit 32 holds the right-hand side, so one XOR of two rows updates both sides of the
        // equation.
        uint64_t row = (uint64_t)((want >> r) & 1) << 32;
        for (int i = 0; i < 32; i++) row |= (uint64_t)((cols[i] >> r) & 1) << i;
        rows[r] = row;
    }
    for (int c = 0, r = 0; c < 32; c++, r++) {
        int p = r;
        while (p < 32 && !((rows[p] >> c) & 1)) p++;
        if (p == 32) return {};   // never happens: four bytes can force any CRC-32
        std::swap(rows[r], rows[p]);
        // Clearing the column in all other rows, not just the lower ones, leaves row r with x_r
        // alone, so bit 32 can be read off directly.
        for (int k = 0; k < 32; k++)
            if (k != r && ((rows[k] >> c) & 1)) rows[k] ^= rows[r];
    }
    uint32_t x = 0;
    for (int r = 0; r < 32; r++) x |= (uint32_t)((rows[r] >> 32) & 1) << r;
    std::memcpy(&b[size - 4], &x, 4);
    return b;
}

std::string bios_test_as_string(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Returns -1 if the FIFO cannot be made, 0 if fn came back by itself, and 1 if a writer had to
// release it. The writer steps in after ten seconds, so a blocking open fails the test instead of
// hanging it.
int bios_test_fifo_needed_a_writer(const std::string &path, const std::function<void()> &fn) {
    if (mkfifo(path.c_str(), 0600) != 0) return -1;
    std::mutex m;
    std::condition_variable cv;
    bool done = false, opened = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
        while (!done) {
            // The lock is released around the open and the sleep, so the main thread can set done
            // in the meantime.
            lock.unlock();
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);   // succeeds while a reader waits
            if (fd >= 0) {
                close(fd);
                opened = true;
            }
            usleep(10000);
            lock.lock();
        }
    });
    fn();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    writer.join();
    return opened ? 1 : 0;
}

std::vector<uint8_t> BiosTestBus::ram(0x200000);

uint32_t BiosTestBus::read_word(uint32_t address) {
    // The mask wraps the address into 2 MiB and drops the low two bits: 0x80001236 reads the word
    // at 0x1234.
    uint32_t v;
    std::memcpy(&v, &ram[address & 0x1FFFFC], 4);
    return v;
}

void BiosTestBus::write_word(uint32_t address, uint32_t value) { std::memcpy(&ram[address & 0x1FFFFC], &value, 4); }

void BiosTestBus::attach(CPUState *cpu) {
    // The CPU is cleared before its two callbacks are set, or they would be wiped. Only word reads
    // and writes are connected.
    std::memset(cpu, 0, sizeof *cpu);
    std::fill(ram.begin(), ram.end(), 0);
    cpu->read_word = read_word;
    cpu->write_word = write_word;
}
