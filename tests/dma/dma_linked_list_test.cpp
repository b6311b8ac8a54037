// GPU linked-list DMA: the walker's timing and budget, the CPU hold with devices serviced at
// every word, cancel, render passes and host draw ranges.
#include <vector>

#include "dma.h"
#include "dma_fakes.h"
#include "dma_gpu_linked_list.h"
#include "ws_engine.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_test_irq.h"
#include "timers.h"
#include "psx_store_slow.h"

namespace {

constexpr uint32_t kListChcr = 0x01000401;   // start, sync mode 2, from RAM

// Writes a node at offset: header with count and next, then the payload words.
void node(uint32_t offset, uint32_t next, const std::vector<uint32_t> &payload) {
    ram_put(offset, (uint32_t)payload.size() << 24 | next);
    for (size_t i = 0; i < payload.size(); i++) ram_put(offset + 4 + 4 * (uint32_t)i, payload[i]);
}

// A walker driven by test callbacks that note each event with the cycle it happened on.
struct Recorder {
    uint32_t cycle = 0;
    std::vector<uint32_t> mem;
    std::vector<std::pair<uint32_t, uint32_t>> events;   // (cycle, what): 1000+count begin, word, 9999 end
    int stopped = -1;
};
uint32_t rec_read(void *c, uint32_t a) { return static_cast<Recorder *>(c)->mem[a / 4]; }
int rec_begin(void *c, uint32_t, uint32_t n) {
    Recorder *r = static_cast<Recorder *>(c);
    r->events.push_back({r->cycle, 1000 + n});
    return 1;
}
void rec_emit(void *c, uint32_t, uint32_t w) {
    Recorder *r = static_cast<Recorder *>(c);
    r->events.push_back({r->cycle, w});
}
void rec_complete(void *c, int stopped) {
    Recorder *r = static_cast<Recorder *>(c);
    r->events.push_back({r->cycle, 9999});
    r->stopped = stopped;
}
const DmaGpuLlOps kRecOps = {nullptr, rec_read, nullptr, rec_begin, rec_emit, rec_complete};

void step_cycles(DmaGpuLinkedList &w, Recorder &r, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        r.cycle++;
        dma_gpu_ll_advance(&w, 1, &kRecOps, &r);
    }
}

TEST(DmaGpuWalker, EachWordCostsOneCycleHeadersIncluded) {
    Recorder r;
    r.mem = {0x03000010u, 0xAA, 0xBB, 0xCC, 0x00FFFFFFu};   // 3 words, then a header-only end node
    DmaGpuLinkedList w;
    dma_gpu_ll_start(&w, 0, 100);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
    step_cycles(w, r, 5);
    std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 1003}, {2, 0xAA}, {3, 0xBB}, {4, 0xCC}, {5, 1000}, {5, 9999}};
    EXPECT_EQ(r.events, want);
    EXPECT_EQ(r.stopped, 0);
    EXPECT_EQ(w.active, 0);
    EXPECT_EQ(w.words_read, 5u);
    EXPECT_EQ(w.rank, 0);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 0xFFFFFFFFu);
}

TEST(DmaGpuWalker, LargeAdvanceEqualsSingleSteps) {
    Recorder a, b;
    a.mem = {0x0200000Cu, 1, 2, 0x01FFFFFFu, 3};
    b.mem = a.mem;
    DmaGpuLinkedList wa, wb;
    dma_gpu_ll_start(&wa, 0, 100);
    dma_gpu_ll_start(&wb, 0, 100);
    step_cycles(wa, a, 5);
    dma_gpu_ll_advance(&wb, 5, &kRecOps, &b);
    ASSERT_EQ(a.events.size(), b.events.size());
    for (size_t i = 0; i < a.events.size(); i++) EXPECT_EQ(a.events[i].second, b.events[i].second);
    EXPECT_EQ(wb.active, 0);
}

