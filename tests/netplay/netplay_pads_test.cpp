// The netplay pad frame: normalisation, the fixed pads, frames and input-history rows, the
// sample the transport takes, the NeGcon's bytes in SIO, a spectating host's muted pad and the
// pads' continuity after a snapshot load into the local player's mapped port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu_state.h"
#include "netplay_env_guard.h"
#include "netplay_pads_link.h"
#include "psx_netplay.h"
#include "psx_test_machine.h"
#include "sio.h"

namespace {

// Checks how a controller state is cleaned up, converted and handed on, first as pure functions
// and then on a booted machine. The table-driven tests feed one value through a conversion and
// compare the whole result: raw pad to normalised pad, pad to history row and back, payload bytes
// to pad. The fixture tests work on shared pad state instead: a pad is staged, then sampled for
// the transport, read back live or merged into SIO. That state outlives a single test, so the
// fixture resets it before and after each one. Buttons are active low throughout: 0xFFFF is
// nothing pressed, 0x0000 everything.
struct NormalizeCase {
    const char *name;
    PsxNetPad in;
    PsxNetPad want;
};

class NetplayPadNormalize : public ::testing::TestWithParam<NormalizeCase> {};

// The rows pin the dead zone to 105 through 151: 104 and 152 pass unchanged, while 105, 110 and
// 151 become 128. In the kind 3 row the first axis goes from 110 to 128 and the other three values
// pass as they are. Kind 7 comes out as kind 0, and kind 0 centres all four axes but keeps the
// buttons. Each input has valid 0, so the final check shows that normalising sets it.
TEST_P(NetplayPadNormalize, DeadZonesAndKinds) {
    PsxNetPad p = GetParam().in;
    psx_netplay_normalize_pad(&p);
    const PsxNetPad &w = GetParam().want;
    EXPECT_EQ(p.buttons, w.buttons);
    EXPECT_EQ(p.lx, w.lx);
    EXPECT_EQ(p.ly, w.ly);
    EXPECT_EQ(p.rx, w.rx);
    EXPECT_EQ(p.ry, w.ry);
    EXPECT_EQ(p.pad_type, w.pad_type);
    EXPECT_EQ(p.valid, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayPadNormalize, ::testing::Values(
    NormalizeCase{"AnalogDeadZoneEdges", {0xFFFE, 100, 110, 151, 152, 1, 0}, {0xFFFE, 100, 128, 128, 152, 1, 1}},
    NormalizeCase{"JogConLikeAnalog", {0xFFFF, 104, 105, 200, 0, 2, 0}, {0xFFFF, 104, 128, 200, 0, 2, 1}},
    NormalizeCase{"NeGconOnlyTheTwist", {0xFFFF, 110, 200, 0, 255, 3, 0}, {0xFFFF, 128, 200, 0, 255, 3, 1}},
    NormalizeCase{"KindAboveThreeIsDigital", {0xFFF7, 1, 2, 3, 4, 7, 0}, {0xFFF7, 128, 128, 128, 128, 0, 1}},
    NormalizeCase{"DigitalCentresSticks", {0x0000, 0, 255, 0, 255, 0, 0}, {0x0000, 128, 128, 128, 128, 0, 1}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayPadRows, RoundTripKeepsTheNormalisedPad) {
    const PsxNetPad pad = {0x1234, 10, 250, 7, 8, 1, 1};
    ZNetInputRow row;
    netplay_ih_pad_to_frame(&pad, 77, 1, &row);
    EXPECT_EQ(row.tick, 77u);
    EXPECT_EQ(row.buttons, 0x1234);
    // The row keeps the left stick signed around 128: 10 - 128 = -118 and 250 - 128 = 122. The
    // right stick stays unsigned, 7 and 8.
    EXPECT_EQ(row.stick_x, -118);
    EXPECT_EQ(row.stick_y, 122);
    EXPECT_EQ(row.invented, 1);
    EXPECT_EQ(row.valid, 1);
    EXPECT_EQ(row.pad_kind, 1);
    EXPECT_EQ(row.right_x, 7);
    EXPECT_EQ(row.right_y, 8);
    PsxNetPad back;
    netplay_ih_frame_to_pad(&row, &back);
    // back starts uninitialised and is compared byte for byte, so the conversion has to write each
    // field, the kind and valid included.
    EXPECT_EQ(std::memcmp(&back, &pad, sizeof pad), 0);
}

// A null pad still gives a valid row, so a tick without input is a neutral tick and not a missing
// one.
TEST(NetplayPadRows, NullPadAndInvalidRowAreNeutralDigital) {
    ZNetInputRow row;
    netplay_ih_pad_to_frame(nullptr, 5, 0, &row);
    EXPECT_EQ(row.buttons, 0xFFFF);
    EXPECT_EQ(row.stick_x, 0);
    EXPECT_EQ(row.pad_kind, 0);
    EXPECT_EQ(row.valid, 1);
    // The row now claims every button is held but is marked invalid; its contents must be ignored,
    // not passed on as a press.
    row.valid = 0;
    row.buttons = 0x0000;
    PsxNetPad pad;
    netplay_ih_frame_to_pad(&row, &pad);
    const PsxNetPad want = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};
    EXPECT_EQ(std::memcmp(&pad, &want, sizeof pad), 0);
}

struct FrameCase {
    const char *name;
    uint8_t valid;
    uint16_t length;
    uint8_t bytes[8];
    PsxNetPad want;
};

class NetplayPadFromFrame : public ::testing::TestWithParam<FrameCase> {};

// The payload is eight bytes: buttons with the low byte first (0x34, 0x12 is 0x1234), four axes,
// kind, valid. A length of 7 or 0, or an invalid frame, gives the neutral pad of kind 1, unlike
// the kind 0 that an invalid history row gives. A whole payload is also normalised: kind 9 becomes
// 0 and its axes 128.
TEST_P(NetplayPadFromFrame, PayloadOrTheNeutralAnalogPad) {
    const FrameCase &c = GetParam();
    ZNetInputFrame f{};
    f.valid = c.valid;
    f.payload_len = c.length;
    std::memcpy(f.payload, c.bytes, 8);
    PsxNetPad pad;
    np_pad_from_frame(&f, &pad);
    EXPECT_EQ(std::memcmp(&pad, &c.want, sizeof pad), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayPadFromFrame, ::testing::Values(
    FrameCase{"Whole", 1, 8, {0x34, 0x12, 10, 250, 7, 8, 1, 1}, {0x1234, 10, 250, 7, 8, 1, 1}},
    FrameCase{"ShortPayload", 1, 7, {0, 0, 1, 2, 3, 4, 1, 1}, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1}},
    FrameCase{"EmptyDelayFrame", 1, 0, {}, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1}},
    FrameCase{"InvalidFrame", 0, 8, {0, 0, 1, 2, 3, 4, 1, 1}, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1}},
    FrameCase{"KindAboveThree", 1, 8, {0xF7, 0xFF, 1, 2, 3, 4, 9, 1}, {0xFFF7, 0x80, 0x80, 0x80, 0x80, 0, 1}}),
    [](const auto &i) { return std::string(i.param.name); });

class NetplayPads : public ::testing::Test {
protected:
    NetplayEnvGuard env;
    static inline CPUState s_ctx;
    // A failed boot ends SetUp at the assertion, and the test body is then skipped.
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_ctx));
        np_pads_reset();
    }
    // The session is shut down before the pads are reset, so nothing staged or sampled in a test
    // reaches the next one.
    void TearDown() override {
        psx_netplay_shutdown();
        np_pads_reset();
    }
    // Returns the start's own code, 0 on success; the captured stdout keeps its start line out of
    // the test log.
    static int start(PsxNetplayConfig c) {
        testing::internal::CaptureStdout();
        const int rc = psx_netplay_start(&c);
        testing::internal::GetCapturedStdout();
        return rc;
    }
    // Port 0 lets the system pick a free port, so a port in use elsewhere cannot fail the start.
    static PsxNetplayConfig lan_host() {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.enabled = 1;
        std::strcpy(c.bind, "127.0.0.1:0");
        c.transport = 2;
        return c;
    }
};

