// Fresh machine for one test: clock, memory, interrupts, timers and a CPU context.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_loadstore.h"

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_translated_helpers.h"
#include "psx_cpu_context.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "timers.h"

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        psx_ram_reset_size_request();
        std::vector<uint8_t> rom(PSX_BIOS_SIZE);
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7 + 1);
        memory_test_set_bios(rom.data(), rom.size());
        psx_ram_apply_size_request();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_RESERVED);
        std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_SIZE);
        psx_cpu_context_init(&ctx);
        interrupts_init();
        timers_init();
        cache_ctrl = 0;
        psx_mod_memory_begin_session(1);
    }
    CPUState ctx;
};
