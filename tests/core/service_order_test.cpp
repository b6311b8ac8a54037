// Device service order and event-boundary stepping, with recording fakes of SIO, CD-ROM and DMA
// in the machine's device list.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "gpu.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_test_machine.h"
#include "spu.h"
#include "timers.h"

namespace {
// The fake devices append one "name cycles" entry per step, so the order of entries is the order
// of service and the number is the length of the step.
std::vector<std::string> g_log;
// All ones means no event is pending, and sio_step then leaves the value alone.
uint32_t g_sio_left = 0xFFFFFFFFu;   // cycles to the fake SIO event
int g_pumps = 0;
void pump(void) { g_pumps++; }

uint32_t sio_event(void) { return g_sio_left; }
void sio_step(uint32_t n) {
    g_log.push_back("sio " + std::to_string(n));
    // A step that reaches the event re-arms it 100 cycles ahead: from 100, a step of 99 leaves 1,
    // and a step of 1 brings back 100.
    if (g_sio_left != 0xFFFFFFFFu) g_sio_left = g_sio_left > n ? g_sio_left - n : 100;
}
void cdrom_step(uint32_t n) { g_log.push_back("cdrom " + std::to_string(n)); }
void dma_step(uint32_t n) { g_log.push_back("dma " + std::to_string(n)); }

const PsxDevice kFakeSio = {.name = "sio", .cycles_to_event = sio_event, .advance = sio_step, .dma = {{.channel = -1}, {.channel = -1}}};
const PsxDevice kFakeCdrom = {.name = "cdrom", .advance = cdrom_step, .dma = {{.channel = -1}, {.channel = -1}}};
const PsxDevice kFakeDma = {.name = "dma", .advance = dma_step, .dma = {{.channel = -1}, {.channel = -1}}};

class ServiceOrder : public CoreTest {
protected:
    void SetUp() override {
        static const PsxDevice *const list[] = {&kFakeSio, &kFakeCdrom, &kFakeDma, &g_timers_device, &g_vblank_device,
                                                &g_spu_sample_device, &g_gpu_device};
        ASSERT_TRUE(psx_test_boot(&ctx, nullptr, list, sizeof list / sizeof list[0]));
    }
    void TearDown() override { psx_test_boot(&ctx); }   // the machine's own devices again
};

TEST_F(ServiceOrder, DevicesStepInOrderAndStopOnEachEvent) {
    psx_devices_service_to_now();
    g_log.clear();
    g_sio_left = 100;
    // g_sio_left was changed directly, so the deadline has to be worked out again before cycles
    // are charged.
    psx_devices_recompute_deadline();
    g_log.clear();
    psx_set_midframe_audio_pump(pump);
    psx_charge_cycles(250);
    psx_set_midframe_audio_pump(nullptr);
    g_sio_left = 0xFFFFFFFFu;
    // Each step: sio, cdrom, dma, (timers, VBlank), spu; event cycles are steps of their own.
    std::vector<uint32_t> steps;
    for (size_t i = 0; i < g_log.size(); i++) {
        if (g_log[i].rfind("sio ", 0) != 0) continue;
        // Guards the two look-ahead reads below, and fails if a sio step is not followed by both
        // other fakes.
        ASSERT_LT(i + 2, g_log.size());
        std::string n = g_log[i].substr(4);
        EXPECT_EQ(g_log[i + 1], "cdrom " + n);
        EXPECT_EQ(g_log[i + 2], "dma " + n);
        steps.push_back((uint32_t)std::stoul(n));
    }
    // 250 cycles hold two events 100 apart. Each splits into the 99 cycles before it and the event
    // cycle itself, and the last 50 reach no third event.
    EXPECT_EQ(steps, (std::vector<uint32_t>{99, 1, 99, 1, 50}));
    EXPECT_EQ(psx_cycle_count, 250u);
}

TEST_F(ServiceOrder, SpuSampleEventIsOffWithoutIrqEnable) {
    psx_set_midframe_audio_pump(pump);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    psx_set_midframe_audio_pump(nullptr);
}
}  // namespace
