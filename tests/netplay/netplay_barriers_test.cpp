// The barriers' rules that need no link: the admission wait text of each stage, the seat whose
// card becomes the host's card 2, and the host's refusal of card uploads that are not the
// expected guest's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay_barriers_internal.h"
#include "psx_netplay.h"

namespace {

struct WaitCase {
    const char *name;
    uint32_t stage;
    uint32_t load_applied, ready_acked, guest_memcard, guest_card_done;
    int starving;
    const char *want;
};

class BarrierWaitText : public ::testing::TestWithParam<WaitCase> {
protected:
    void TearDown() override { np_barrier() = NetplayBarrier{}; }
};

TEST_P(BarrierWaitText, NamesTheStageAndWhatAdmissionWaitsFor) {
    const WaitCase &c = GetParam();
    NetplayBarrier &b = np_barrier();
    b = NetplayBarrier{};
    b.stage = c.stage;
    b.load_applied = c.load_applied;
    b.ready_acked = c.ready_acked;
    b.guest_memcard = c.guest_memcard;
    b.guest_card_done = c.guest_card_done;
    char text[64] = "stale";
    np_barrier_wait_detail(text, sizeof text, "wait_remote_input", c.starving);
    EXPECT_STREQ(text, c.want);
}

// Without a session no transfer reports progress; no load is pending.
INSTANTIATE_TEST_SUITE_P(
    Stages, BarrierWaitText,
    ::testing::Values(WaitCase{"none", kBarrierNone, 0, 0, 0, 1, 0, ""},
                      WaitCase{"guest_card_awaited", kBarrierNone, 0, 0, 1, 0, 0, "mc_guest_wait"},
                      WaitCase{"guest_card_handled", kBarrierNone, 0, 0, 1, 1, 0, ""},
                      WaitCase{"mc_upload", kBarrierMcUpload, 0, 0, 0, 1, 0, "mc_upload"},
                      WaitCase{"mc_probe", kBarrierMcProbe, 0, 0, 0, 1, 0, "mc_probe"},
                      WaitCase{"mc_xfer", kBarrierMcXfer, 0, 0, 0, 1, 0, "mc_xfer"},
                      WaitCase{"save_coord", kBarrierSaveCoord, 0, 0, 0, 1, 0, "save_coord"},
                      WaitCase{"save_probe", kBarrierSaveProbe, 0, 0, 0, 1, 0, "save_probe"},
                      WaitCase{"save_xfer", kBarrierSaveXfer, 0, 0, 0, 1, 0, "save_xfer"},
                      WaitCase{"load_probe", kBarrierLoadProbe, 0, 0, 0, 1, 0, "load_probe"},
                      WaitCase{"load_xfer", kBarrierLoadXfer, 0, 0, 0, 1, 0, "load_xfer"},
                      WaitCase{"load_applied", kBarrierLoadApplying, 0, 0, 0, 1, 1, "load_apply_done+wait_remote_input"},
                      WaitCase{"load_ready", kBarrierLoadReady, 0, 0, 0, 1, 0, "load_ready+wait_remote_input"},
                      WaitCase{"load_ready_applied", kBarrierLoadReady, 1, 0, 0, 1, 0,
                               "load_ready_wait_peer+wait_remote_input"},
                      WaitCase{"load_ready_acked", kBarrierLoadReady, 1, 1, 0, 1, 0,
                               "load_ready_admit+wait_remote_input"}),
    [](const auto &i) { return std::string(i.param.name); });

struct UploaderCase {
    const char *name;
    int port_map_valid;
    int ports[3];
    int host_spectates;
    int want;
};

class CardUploader : public ::testing::TestWithParam<UploaderCase> {};

TEST_P(CardUploader, IsThePlayerOfTheSecondPadPort) {
    const UploaderCase &c = GetParam();
    EXPECT_EQ(np_card_uploader_seat(c.port_map_valid, c.ports, c.host_spectates), c.want);
}

INSTANTIATE_TEST_SUITE_P(Rules, CardUploader,
                         ::testing::Values(UploaderCase{"two_players", 0, {-1, -1, -1}, 0, 1},
                                           UploaderCase{"spectating_host", 0, {-1, -1, -1}, 1, 2},
                                           UploaderCase{"mapped_guest", 1, {0, 1, -1}, 0, 1},
                                           UploaderCase{"mapped_third_seat", 1, {0, 0, 1}, 0, 2},
                                           UploaderCase{"mapped_host", 1, {1, 0, -1}, 0, 0},
                                           UploaderCase{"no_second_port", 1, {0, 0, 0}, 0, 1}),
                         [](const auto &i) { return std::string(i.param.name); });

struct UploadCase {
    const char *name;
    uint32_t guest_memcard;
    int seat;
    uint32_t tag;
    size_t size;
    const char *want_line;
    uint32_t want_done;
};

class CardUploadTaken : public ::testing::TestWithParam<UploadCase> {
protected:
    void TearDown() override { np_barrier() = NetplayBarrier{}; }
};

// Without a session the uploader is seat 1. None of these installs a card: nothing is written.
TEST_P(CardUploadTaken, OnlyTheUploadersOwnCardCounts) {
    const UploadCase &c = GetParam();
    NetplayBarrier &b = np_barrier();
    b = NetplayBarrier{};
    b.guest_memcard = c.guest_memcard;
    std::vector<uint8_t> blob(c.size, 0);
    blob[0] = 1;
    testing::internal::CaptureStdout();
    np_mc_take_upload(c.seat, c.tag, blob.data(), (uint32_t)blob.size());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.want_line), std::string::npos) << out;
    EXPECT_EQ(b.guest_card_done, c.want_done);
    EXPECT_EQ(b.host_card_sandbox, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, CardUploadTaken,
    ::testing::Values(
        UploadCase{"other_seat", 1, 2, 2, kCardUploadBytes,
                   "psxzorvek: netplay ignoring MEMCARD upload from seat 2 tagged seat 2 (guest_memcard=1)", 0},
        UploadCase{"tag_of_another_seat", 1, 1, 2, kCardUploadBytes,
                   "psxzorvek: netplay ignoring MEMCARD upload from seat 1 tagged seat 2 (guest_memcard=1)", 0},
        UploadCase{"guest_cards_off", 0, 1, 1, kCardUploadBytes,
                   "psxzorvek: netplay ignoring MEMCARD upload from seat 1 tagged seat 1 (guest_memcard=0)", 0},
        UploadCase{"one_byte_short", 1, 1, 1, kCardUploadBytes - 1,
                   "psxzorvek: netplay MEMCARD upload — seat 1 has no card; using host cards", 1}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
