// The widescreen engine's 4:3 decision state in a machine state: saved while widescreen is on,
// restored whole, refused whole when damaged (the machine unchanged), and reset by a state that
// does not hold it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boot_state.h"
#include "psx_machine.h"
#include "psx_snapshot_sections.h"
#include "state_test_util.h"
#include "ws_bdx.h"
#include "ws_engine.h"

namespace {

class WsState : public StateTest {
protected:
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        StateTest::TearDown();
    }
    // A decision in mid-hold: an active world latch from a sustained overhang.
    void decide_wide(uint32_t frame) {
        gpu_ws_configure(16, 9, 0, 0, 1);
        const uint32_t values[1] = {0};
        gpu_ws_set_gameplay_state_gate(0x80000100, values, 1);
        psx_frame_count_set(frame);
        ws_sust_ovh_stamp = frame;
        ASSERT_EQ(gpu_ws_present_native_43(), 0);
        ws_sust_ovh_stamp = frame - 1000;
    }
    int load(const std::vector<uint8_t> &b) {
        return boot_state_load_buffer(b.data(), b.size(), kTestBios, kTestEntry, &cpu);
    }
};

TEST_F(WsState, DecisionStateIsSavedAndRestored) {
    const uint32_t f = (uint32_t)psx_frame_count() + 100;
    decide_wide(f);
    ws_bdx_clear();
    ws_bdx.repeated = 1;
    const std::vector<uint8_t> blob = save_compressed();
    bool found = false;
    for (const BlobSection &s : blob_sections(blob)) found |= s.id == BS_WS_DECISION;
    ASSERT_TRUE(found);
    ws_reset_frame_trackers(f);   // the latch forgotten
    ws_bdx_clear();
    ASSERT_EQ(load(blob), 1);
    psx_frame_count_set(f + 3);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "the loaded latch still holds the world";
    EXPECT_EQ(ws_bdx.repeated, 1);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
}

TEST_F(WsState, DamagedSectionIsRefusedAndChangesNothing) {
    decide_wide((uint32_t)psx_frame_count() + 100);
    std::vector<uint8_t> raw = capture_raw();
    for (const BlobSection &s : blob_sections(raw))
        if (s.id == BS_WS_DECISION) raw[s.payload + 9] ^= 0x04;
    blob_reseal(raw);
    const std::vector<uint8_t> before = capture_raw();
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(raw), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("widescreen: decision state check failed"),
              std::string::npos);
    EXPECT_EQ(capture_raw(), before);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
}

TEST_F(WsState, StateWithoutTheSectionLoadsAndResetsTheDecision) {
    const uint32_t f = (uint32_t)psx_frame_count() + 100;
    decide_wide(f);
    const std::vector<uint8_t> without = blob_without(save_compressed(), BS_WS_DECISION);
    ASSERT_EQ(load(without), 1);
    psx_frame_count_set(f + 3);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the latch starts afresh";
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    bool found = false;
    for (const BlobSection &s : blob_sections(save_compressed())) found |= s.id == BS_WS_DECISION;
    EXPECT_FALSE(found) << "4:3 sessions keep their layout";
}

}  // namespace