TEST_F(NetplayPads, NothingStagedSamplesTheNeutralAnalogPad) {
    ZNetInputFrame f{};
    np_pads_sample_local(12, &f, nullptr);
    const uint8_t want[8] = {0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    EXPECT_EQ(f.tick, 12u);
    EXPECT_EQ(f.payload_len, 8);
    EXPECT_EQ(f.valid, 1);
    EXPECT_EQ(std::memcmp(f.payload, want, 8), 0);
}

// The first axis is the twist and lands in sticks[0], with the other sticks centred. The remaining
// axes are reordered: ly 1, rx 2, ry 3 arrive as 2, 3, 1.
TEST_F(NetplayPads, NeGconBytesReachSioInItsOrder) {
    const PsxNetPad pad = {0xFFFF, 90, 1, 2, 3, 3, 1};
    psx_pad_apply_to_sio(0, &pad);
    uint8_t sticks[4], negcon[3];
    sio_get_pad_sticks(0, sticks);
    sio_get_pad_negcon(0, negcon);
    EXPECT_EQ(sticks[0], 90);
    EXPECT_EQ(sticks[1], 0x80);
    EXPECT_EQ(sticks[2], 0x80);
    EXPECT_EQ(sticks[3], 0x80);
    EXPECT_EQ(negcon[0], 2);
    EXPECT_EQ(negcon[1], 3);
    EXPECT_EQ(negcon[2], 1);
    EXPECT_EQ(sio_get_pad_request(0), 3);
}

TEST_F(NetplayPads, SpectatingHostStagesTheMutedPad) {
    PsxNetplayConfig c = lan_host();
    c.host_spectates = 1;
    ASSERT_EQ(start(c), 0);
    const PsxNetPad held = {0x0000, 0, 0, 255, 255, 1, 1};
    psx_netplay_stage_local(&held);
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 1);
    EXPECT_EQ(buttons, 0xFFFF);
    ZNetInputFrame f{};
    np_pads_sample_local(0, &f, nullptr);
    // Kind 0 here, where a sample with nothing staged has kind 1: the muted pad was really staged
    // in place of the held one.
    const uint8_t want[8] = {0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80, 0, 1};
    EXPECT_EQ(std::memcmp(f.payload, want, 8), 0);
}

