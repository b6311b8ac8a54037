// Recording fakes of the devices behind the DMA channels, and a fresh machine per test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

struct FakeGp0Word {
    uint32_t source;
    uint32_t word;
    uint64_t cycle;         // psx_cycle_count when the word arrived
    uint64_t timer0_fired;  // g_timer_irq_fired[0] at that moment
    int rank;               // gp0_ot_rank at that moment
};

struct FakeCapture {
    int kind;               // 0 before the load, 1 after it
    uint32_t address, length;
};

struct FakeDevices {
    std::vector<FakeGp0Word> gp0;
    std::deque<uint32_t> gpuread;
    std::vector<uint32_t> spu_in;
    std::deque<uint32_t> spu_out;
    std::vector<uint32_t> audio_events;      // kind, value, extra triples
    int mdec_in_ready = 1;
    std::vector<uint32_t> mdec_in;
    std::deque<uint32_t> mdec_out;
    std::deque<uint32_t> cdrom_words;
    uint32_t cdrom_sector_words = 512;
    int32_t cdrom_lba = -1;
    std::vector<FakeCapture> captures;
};
extern FakeDevices g_fake;

// Clock, memory, interrupts, timers and DMA reset; fakes emptied.
class DmaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Test helpers: RAM word access by RAM offset, and register writes at a channel.
void ram_put(uint32_t offset, uint32_t value);
uint32_t ram_get(uint32_t offset);
uint32_t chan_reg(uint32_t n, uint32_t reg);   // address of MADR (0), BCR (1), CHCR (2)
