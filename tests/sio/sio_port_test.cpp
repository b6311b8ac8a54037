// SIO0 port timing, cycle for cycle: byte time, ACK delay and visibility, the held byte, the
// event order, cancels and resets, the synchronous pad mode and the bus's width-aware access.
#include <cstdlib>

#include "psx_env.h"
#include "psx_loadstore.h"
#include "sio_fixture.h"
#include "sio_internal.h"

namespace {

class SioPort : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        sio_connect_pad(0);
    }
    // A snapshot of the present state with the given pacing counts patched in.
    void restore_with(std::initializer_list<std::pair<size_t, int32_t>> fields) {
        std::vector<uint8_t> snap(sio_snapshot_bytes());
        sio_snapshot_write(snap.data());
        for (auto [off, v] : fields)
            for (int k = 0; k < 4; k++) snap[off + k] = (uint8_t)((uint32_t)v >> (8 * k));
        ASSERT_EQ(sio_snapshot_read(snap.data(), snap.size()), 1);
    }
};

TEST_F(SioPort, OneByteCompletesAfter1088AndAcksAfter170More) {
    select(0);
    sio_write(SIO_TX, 0x01);
    EXPECT_EQ(sio_peek_stat() & 0x05, 0);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u);
    sio_advance(1087);
    EXPECT_EQ(sio_peek_stat() & 0x02, 0);
    sio_advance(1);
    EXPECT_EQ(sio_peek_stat() & 0x87, 0x07);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);
    sio_advance(169);
    EXPECT_EQ(i_stat & 0x80, 0u);
    sio_advance(1);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0x280);
    EXPECT_EQ(i_stat & 0x80, 0x80u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    EXPECT_TRUE(sio_read(SIO_STAT) & 0x80);
    EXPECT_TRUE(sio_read(SIO_STAT) & 0x80);
    EXPECT_FALSE(sio_read(SIO_STAT) & 0x80);
}

TEST_F(SioPort, SecondByteIsHeldAndStartsWhenTheFirstCompletes) {
    select(0);
    sio_write(SIO_TX, 0x01);
    sio_write(SIO_TX, 0x42);
    EXPECT_EQ(sio_peek_stat() & 0x04, 0);
    sio_advance(1088);
    EXPECT_EQ(sio_peek_stat() & 0x07, 0x06);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    sio_advance(1087);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    sio_advance(1);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);
    EXPECT_EQ(sio_peek_stat() & 0x07, 0x07);
}

TEST_F(SioPort, ThirdByteWhileOneShiftsAndOneIsHeldIsDropped) {
    select(0);
    uint64_t before[16], after[16];
    sio_get_pace_state(before);
    sio_write(SIO_TX, 0x01);
    sio_write(SIO_TX, 0x42);
    sio_write(SIO_TX, 0x00);
    sio_get_pace_state(after);
    EXPECT_EQ(after[10] - before[10], 1u);
    sio_advance(2 * 1088);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);   // the second byte's ACK, and nothing after it
    sio_advance(170);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, ByteCompletionRunsBeforeAnAckEdgeOfTheSameCycle) {
    select(0);
    restore_with({{475, 1}, {479, 1}, {484, 100}, {501, 1}, {505, 100}, {509, 0}});
    sio_advance(100);
    // The completion clears bit 7; had the ACK edge gone first, it would be clear now.
    EXPECT_TRUE(sio_peek_stat() & 0x80);
}

TEST_F(SioPort, AdvanceOfZeroDoesNothingAndTickOfZeroOnlyCounts) {
    restore_with({{521, 1}, {525, 2}});
    const uint64_t called = sio_get_advance_called();
    sio_advance(0);
    EXPECT_EQ(sio_get_advance_called(), called);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 2u);
    sio_tick(0);
    EXPECT_EQ(i_stat & 0x80, 0u);
    sio_tick(0);
    EXPECT_EQ(sio_peek_stat() & 0x285, 0x285);
    EXPECT_EQ(i_stat & 0x80, 0x80u);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 2);
}