TEST_F(NetplayPads, SnapshotLoadMergesIntoTheLocalPlayersMappedPort) {
    PsxNetplayConfig c = lan_host();
    c.has_port_map = 1;
    c.slot_port[0] = 1;   // the host plays on the second port
    c.slot_port[1] = 0;
    ASSERT_EQ(start(c), 0);
    ASSERT_EQ(psx_netplay_local_port(), 1);
    sio_set_pad_state_slot(0, 0xFFFF);
    sio_set_pad_state_slot(1, 0xFFFF);   // START released in the restored state
    const PsxNetPad start_held = {0xFFF7, 0x80, 0x80, 0x80, 0x80, 0, 1};
    psx_netplay_stage_local(&start_held);
    EXPECT_EQ(psx_netplay_on_rb_snap_loaded(), 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFF7) << "START held across the load stays pressed";
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "the other player's port is left alone";
}

// A pad can be staged without a session, but the load must report 0 and leave the restored buttons
// alone.
TEST_F(NetplayPads, SnapshotLoadWithoutASessionMergesNothing) {
    sio_set_pad_state_slot(0, 0xFFFF);
    const PsxNetPad start_held = {0xFFF7, 0x80, 0x80, 0x80, 0x80, 0, 1};
    psx_netplay_stage_local(&start_held);
    EXPECT_EQ(psx_netplay_on_rb_snap_loaded(), 0);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
}

}  // namespace
