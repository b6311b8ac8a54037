// One process, two sessions: the machine started, run to the guest's exit and started again
// gives the same RAM, VRAM, registers and cycle count, so no state survives a reset; and every
// memory the guest can read is all zero again after a start, whatever the last session left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bios_hle.h"
#include "bios_hle_plan.h"
#include "psx_bios_image.h"
#include "cpu_state.h"
#include "gpu_vram.h"
#include "guest_paths.h"
#include "kit_abi.h"
#include "psx_bios_backend.h"
#include "psx_bios_interp.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "spu.h"

namespace {

struct Outcome {
    std::vector<uint8_t> ram;
    std::vector<uint16_t> vram_copy;
    CPUState cpu;
    uint64_t cycles;
    uint32_t exit_code;
};

uint32_t s_exit_code;
bool s_exited;

void on_exp2(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = true;
        s_exit_code = value;
        psx_request_return_to_lobby();
    }
}

Outcome run_once(const std::string &rom) {
    static CPUState cpu;
    s_exited = false;
    EXPECT_TRUE(psx_test_boot_kit_rom(&cpu, rom));
    memory_set_exp2_write_hook(on_exp2);
    psx_scheduler_run(&cpu);
    EXPECT_TRUE(s_exited) << "the guest reached its exit call";
    Outcome o;
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    o.vram_copy.assign(vram, vram + PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT);
    o.cpu = cpu;
    o.cycles = psx_get_cycle_count();
    o.exit_code = s_exit_code;
    return o;
}

TEST(MachineTwice, SecondSessionRepeatsTheFirstExactly) {
    std::string rom = psx_test_read_file(PSX_GUEST_DIR "/gpu_draw.rom");
    ASSERT_EQ(rom.size(), (size_t)PSX_BIOS_SIZE);
    Outcome a = run_once(rom);
    Outcome b = run_once(rom);
    EXPECT_EQ(a.exit_code, 0u);
    EXPECT_EQ(a.exit_code, b.exit_code);
    EXPECT_GT(a.cycles, 10000u);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs between the sessions";
    EXPECT_TRUE(a.vram_copy == b.vram_copy) << "VRAM differs between the sessions";
    size_t drawn = 0;
    for (uint16_t px : a.vram_copy) drawn += px != 0;
    EXPECT_GT(drawn, 1000u) << "the program drew";
    for (int r = 0; r < 32; r++) EXPECT_EQ(a.cpu.gpr[r], b.cpu.gpr[r]) << "register " << r;
    EXPECT_EQ(a.cpu.pc, b.cpu.pc);
    EXPECT_EQ(a.cpu.hi, b.cpu.hi);
    EXPECT_EQ(a.cpu.lo, b.cpu.lo);
    for (int r = 0; r < 32; r++) EXPECT_EQ(a.cpu.cop0[r], b.cpu.cop0[r]) << "cop0 " << r;
}

struct Memory {
    const char *name;
    uint8_t *bytes;
    size_t size;
};

size_t nonzero_bytes(const uint8_t *p, size_t n) {
    size_t k = 0;
    for (size_t i = 0; i < n; i++) k += p[i] != 0;
    return k;
}

TEST(MachineTwice, AStartClearsEveryMemoryTheLastSessionFilled) {
    static CPUState cpu;
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0xA5);
    ASSERT_TRUE(psx_test_boot(&cpu, rom.data()));
    // The dispatch table is the host's, but a stale entry would send a guest address to a body
    // of the last session.
    const Memory memories[] = {
        {"RAM", memory_get_ram_ptr(), PSX_RAM_RESERVED},
        {"scratchpad", memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_SIZE},
        {"VRAM", (uint8_t *)vram, sizeof vram},
        {"sound RAM", spu_get_ram_ptr(), spu_get_ram_bytes()},
        {"mod memory", g_mod_arenas.memory, PSX_MOD_MEMORY_CAP},
        {"mod GPU DMA memory", g_mod_arenas.gpu_dma_memory, PSX_MOD_GPU_DMA_CAP},
        {"dispatch table", (uint8_t *)dirty_ram_pc_table_slots(), DIRTY_RAM_PC_SLOTS * sizeof(DirtyRamPcSlot)},
    };
    for (const Memory &m : memories) std::memset(m.bytes, 0xA5, m.size);

    ASSERT_TRUE(psx_test_boot(&cpu));   // no ROM image this time
    for (const Memory &m : memories) EXPECT_EQ(nonzero_bytes(m.bytes, m.size), 0u) << m.name;
    EXPECT_EQ(nonzero_bytes(memory_get_bios_ptr(), PSX_BIOS_SIZE), 0u) << "BIOS ROM";
}

}  // namespace
