// The auto-UI: the prepass over a linked list sent by DMA (what it keeps, rejects and drops by
// rank), grouping and anchors, the narrowing of the kept pieces as the list draws, validation
// against a list that changed, the centred split-screen item, the readout and the render-pass
// checkpoint; on a machine booted through its own start with a 320 x 240 display in 16:9
// projection mode and the recording back end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "../debug/debug_command_run.h"
#include "cpu_state.h"
#include "dma.h"
#include "gpu.h"
#include "gpu_fake_backend.h"
#include "gpu_services.h"
#include "psx_clock.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_mod_arena.h"
#include "psx_test_machine.h"
#include "ws_auto_ui.h"
#include "ws_engine.h"

namespace {

WsAutoUiState &ui(void) { return ws_auto_ui_state(); }

constexpr uint32_t kList = 0x80010000;
using Node = std::vector<uint32_t>;
const Node kRank = {};   // an empty ordering-table entry

uint32_t xy(int x, int y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }
uint32_t wh(int w, int h) { return (uint32_t)h << 16 | (uint32_t)w; }
// An untextured free-size rectangle.
Node rect(int x, int y, int w, int h, uint32_t colour = 0x00FFFFFF) { return {0x60000000 | colour, xy(x, y), wh(w, h)}; }
Node cat(std::initializer_list<Node> parts) {
    Node out;
    for (const Node &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class WsAutoUi : public ::testing::Test {
protected:
    CPUState cpu{};
    uint32_t frame = 9000;
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        fake_backend_install();
        gpu_write_gp1(0x08000001);   // 320 pixels wide
        gpu_write_gp1(0x06C60260);
        gpu_write_gp1(0x07046C10);
        gpu_write_gp1(0x03000000);   // display on
        gpu_write_gp0(0xE5000000);
        area(0, 319);
        psx_frame_count_set(frame);
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_auto_ui_squash(1);
        g_fake_calls.clear();
    }
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_auto_ui_in_place(0);
        gpu_ws_set_auto_ui_proportional(0);
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        software_backend_install();
    }
    static void area(int left, int right) {
        gpu_write_gp0(0xE3000000 | (uint32_t)left);
        gpu_write_gp0(0xE4000000 | (uint32_t)right | 239u << 10);
    }
    // The nodes written 256 bytes apart from kList, linked in order.
    static void write_list(const std::vector<Node> &nodes) {
        for (size_t i = 0; i < nodes.size(); i++) {
            const uint32_t a = kList + 0x100 * (uint32_t)i;
            const uint32_t next = i + 1 < nodes.size() ? (a + 0x100) & 0xFFFFFF : 0xFFFFFF;
            psx_write_word(a, (uint32_t)nodes[i].size() << 24 | next);
            for (size_t k = 0; k < nodes[i].size(); k++) psx_write_word(a + 4 + 4 * (uint32_t)k, nodes[i][k]);
        }
    }
    // Sends the list by linked-list DMA and waits for it to end.
    static void run_list(const std::vector<Node> &nodes) {
        write_list(nodes);
        psx_write_word(DMA_DPCR_ADDR, DMA_DPCR_RESET | 0x800);
        psx_write_word(0x1F8010A0, kList & 0xFFFFFF);
        psx_write_word(0x1F8010A4, 0);
        psx_write_word(0x1F8010A8, 0x01000401);
        for (int i = 0; i < 100 && (psx_read_word(0x1F8010A8) & 0x01000000); i++) psx_charge_cycles(100000);
        ASSERT_EQ(psx_read_word(0x1F8010A8) & 0x01000000, 0u);
    }
    static void prepass(const std::vector<Node> &nodes) {
        write_list(nodes);
        gpu_ws_prepass_linked_list(kList);
    }
    static std::vector<std::string> rects() { return fake_calls_matching({"draw_flat_rect"}); }
    static std::string flat(int x, int y, int w, int h) {
        return "draw_flat_rect(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
               std::to_string(h) + ",32767)";
    }
    void split_frames() {
        for (int k = 0; k < 2; k++) {
            area(0, 159);
            area(160, 319);
            gpu_vblank_tick();
            psx_frame_count_set(++frame);
        }
        area(0, 319);
    }
};

// A HUD at the last rank keeps its place at its screen edge and its aspect: 16:9 narrows it by
// 3/4 about the left or right edge its group leans to; the world before it is left alone.
TEST_F(WsAutoUi, HudAtTheLastRankIsNarrowedAboutItsEdges) {
    run_list({kRank, {0x20FFFFFF, xy(100, 100), xy(150, 100), xy(100, 150)}, kRank,
              cat({rect(20, 10, 40, 20), rect(260, 10, 40, 20)})});
    ASSERT_EQ(ui().ws_ui_prepass_count, 2u);
    EXPECT_EQ(ui().ws_ui_prepass_rank, 1);
    EXPECT_EQ(ui().ws_ui_prepass[0].anchor_x, 0);
    EXPECT_EQ(ui().ws_ui_prepass[1].anchor_x, 320);
    EXPECT_EQ(ui().ws_ui_reject[kRejRank], 1u);   // the world triangle
    EXPECT_EQ(rects(), (std::vector<std::string>{flat(15, 10, 30, 20), flat(275, 10, 30, 20)}));
    EXPECT_GE(ui().ws_auto_ui_transform_count, 2u);

    // Proportional at 21:9 (ratio 4/7): narrowed and shrunk by sqrt(16/21) about (0, 10).
    gpu_ws_configure(21, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_proportional(1);
    g_fake_calls.clear();
    run_list({kRank, {0x20FFFFFF, xy(100, 100), xy(150, 100), xy(100, 150)}, kRank, rect(20, 10, 40, 20)});
    EXPECT_EQ(rects(), std::vector<std::string>{flat(10, 10, 20, 17)});
    // At 16:9 the proportional factor is 1 and the plain narrowing applies.
    gpu_ws_configure(16, 9, 0, 0, 1);
    g_fake_calls.clear();
    run_list({kRank, kRank, rect(20, 10, 40, 20)});
    EXPECT_EQ(rects(), std::vector<std::string>{flat(15, 10, 30, 20)});
}

// Which commands become items, and the counter each refusal lands in.
TEST_F(WsAutoUi, CandidatesAndTheirRejections) {
    struct Case {
        const char *name;
        Node cmd;
        int kept, counter;
    };
    const Case cases[] = {
        {"200 x 50", rect(60, 10, 200, 50), 1, -1},
        {"200 x 70", rect(60, 10, 200, 70), 0, kRejTooBig},
        {"edge to edge", rect(2, 10, 316, 8), 0, kRejTooBig},
        {"textured width 0", {0x64808080, xy(10, 10), 0, wh(0, 8)}, 0, kRejDegenerate},
        {"width bits above 9", {0x60FFFFFF, xy(2, 10), 0x00080400}, 0, kRejTooBig},
        {"8 x 8 sprite", {0x74808080, xy(10, 10), 0}, 1, -1},
        {"tilted quad", {0x28FFFFFF, xy(10, 10), xy(40, 12), xy(10, 40), xy(40, 40)}, 0, kRejNotAxis},
        {"line", {0x40FFFFFF, xy(0, 0), xy(10, 10)}, 0, kRejOpcode},
    };
    for (const Case &c : cases) {
        prepass({kRank, c.cmd});
        EXPECT_EQ((int)ui().ws_ui_prepass_count, c.kept) << c.name;
        if (c.counter >= 0) {
            EXPECT_EQ(ui().ws_ui_reject[c.counter], 1u) << c.name;
        }
    }
    // Drawing before the first empty entry has no rank: nothing is kept.
    prepass({rect(20, 10, 40, 20), kRank});
    EXPECT_EQ(ui().ws_ui_prepass_count, 0u);
    EXPECT_EQ(ui().ws_ui_prepass_rank, 0xFFFF);
}

// The rank rule: pieces one rank earlier are dropped unless they are panels behind a kept piece,
// small pieces within 4 pixels of one, or (at the interface rank) parts the kept boxes enclose.
TEST_F(WsAutoUi, RankRuleKeepsPanelsNearPiecesAndEnclosedParts) {
    prepass({kRank,
             cat({rect(10, 10, 40, 40), rect(102, 34, 8, 8), rect(102, 7, 8, 8), rect(200, 100, 20, 20)}),
             kRank,
             cat({rect(20, 20, 10, 10), rect(100, 20, 10, 10), {0x20FFFFFF, xy(21, 21), xy(29, 21), xy(21, 29)},
                  {0x20FFFFFF, xy(21, 21), xy(60, 21), xy(21, 29)}})});
    // Kept: the two pieces, the panel behind one, the strip 4 below the other and the triangle
    // inside the first.
    EXPECT_EQ(ui().ws_ui_prepass_count, 5u);
    EXPECT_EQ(ui().ws_ui_reject[kRejBackingPanels], 2u);
    EXPECT_EQ(ui().ws_ui_reject[kRejEnclosedParts], 1u);
    EXPECT_EQ(ui().ws_ui_reject[kRejRank], 3u);   // 5 apart, far away, and the triangle poking out
    ASSERT_EQ(ui().ws_ui_rankdrop_count, 3u);
    EXPECT_EQ(ui().ws_ui_rankdrop[0].y, 7);
    EXPECT_EQ(ui().ws_ui_rankdrop[1].x, 200);
}

// Joining and anchors, on the grouping step alone.
TEST_F(WsAutoUi, GroupingJoinsNeighboursAndAnchorsByThirds) {
    using E = WidescreenUiGroupEntry;
    struct Case {
        const char *name;
        std::vector<E> in;
        std::vector<int> groups, anchors;
    };
    const Case cases[] = {
        {"24 and 4 apart", {{1, 0, 10, 0, 10}, {2, 34, 10, 14, 10}}, {0, 0}, {0, 0}},
        {"25 apart", {{1, 0, 10, 0, 10}, {2, 35, 10, 0, 10}}, {0, 1}, {0, 0}},
        {"5 apart vertically", {{1, 0, 10, 0, 10}, {2, 34, 10, 15, 10}}, {0, 1}, {0, 0}},
        {"later, keys differ, no overlap", {{1, 0, 10, 0, 10}, {3, 260, 10, 0, 10}, {2, 30, 10, 0, 10}}, {0, 1, 2},
         {0, 320, 0}},
        {"later, overlapping", {{1, 0, 10, 0, 10}, {3, 260, 10, 0, 10}, {2, 5, 10, 12, 10}}, {0, 1, 0}, {0, 320, 0}},
        {"later, same key", {{1, 0, 10, 0, 10}, {3, 260, 10, 0, 10}, {1, 30, 10, 0, 10}}, {0, 1, 0}, {0, 320, 0}},
        {"thirds", {{1, 0, 60, 0, 10}, {2, 250, 60, 100, 10}, {3, 100, 120, 200, 10}}, {0, 1, 2}, {0, 320, 160}},
    };
    for (const Case &c : cases) {
        std::vector<E> e = c.in;
        ws_ui_group_assign(e.data(), e.size(), 320, 0, 0);
        for (size_t i = 0; i < e.size(); i++) {
            EXPECT_EQ(e[i].group, c.groups[i]) << c.name << " entry " << i;
            EXPECT_EQ(e[i].anchor, c.anchors[i]) << c.name << " entry " << i;
        }
    }
    std::vector<E> e = {{1, 250, 60, 0, 10}};
    ws_ui_group_assign(e.data(), 1, 320, 0, 1);
    EXPECT_EQ(e[0].anchor, 280);   // in place: its own centre
    ws_ui_group_assign(e.data(), 1, 320, 1, 0);
    EXPECT_EQ(e[0].anchor, 160);   // dense
    EXPECT_EQ(ws_ui_anchor_for_bounds(0, 60, 320), 0);
    EXPECT_EQ(ws_ui_anchor_for_bounds(250, 60, 320), 320);
    EXPECT_EQ(ws_ui_anchor_for_bounds(100, 120, 320), 160);
}

// 32 or more pieces kept make the layout dense: every piece anchors at the centre.
TEST_F(WsAutoUi, ManyPiecesAnchorAtTheCentre) {
    Node hud;
    for (int i = 0; i < 32; i++) hud = cat({hud, rect(i * 9, 10, 4, 4)});
    prepass({kRank, hud});
    ASSERT_EQ(ui().ws_ui_prepass_count, 32u);
    EXPECT_EQ(ui().ws_auto_ui_dense, 1);
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(ui().ws_ui_prepass[i].anchor_x, 160) << i;
}

// A list that changed after its prepass throws the prepass away with the reason counted.
TEST_F(WsAutoUi, ChangedListDiscardsThePrepass) {
    const std::vector<Node> list = {kRank, rect(20, 10, 40, 20)};
    struct Case {
        const char *name;
        int reason;
    };
    for (const Case c : {Case{"node word", 5}, Case{"header", 3}, Case{"word count", 4}, Case{"unknown node", 2}}) {
        prepass(list);
        ASSERT_EQ(ui().ws_ui_prepass_count, 1u) << c.name;
        const uint32_t before = ui().ws_ui_stale_why[c.reason];
        const uint32_t node = kList + 0x100;
        if (c.reason == 5) {
            psx_write_word(node + 8, xy(21, 10));
            gpu_ws_validate_linked_list_node(node, 3);
        } else if (c.reason == 3) {
            gpu_ws_validate_linked_list_header(node, 0x03000000);
        } else if (c.reason == 4) {
            gpu_ws_validate_linked_list_node(node, 2);
        } else {
            gpu_ws_validate_linked_list_node(node + 0x1000, 3);
        }
        EXPECT_EQ(ui().ws_ui_stale_why[c.reason], before + 1) << c.name;
        EXPECT_EQ(ui().ws_ui_prepass_count, 0u) << c.name;
        EXPECT_EQ(ui().ws_ui_stale_addr, (c.reason == 2 ? node + 0x1000 : node) & 0x1FFFFF) << c.name;
    }
    // Sent for real, the same list is walked again and narrowed.
    run_list(list);
    EXPECT_EQ(rects(), std::vector<std::string>{flat(15, 10, 30, 20)});
}

// The centred split-screen item: drawn once in the middle of each player's half.
TEST_F(WsAutoUi, CentredItemIsDrawnInEachHalf) {
    gpu_ws_set_netplay_local_viewport(1, 0);
    split_frames();
    g_fake_calls.clear();
    run_list({kRank, kRank, rect(140, 10, 40, 20)});
    ASSERT_EQ(ui().ws_ui_prepass_count, 1u);
    EXPECT_EQ(ui().ws_ui_prepass[0].centred, 1);
    // Narrowed about 160 (140 -> 145, width 30), then moved by -80 and +80.
    EXPECT_EQ(rects(), (std::vector<std::string>{flat(65, 10, 30, 20), flat(225, 10, 30, 20)}));
    EXPECT_EQ(ui().ws_shared_ui_copy, -1);
    // An off-centre piece is drawn once.
    g_fake_calls.clear();
    run_list({kRank, kRank, rect(20, 10, 40, 20)});
    EXPECT_EQ(rects().size(), 1u);
}

// The readout: empty before any prepass keeps; bounded and closed for any buffer size.
TEST_F(WsAutoUi, ReadoutIsBoundedAndClosed) {
    prepass({kRank});   // nothing kept
    gpu_ws_set_auto_ui_squash(0);
    char buf[4096];
    const int n = psx_ws_ui_groups_json(buf, sizeof buf);
    const std::string s(buf, (size_t)n);
    EXPECT_NE(s.find("\"rank\":-1,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"n\":0,\"rank_dropped\":[],\"items\":[]"), std::string::npos) << s;
    EXPECT_EQ(s.back(), ']');

    gpu_ws_set_auto_ui_squash(1);
    Node hud, early;
    for (int i = 0; i < 20; i++) hud = cat({hud, rect(i * 15, 10, 4, 4)});
    for (int i = 0; i < 12; i++) early = cat({early, rect(i * 15, 200, 4, 4)});
    prepass({kRank, early, kRank, hud});
    std::vector<char> big(1 << 16);
    const int full = psx_ws_ui_groups_json(big.data(), big.size());
    ASSERT_GT(full, 0);
    EXPECT_EQ(std::string(big.data()).back(), ']');
    for (size_t size = 1; size < (size_t)full + 8; size++) {
        std::vector<char> b(size + 16, '#');
        const int len = psx_ws_ui_groups_json(b.data(), size);
        for (size_t k = size; k < b.size(); k++) ASSERT_EQ(b[k], '#') << "size " << size;
        ASSERT_LT((size_t)len, size);
        ASSERT_EQ(std::strlen(b.data()), (size_t)len) << "size " << size;
        if (len) {
            ASSERT_EQ(b[len - 1], ']') << "size " << size;
        }
    }
}

// The debug row wraps the readout in its reply: the members as the readout writes them, in one
// object that parses, for a prepass that kept a HUD.
TEST_F(WsAutoUi, DebugRowRepliesWithTheReadout) {
    prepass({kRank, kRank, cat({rect(20, 10, 40, 20), rect(260, 10, 40, 20)})});
    ASSERT_EQ(ui().ws_ui_prepass_count, 2u);
    std::vector<char> members(1 << 16);
    ASSERT_GT(psx_ws_ui_groups_json(members.data(), members.size()), 0);
    const std::string reply = debug_run_line("ws_ui_groups", "{\"cmd\":\"ws_ui_groups\",\"id\":5}");
    EXPECT_EQ(reply, "{\"id\":5,\"ok\":true," + std::string(members.data()) + "}");
    const nlohmann::json j = nlohmann::json::parse(reply);
    EXPECT_EQ(j["id"], 5);
    EXPECT_EQ(j["rank"], 1);
    EXPECT_EQ(j["n"], 2);
    ASSERT_EQ(j["items"].size(), 2u);
    EXPECT_EQ(j["items"][0]["anchor"], 0);
    EXPECT_EQ(j["items"][1]["x"], 260);
    EXPECT_EQ(j["items"][1]["anchor"], 320);
    EXPECT_EQ(j["items"][1]["family"], 2);
}

// A render pass re-runs the drawing between a checkpoint and its restore: the prepass the list
// made is kept for the re-run, whatever the pass walked.
TEST_F(WsAutoUi, CheckpointKeepsThePrepass) {
    prepass({kRank, rect(20, 10, 40, 20)});
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    prepass({kRank});
    EXPECT_EQ(ui().ws_ui_prepass_count, 0u);
    gpu_pass_checkpoint_restore();
    ASSERT_EQ(ui().ws_ui_prepass_count, 1u);
    EXPECT_EQ(ui().ws_ui_prepass_rank, 0);
    EXPECT_NE(ws_ui_prepass_find_node(psx_gpu_packet_key(kList + 0x100)), nullptr);
}

}  // namespace
