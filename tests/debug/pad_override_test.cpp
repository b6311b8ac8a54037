// The headless hand-over of debug pad words to the SIO pads.
#include <gtest/gtest.h>

#include "cpu_state.h"
#include "pad_override.h"
#include "psx_test_machine.h"
#include "sio.h"

namespace {

class PadOverride : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&m_cpu));
        pad_override_apply(1, -1);
        pad_override_apply(2, -1);
    }
    void TearDown() override { pad_override_set_live(1, 0xFFFF); }
    CPUState m_cpu{};
};

TEST_F(PadOverride, Port1WordReplacesTheLiveWordUntilReleased) {
    sio_connect_pad(0);
    pad_override_set_live(1, 0xFFFE);
    pad_override_apply(1, 0xFFBF);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFBF);
    EXPECT_EQ(pad_override_applied(1), 0xFFBF);
    pad_override_apply(1, -1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
    EXPECT_EQ(pad_override_applied(1), -1);
}

TEST_F(PadOverride, Port2IsConnectedOnDemandAndReleasedAfter) {
    ASSERT_EQ(sio_get_pad_connected(1), 0);
    pad_override_apply(2, 0x1FFF7);
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFF7);
    pad_override_apply(2, -1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
}

}  // namespace