TEST_F(SioPort, AcknowledgeClearsAckAndInterruptBitsAtOnce) {
    select(0);
    sio_write(SIO_TX, 0x01);
    sio_advance(1088 + 170);
    ASSERT_EQ(sio_peek_stat() & 0x280, 0x280);
    sio_write(SIO_CTRL, 0x1013);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 0);
}

TEST_F(SioPort, DroppingTxEnableCancelsTheShiftingByte) {
    select(0);
    sio_write(SIO_TX, 0x01);
    sio_advance(500);
    sio_write(SIO_CTRL, 0x1002);
    EXPECT_EQ(sio_peek_stat() & 0x05, 0x05);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    sio_advance(5000);
    EXPECT_EQ(sio_peek_stat() & 0x82, 0);
    EXPECT_EQ(i_stat, 0u);
}

TEST_F(SioPort, MaskWithoutSioBitHasNoEvent) {
    select(0);
    sio_write(SIO_TX, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0), 0xFFFFFFFFu);
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
}

TEST_F(SioPort, AdvanceWalksEventToEventWithinOneCall) {
    select(0);
    sio_write(SIO_TX, 0x01);
    sio_write(SIO_TX, 0x42);
    sio_advance(1088 + 170 + 10);   // first completion, first ACK edge, 10 cycles of the second byte
    EXPECT_EQ(i_stat & 0x80, 0x80u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u - 170 - 10);
}

TEST_F(SioPort, TxWriteWithTransmitOffIsCountedAndIgnored) {
    sio_write(SIO_CTRL, 0x0002);
    const uint32_t gated = sio_get_tx_gated();
    sio_write(SIO_TX, 0x01);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    EXPECT_EQ(sio_peek_stat(), 0x0005);
}

TEST_F(SioPort, ResetBitClearsRegistersAndPacing) {
    sio_write(SIO_MODE, 0x000D);
    sio_write(SIO_BAUD, 0x0088);
    select(0);
    sio_write(SIO_TX, 0x01);
    sio_write(SIO_CTRL, 0x0040);
    EXPECT_EQ(sio_read(SIO_CTRL), 0u);
    EXPECT_EQ(sio_read(SIO_MODE), 0u);
    EXPECT_EQ(sio_read(SIO_BAUD), 0u);
    EXPECT_EQ(sio_read(SIO_STAT), 0x0005u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, NoDeviceAnswersAnUnknownFirstByte) {
    const auto x = transfer(0, {0x55});
    EXPECT_EQ(x[0].rx, 0xFF);
    EXPECT_FALSE(x[0].ack);
}

TEST_F(SioPort, SelectReleasedEndsThePadTransfer) {
    select(0);
    exchange(0x01);
    deselect();
    select(0);
    const SioExchange e = exchange(0x42);   // a new transfer: 0x42 is no pad address
    EXPECT_EQ(e.rx, 0xFF);
    EXPECT_FALSE(e.ack);
}

TEST_F(SioPort, SynchronousPadModeAnswersAtOnceAndAcksAfter1258) {
    setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    psx_env_forget_all();
    sio_port_forget_env();
    select(0);
    sio_write(SIO_TX, 0x01);
    EXPECT_EQ(sio_peek_stat() & 0x07, 0x02);
    sio_write(SIO_TX, 0x42);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1258u);
    sio_advance(1257);
    EXPECT_EQ(i_stat & 0x80, 0u);
    sio_advance(1);
    EXPECT_EQ(i_stat & 0x80, 0x80u);
    deselect();
    // Card bytes stay paced.
    select(0);
    sio_write(SIO_TX, 0x81);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u);
    unsetenv("PSX_SIO_PAD_SYNC_RX");
    psx_env_forget_all();
    sio_port_forget_env();
}

// Guest stores through the bus land in the register at their address, a word keeping its low
// halfword (the console drops the rest); a byte in the register under its lane. CTRL
// (0x1F80104A) and BAUD (0x1F80104E) do not start on a word: sending a byte to the register at
// address & ~3 would put CTRL's bytes into MODE and drop BAUD's.
struct WidthCase {
    const char *name;
    uint32_t address;
    int width;
    uint32_t value;
    uint16_t want_mode, want_ctrl, want_baud;
};