TEST(DmaGpuWalker, CircularListStopsAtTheNodeBudget) {
    Recorder r;
    r.mem = {0x00000000u};   // header-only node pointing at itself
    DmaGpuLinkedList w;
    dma_gpu_ll_start(&w, 0, 5);
    step_cycles(w, r, 5);
    EXPECT_EQ(w.active, 1);
    EXPECT_EQ(w.nodes, 5u);
    step_cycles(w, r, 1);
    EXPECT_EQ(w.active, 0);
    EXPECT_EQ(w.stopped, 1);
    EXPECT_EQ(r.stopped, 1);
    EXPECT_EQ(r.events.back(), (std::pair<uint32_t, uint32_t>{6, 9999}));
}

class DmaLinkedList : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        dma_write(DMA_DPCR_ADDR, 0x0FFFFFFF);
        dma_write(DMA_DICR_ADDR, 0x00840000);   // master and channel 2's enable
    }
    void kick(uint32_t madr) {
        dma_write(chan_reg(2, 0), madr);
        dma_write(chan_reg(2, 1), 0);
        dma_write(chan_reg(2, 2), kListChcr);
    }
};

TEST_F(DmaLinkedList, CpuHoldSendsTheListInGuestTime) {
    node(0x100, 0x200, {});
    node(0x200, 0x300, {0x11, 0x22});
    node(0x300, 0xFFFFFF, {0x33});
    uint64_t c0 = psx_cycle_count;
    kick(0x80000100);
    // 3 headers + 3 payload words, one cycle each.
    EXPECT_EQ(psx_cycle_count - c0, 6u);
    ASSERT_EQ(g_fake.gp0.size(), 3u);
    EXPECT_EQ(g_fake.gp0[0].source, 0x204u);
    EXPECT_EQ(g_fake.gp0[0].cycle, c0 + 3);
    EXPECT_EQ(g_fake.gp0[0].rank, 0);        // after the header-only node
    EXPECT_EQ(g_fake.gp0[2].source, 0x304u);
    EXPECT_EQ(g_fake.gp0[2].word, 0x33u);
    EXPECT_EQ(g_fake.gp0[2].cycle, c0 + 6);
    EXPECT_EQ(dma_read(chan_reg(2, 0)), 0xFFFFFFu);
    EXPECT_EQ(dma_read(chan_reg(2, 2)), 0x00000401u);
    EXPECT_EQ(dma_read(DMA_DICR_ADDR), 0x84840000u);
    EXPECT_EQ(i_stat & 8u, 8u);
    EXPECT_EQ(gp0_ot_rank, 0xFFFF);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

TEST_F(DmaLinkedList, SingleHeaderOnlyNodeTakesOneCycle) {
    node(0x100, 0xFFFFFF, {});
    uint64_t c0 = psx_cycle_count;
    kick(0x100);
    EXPECT_EQ(psx_cycle_count - c0, 1u);
    EXPECT_TRUE(g_fake.gp0.empty());
    EXPECT_EQ(dma_read(chan_reg(2, 0)), 0xFFFFFFu);
    DmaGpuOtStats s;
    dma_debug_get_gpu_ot_stats(&s);
    EXPECT_EQ(s.nodes_last, 1u);
}

TEST_F(DmaLinkedList, TimerEventInsideALongListLandsOnItsCycle) {
    std::vector<uint32_t> payload(200);
    for (uint32_t i = 0; i < 200; i++) payload[i] = i;
    node(0x1000, 0xFFFFFF, payload);
    psx_devices_service_to_now();
    uint64_t c0 = psx_cycle_count;
    timers_write(0x1F801108, 100);          // target 100
    timers_write(0x1F801104, 0x10);         // IRQ on target, system clock; count restarts at 0
    kick(0x1000);
    ASSERT_EQ(g_fake.gp0.size(), 200u);
    for (uint32_t k = 0; k < 200; k++) ASSERT_EQ(g_fake.gp0[k].cycle, c0 + 2 + k) << k;
    // The counter reaches 100 at c0 + 100; on that cycle the DMA steps before the timers.
    EXPECT_EQ(g_fake.gp0[98].cycle, c0 + 100);
    EXPECT_EQ(g_fake.gp0[98].timer0_fired, 0u);
    EXPECT_EQ(g_fake.gp0[99].timer0_fired, 1u);
    EXPECT_EQ(i_stat & (1u << 4), 1u << 4);
}

TEST_F(DmaLinkedList, CircularListEndsAfterTheBudgetAndCompletes) {
    node(0x400, 0x400, {});
    uint64_t c0 = psx_cycle_count;
    kick(0x400);
    EXPECT_EQ(psx_cycle_count - c0, (uint64_t)DMA_GPU_LL_NODE_BUDGET + 1);
    EXPECT_EQ(dma_read(chan_reg(2, 0)), 0x400u);
    EXPECT_EQ(dma_read(DMA_DICR_ADDR) & 0x04000000u, 0x04000000u);
}

TEST_F(DmaLinkedList, CancelStopsTheWalkWithoutIrq) {
    DmaGpuOtStats s0;                       // the statistics run on across machine resets
    dma_debug_get_gpu_ot_stats(&s0);
    node(0x100, 0xFFFFFF, {1, 2, 3, 4});
    psx_in_device_service = 1;              // no hold: the walk runs from dma_advance
    kick(0x100);
    psx_in_device_service = 0;
    dma_advance(2);
    EXPECT_EQ(g_fake.gp0.size(), 1u);
    kick(0x100);                            // a second start keeps the running walk
    EXPECT_EQ(g_fake.gp0.size(), 4u);       // and holds the CPU again
    node(0x100, 0xFFFFFF, {1, 2, 3, 4, 5, 6, 7, 8});
    psx_in_device_service = 1;
    kick(0x100);
    psx_in_device_service = 0;
    dma_advance(3);
    psx_irq_set_stat(0);
    dma_write(chan_reg(2, 2), 0x00000401);
    dma_advance(100);
    EXPECT_EQ(g_fake.gp0.size(), 6u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(dma_read(chan_reg(2, 0)), 0x100u);       // MADR keeps its value
    DmaGpuOtStats s;
    dma_debug_get_gpu_ot_stats(&s);
    EXPECT_EQ(s.starts - s0.starts, 2u);
    EXPECT_EQ(s.starts_dropped - s0.starts_dropped, 1u);
    EXPECT_EQ(s.cancels - s0.cancels, 1u);
    EXPECT_EQ(s.cancel_ring[s0.cancel_ring_count % 8].words, 3u);
    EXPECT_EQ(gp0_ot_rank, 0xFFFF);
}

TEST_F(DmaLinkedList, RenderPassSendsTheWholeListDuringTheWrite) {
    node(0x100, 0x200, {7});
    node(0x200, 0xFFFFFF, {8, 9});
    psx_set_render_pass_active(1);
    uint64_t c0 = psx_cycle_count;
    kick(0x100);
    EXPECT_EQ(psx_cycle_count, c0);
    EXPECT_EQ(g_fake.gp0.size(), 3u);
    EXPECT_EQ(dma_read(DMA_DICR_ADDR) & 0x04000000u, 0x04000000u);
}

TEST_F(DmaLinkedList, HostDrawRangeSkipsGuestTimeForDrawPackets) {
    uint32_t base = psx_mod_gpu_dma_memory_alloc(64, 4);
    uint32_t a = base & 0xFFFFFF;
    // Node 1: E1 + flat triangle (1 + 4 words). Node 2: a line (0x40), walked in guest time.
    uint32_t list[] = {0x05000000u | (a + 24), 0xE1000000u, 0x20FFFFFFu, 1, 2, 3,
                       0x03FFFFFFu, 0x40000000u, 4, 5};
    ASSERT_EQ(psx_mod_write_gpu_draw_memory(base, list, sizeof list), 1);
    ASSERT_EQ(psx_mod_set_host_gpu_draw_range(0, base, 64), 1);
    uint64_t c0 = psx_cycle_count;
    kick(base);
    ASSERT_EQ(g_fake.gp0.size(), 8u);
    EXPECT_EQ(g_fake.gp0[0].cycle, c0);         // fast path: no guest time
    EXPECT_EQ(g_fake.gp0[4].cycle, c0);
    EXPECT_EQ(psx_cycle_count - c0, 4u);        // the line node: header and 3 words
    uint64_t nodes, words;
    dma_debug_host_draw(&nodes, &words);
    EXPECT_EQ(nodes, 1u);
    EXPECT_EQ(words, 6u);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(2, base, 64), 0);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, base + 2, 64), 0);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x80001000, 64), 0);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, base, 0), 1);
}

}  // namespace
