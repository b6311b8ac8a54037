#include "dma_fakes.h"

#include <cstring>

#include "dma.h"
#include "ws_engine.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_test_irq.h"
#include "timers.h"
#include "cpu_state.h"
#include "gpu.h"
#include "sio.h"
#include "spu.h"
#include "psx_test_machine.h"
#include "psx_store_slow.h"

FakeDevices g_fake;

namespace {
uint32_t s_gp0_source = 0;
}

namespace {
void gp0_source(uint32_t address) { s_gp0_source = address; }
void gp0_word(uint32_t word) {
    g_fake.gp0.push_back({s_gp0_source, word, psx_cycle_count, g_timer_irq_fired[0], gp0_ot_rank});
}
uint32_t pop(std::deque<uint32_t> &q) {
    uint32_t w = q.empty() ? 0 : q.front();
    if (!q.empty()) q.pop_front();
    return w;
}
uint32_t gpuread(void) { return pop(g_fake.gpuread); }
void spu_in(uint32_t word) { g_fake.spu_in.push_back(word); }
uint32_t spu_out(void) { return pop(g_fake.spu_out); }
int mdec_in_ready(void) { return g_fake.mdec_in_ready; }
void mdec_in_word(uint32_t word) { g_fake.mdec_in.push_back(word); }
uint32_t mdec_in_words(const uint8_t *words, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        uint32_t w;
        std::memcpy(&w, words + 4 * i, 4);
        g_fake.mdec_in.push_back(w);
    }
    return count;
}
int mdec_out_ready(void) { return !g_fake.mdec_out.empty(); }
uint32_t mdec_out_word(void) { return pop(g_fake.mdec_out); }
int cdrom_ready(void) { return !g_fake.cdrom_words.empty(); }
uint32_t cdrom_word(void) { return pop(g_fake.cdrom_words); }
uint32_t cdrom_sector_words(void) { return g_fake.cdrom_sector_words; }
int32_t cdrom_lba(void) { return g_fake.cdrom_lba; }

// Recording devices behind channels 0-4, in the places of the machine's own; the front end still
// follows a linked list sent to the fake GPU port (the node rank the words are recorded with).
const PsxDevice kFakeGpu = {.name = "gpu",
                            .dma = {{.channel = 2, .to_device_word = gp0_word, .from_device_word = gpuread,
                                     .to_device_source = gp0_source, .list_walk = &g_gpu_list_walk},
                                    {.channel = -1}}};
// The SPU's trace of DMA blocks, as the real entry notes them (kinds 8 into and 11 out of sound RAM).
void spu_block(int to_device, uint32_t start, uint32_t words) {
    g_fake.audio_events.insert(g_fake.audio_events.end(), {to_device ? 8u : 11u, words, start});
}
const PsxDevice kFakeSpu = {.name = "spu",
                            .dma = {{.channel = 4, .to_device_word = spu_in, .from_device_word = spu_out,
                                     .block_moved = spu_block},
                                    {.channel = -1}}};
const PsxDevice kFakeMdec = {.name = "mdec",
                             .dma = {{.channel = 0, .to_device_ready = mdec_in_ready, .to_device_word = mdec_in_word,
                                      .to_device_words = mdec_in_words},
                                     {.channel = 1, .from_device_ready = mdec_out_ready, .from_device_word = mdec_out_word}}};
const PsxDevice kFakeCdrom = {.name = "cdrom",
                              .dma = {{.channel = 3, .from_device_ready = cdrom_ready, .from_device_word = cdrom_word,
                                       .unit_words = cdrom_sector_words, .unit_position = cdrom_lba},
                                      {.channel = -1}}};

// The overlay capture's view of DMA loads into RAM.
void capture_before(uint32_t address, uint32_t length) { g_fake.captures.push_back({0, address, length}); }
void capture_after(uint32_t address, uint32_t length, const uint8_t *) { g_fake.captures.push_back({1, address, length}); }
}  // namespace

void DmaTest::SetUp() {
    static const PsxDevice *const list[] = {&g_sio_device, &kFakeCdrom, &g_dma_device, &g_timers_device, &g_vblank_device,
                                            &g_spu_sample_device, &kFakeGpu, &kFakeMdec, &kFakeSpu};
    static CPUState cpu;
    ASSERT_TRUE(psx_test_boot(&cpu, nullptr, list, sizeof list / sizeof list[0]));
    const PsxOverlayHooks capture = {.before_dma = capture_before, .after_dma = capture_after};
    psx_set_overlay_hooks(&capture);
    g_fake = FakeDevices{};
    psx_in_device_service = 0;
    psx_irq_set_stat(0);
}

void DmaTest::TearDown() {
    psx_set_overlay_hooks(nullptr);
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
