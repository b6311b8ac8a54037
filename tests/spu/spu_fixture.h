// A freshly started machine for one SPU test; time moves by setting the guest cycle counter.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu_state.h"
#include "psx_machine.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_test_irq.h"
#include "psx_test_machine.h"
#include "spu.h"

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        static CPUState ctx;
        ASSERT_TRUE(psx_test_boot(&ctx));
        psx_irq_set_stat(0);
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        spu_set_cd_audio_observer(nullptr);
        at(0);
        spu_catch_up();  // anchors the sample clock at cycle 0
    }
    void TearDown() override {
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        psx_machine_reset();
    }

public:
    static void at(uint64_t cycle) { psx_cycle_count = cycle; }
    static void w(uint32_t reg, uint32_t value) { spu_write(0x1F800000u | reg, value); }
    static uint32_t r(uint32_t reg) { return spu_read(0x1F800000u | reg); }
    // Every frame in the output ring, interleaved left/right.
    static std::vector<int16_t> drain() {
        std::vector<int16_t> out(2 * (size_t)spu_output_available());
        spu_output_pop(out.data(), spu_output_available());
        return out;
    }
    // Bytes into sound RAM through the data port at byte address a (a multiple of 8).
    static void upload(uint32_t a, const std::vector<uint8_t> &bytes) {
        w(0x1DA6, a >> 3);
        for (size_t i = 0; i < bytes.size(); i += 2) w(0x1DA8, bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0));
    }
};
