#include "dma_fakes.h"

#include <cstring>

#include "dma.h"
#include "gpu_ws_linked_list.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "timers.h"
#include "psx_store_slow.h"

FakeDevices g_fake;

namespace {
uint32_t s_gp0_source = 0;
}

extern "C" {
void __wrap_gpu_set_gp0_source(uint32_t address) { s_gp0_source = address; }
void __wrap_gpu_write_gp0(uint32_t word) {
    g_fake.gp0.push_back({s_gp0_source, word, psx_cycle_count, g_timer_irq_fired[0], gp0_ot_rank});
}
uint32_t __wrap_gpu_read_gpuread(void) {
    uint32_t w = g_fake.gpuread.empty() ? 0 : g_fake.gpuread.front();
    if (!g_fake.gpuread.empty()) g_fake.gpuread.pop_front();
    return w;
}
void __wrap_spu_dma_write(uint32_t word) { g_fake.spu_in.push_back(word); }
uint32_t __wrap_spu_dma_read(void) {
    uint32_t w = g_fake.spu_out.empty() ? 0 : g_fake.spu_out.front();
    if (!g_fake.spu_out.empty()) g_fake.spu_out.pop_front();
    return w;
}
void __wrap_audio_trace_event(uint32_t kind, uint32_t value, uint32_t extra) {
    g_fake.audio_events.insert(g_fake.audio_events.end(), {kind, value, extra});
}
int __wrap_mdec_dma_write_ready(void) { return g_fake.mdec_in_ready; }
void __wrap_mdec_dma_write_word(uint32_t word) { g_fake.mdec_in.push_back(word); }
uint32_t __wrap_mdec_dma_write_words(const uint8_t *words, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        uint32_t w;
        std::memcpy(&w, words + 4 * i, 4);
        g_fake.mdec_in.push_back(w);
    }
    return count;
}
int __wrap_mdec_dma_read_ready(void) { return !g_fake.mdec_out.empty(); }
uint32_t __wrap_mdec_dma_read_word(void) {
    uint32_t w = g_fake.mdec_out.empty() ? 0 : g_fake.mdec_out.front();
    if (!g_fake.mdec_out.empty()) g_fake.mdec_out.pop_front();
    return w;
}
int __wrap_cdrom_dma_ready(void) { return !g_fake.cdrom_words.empty(); }
uint32_t __wrap_cdrom_dma_read(void) {
    uint32_t w = g_fake.cdrom_words.empty() ? 0 : g_fake.cdrom_words.front();
    if (!g_fake.cdrom_words.empty()) g_fake.cdrom_words.pop_front();
    return w;
}
uint32_t __wrap_cdrom_dma_sector_word_count(void) { return g_fake.cdrom_sector_words; }
int32_t __wrap_cdrom_get_setloc_lba(void) { return g_fake.cdrom_lba; }
void __wrap_overlay_capture_before_dma(uint32_t address, uint32_t length) { g_fake.captures.push_back({0, address, length}); }
void __wrap_overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t *) {
    g_fake.captures.push_back({1, address, length});
}
}

void DmaTest::SetUp() {
    psx_cycles_reset_for_boot();
    psx_ram_reset_size_request();
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    memory_test_set_bios(rom.data(), rom.size());
    psx_ram_apply_size_request();
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_RESERVED);
    interrupts_init();
    timers_init();
    psx_mod_memory_begin_session(1);
    dma_init();
    g_fake = FakeDevices{};
    psx_set_render_pass_active(0);
    psx_in_device_service = 0;
    i_stat = 0;
}

void DmaTest::TearDown() {
    psx_set_render_pass_active(0);
    psx_in_device_service = 0;
}

void ram_put(uint32_t offset, uint32_t value) { std::memcpy(memory_get_ram_ptr() + offset, &value, 4); }
uint32_t ram_get(uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + offset, 4);
    return v;
}
uint32_t chan_reg(uint32_t n, uint32_t reg) { return 0x1F801080u + 16 * n + 4 * reg; }