class SioWidth : public SioTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(SioWidth, BusStoresLandInTheRegistersTheyCover) {
    const WidthCase &c = GetParam();
    if (c.width == 1) psx_write_byte(c.address, c.value);
    else if (c.width == 2) psx_write_half(c.address, c.value);
    else psx_write_word(c.address, c.value);
    EXPECT_EQ(sio_read(SIO_MODE), c.want_mode);
    EXPECT_EQ(sio_read(SIO_CTRL), c.want_ctrl);
    EXPECT_EQ(sio_read(SIO_BAUD), c.want_baud);
}

INSTANTIATE_TEST_SUITE_P(Stores, SioWidth,
                         ::testing::Values(WidthCase{"ctrl_half", 0x1F80104A, 2, 0x1003, 0, 0x1003, 0},
                                           WidthCase{"mode_half", 0x1F801048, 2, 0x000D, 0x000D, 0, 0},
                                           WidthCase{"mode_word_keeps_ctrl", 0x1F801048, 4, 0x0012000D, 0x000D, 0, 0},
                                           WidthCase{"word_below_baud_misses_it", 0x1F80104C, 4, 0x00880000, 0, 0, 0},
                                           WidthCase{"ctrl_low_byte", 0xBF80104A, 1, 0x03, 0, 0x0003, 0},
                                           WidthCase{"ctrl_high_byte", 0x1F80104B, 1, 0x20, 0, 0x2000, 0},
                                           WidthCase{"mode_high_byte", 0xBF801049, 1, 0x01, 0x0100, 0, 0},
                                           WidthCase{"baud_low_byte", 0xBF80104E, 1, 0x88, 0, 0, 0x0088},
                                           WidthCase{"sio1_ignored", 0x1F80105A, 2, 0xFFFF, 0, 0, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(SioPort, GuestByteLoadsReadTheirLane) {
    sio_write(SIO_MODE, 0x000D);
    sio_write(SIO_BAUD, 0x0088);
    select(0);   // CTRL 0x1003
    sio_write(SIO_TX, 0x01);
    sio_advance(1088 + 170);   // the pad answers and ACKs: STAT bit 9 (interrupt) set
    ASSERT_EQ(sio_peek_stat() & 0x0200, 0x0200);
    EXPECT_EQ(psx_read_byte(0xBF801045), 0x02) << "STAT bits 8-15";
    EXPECT_EQ(psx_read_byte(0xBF801048), 0x0D);
    EXPECT_EQ(psx_read_byte(0xBF80104A), 0x03) << "CTRL, not MODE";
    EXPECT_EQ(psx_read_byte(0xBF80104B), 0x10);
    EXPECT_EQ(psx_read_byte(0xBF80104E), 0x88) << "BAUD";
    EXPECT_EQ(psx_read_byte(0xBF801040), 0xFF) << "RX data: the pad's first answer";
    EXPECT_EQ(sio_peek_stat() & 0x02, 0) << "the RX read took the byte";
}

TEST_F(SioTest, BusReadsTakeTheRegisterAtTheAddressOrUnderTheLane) {
    sio_write(SIO_MODE, 0x000D);
    sio_write(SIO_CTRL, 0x2002);
    EXPECT_EQ(g_sio_device.io_read(0x1F801048, 4), 0x000Du) << "MODE alone, not CTRL above it";
    EXPECT_EQ(g_sio_device.io_read(0x1F80104C, 4), 0u) << "nothing at 0x1F80104C, BAUD above it";
    EXPECT_EQ(g_sio_device.io_read(0x1F80104B, 1) & 0xFF, 0x20u);
    EXPECT_EQ(g_sio_device.io_read(0x1F801044, 2) & 0xFFFF, 0x0005u);
    EXPECT_EQ(g_sio_device.io_read(0x1F801054, 2), 0u);
}

}  // namespace
