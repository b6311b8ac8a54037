// Fresh machine for one test, booted through the machine start.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_install.h"
#include "psx_loadstore.h"

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_translated_helpers.h"
#include "psx_cpu_context.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "timers.h"

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> rom(PSX_BIOS_SIZE);
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7 + 1);
        PsxMachineConfig cfg{};
        cfg.bios_bytes = rom.data();
        cfg.bios_size = rom.size();
        char err[256];
        psx_runtime_install();
        ASSERT_TRUE(psx_machine_start(&cfg, &ctx, err, sizeof err)) << err;
    }
    CPUState ctx;
};
