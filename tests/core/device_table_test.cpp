// The bus through the device table: a fake entry sees every access with its width and the
// stored bits only; narrow stores never read a register back; the root counters merge a byte
// store with the stored register, not with a read.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "psx_machine.h"
#include "psx_test_machine.h"
#include "timers.h"

namespace {

struct Access {
    char kind;
    uint32_t phys, value;
    int width;
    bool operator==(const Access &) const = default;
};
std::vector<Access> g_seen;

uint32_t fake_read(uint32_t phys, int width) {
    g_seen.push_back({'r', phys, 0, width});
    return 0xA1B2C3D4u;
}
void fake_write(uint32_t phys, uint32_t value, int width) { g_seen.push_back({'w', phys, value, width}); }

// Sits where the MDEC answers, in the MDEC's place in the list.
const PsxDevice kFakeMdec = {.name = "mdec", .io_base = 0x1F801820, .io_size = 8, .io_read = fake_read,
                             .io_write = fake_write, .dma = {{.channel = -1}, {.channel = -1}}};

class DeviceTable : public CoreTest {
protected:
    void SetUp() override {
        size_t n = 0;
        const PsxDevice *const *list = psx_test_devices_with(&kFakeMdec, &n);
        ASSERT_TRUE(psx_test_boot(&ctx, nullptr, list, n));
        g_seen.clear();
    }
    void TearDown() override { psx_test_boot(&ctx); }
};

TEST_F(DeviceTable, AccessesReachTheEntryWithTheirWidth) {
    psx_write_byte(0x1F801825, 0x1FF);
    psx_write_half(0x1F801822, 0x12345);
    psx_write_word(0x1F801824, 0xCAFEF00Du);
    EXPECT_EQ(psx_read_byte(0x1F801821), 0xD4u) << "the bus keeps the low bits the width asks for";
    EXPECT_EQ(psx_read_half(0x1F801826), 0xC3D4u);
    EXPECT_EQ(psx_read_word(0x1F801820), 0xA1B2C3D4u);
    std::vector<Access> want = {{'w', 0x1F801825, 0xFF, 1},   {'w', 0x1F801822, 0x2345, 2},
                                {'w', 0x1F801824, 0xCAFEF00Du, 4}, {'r', 0x1F801821, 0, 1},
                                {'r', 0x1F801826, 0, 2},           {'r', 0x1F801820, 0, 4}};
    EXPECT_EQ(g_seen, want) << "narrow stores arrive as stores only, never as a read and a merge";
}

TEST_F(DeviceTable, OutsideTheEntryIsOpenBus) {
    uint64_t open_reads = g_bus_counts.openbus_reads;
    EXPECT_EQ(psx_read_word(0x1F801828), 0u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(g_bus_counts.openbus_reads, open_reads + 1);
}

TEST_F(DeviceTable, LookupByNameAndChannel) {
    EXPECT_EQ(psx_machine_device("mdec"), &kFakeMdec);
    EXPECT_EQ(psx_machine_device("timers"), &g_timers_device);
    EXPECT_EQ(psx_machine_device("nope"), nullptr);
    int hook = -1;
    EXPECT_EQ(psx_machine_dma_device(2, &hook)->name, std::string("gpu"));
    EXPECT_EQ(hook, 0);
    EXPECT_EQ(psx_machine_dma_device(0, &hook), nullptr) << "the fake has no DMA channels";
}

TEST_F(DeviceTable, RootCounterByteStoreMergesTheStoredRegister) {
    const uint32_t mode = TIMERS_BASE + 4, target = TIMERS_BASE + 8;
    psx_write_word(target, 4);
    psx_write_word(mode, 0x0008);      // reset at target
    timers_advance(4);                 // reaches the target: bit 11 set
    ASSERT_NE(timers_peek(mode) & 0x800u, 0u);
    psx_write_byte(target + 1, 0x01);  // target 0x0104 through its high byte
    EXPECT_EQ(timers_peek(target), 0x0104u) << "the other byte comes from the stored register";
    EXPECT_NE(timers_peek(mode) & 0x800u, 0u) << "the store read nothing back";
}

}  // namespace
