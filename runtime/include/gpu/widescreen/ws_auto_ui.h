// The widescreen engine's auto-UI: before a linked list runs, a prepass walks it, keeps the 2D
// pieces drawn at the interface rank, groups neighbours and gives each group an anchor; while
// the list runs, the pieces it kept are narrowed about their anchors (projection mode). Any
// difference between the walked and the executed list throws the prepass away.
#pragma once
#include <cstddef>
#include <cstdint>

struct WidescreenUiNode {
    uint32_t key, header, word_count;
    uint64_t content_hash;
};

struct WidescreenUiItem {
    uint32_t join_key;
    int32_t x, w, y, h;   // box; x relative to the visible region
    int32_t anchor_x;     // absolute screen X
    uint32_t group;       // index of the group's root item
    uint32_t key;         // packet key of the first command word
    uint16_t rank;
    int32_t top, height;
    uint8_t opcode, full_width_area, centred, not_axis;
    int32_t anchor_y;
    uint32_t word_count;
    uint64_t content_hash;
};

// Grouping input (join_key, x, w, y, h) and output (anchor relative to the visible region, group).
struct WidescreenUiGroupEntry {
    int32_t join_key, x, w, y, h, anchor, group;
};

struct WidescreenUiRankDrop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t opcode;
};

constexpr int kWsUiMaxNodes = 8192, kWsUiMaxItems = 2048, kWsUiMaxRankDrops = 8;
// Reject counters in order: opcode, not_axis, degenerate, too_big, cap, rank, stale,
// backing_panels, enclosed_parts.
enum WsUiReject { kRejOpcode, kRejNotAxis, kRejDegenerate, kRejTooBig, kRejCap, kRejRank, kRejStale,
                  kRejBackingPanels, kRejEnclosedParts, kRejCount };

// The auto-UI's state: the prepass tables and counters, and the options the transforms read.
struct WsAutoUiState {
    WidescreenUiNode ws_ui_prepass_nodes[kWsUiMaxNodes];
    uint32_t ws_ui_prepass_node_count;
    WidescreenUiItem ws_ui_prepass[kWsUiMaxItems];
    uint32_t ws_ui_prepass_count;
    WidescreenUiRankDrop ws_ui_rankdrop[kWsUiMaxRankDrops];
    uint32_t ws_ui_rankdrop_count;
    uint32_t ws_ui_reject[kRejCount];
    uint32_t ws_ui_stale_why[6];   // by reason 1..5
    uint32_t ws_ui_stale_addr;
    uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
    uint32_t ws_ui_prepass_gen = 1;
    uint16_t ws_ui_prepass_rank = 0xFFFF;   // none
    int ws_auto_ui_dense;
    int ws_shared_ui_copy = -1;    // -1, or which copy of a centred split-screen item is drawn
    int ws_auto_ui_squash, ws_auto_ui_in_place, ws_auto_ui_proportional;
};
WsAutoUiState &ws_auto_ui_state(void);

// The prepass item of the executing command, checked against its words; null when none.
WidescreenUiItem *ws_auto_ui_item(void);
// 1 when the executing drawing command is a centred split-screen item to be drawn twice.
int ws_shared_ui_copy_wanted(uint8_t opcode);
void ws_ui_group_assign(WidescreenUiGroupEntry *entries, uint64_t count, int32_t disp_w, int dense, int in_place);
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t disp_w);
// The prepass state as JSON object members (no braces); never writes past size, returns the length.
int psx_ws_ui_groups_json(char *buf, uint64_t size);
WidescreenUiNode *ws_ui_prepass_find_node(uint32_t key);
int ws_ui_prepass_order_cmp(uint16_t a, uint16_t b);
// A render-pass checkpoint keeps the items, nodes, counts, rank, dense flag and shared copy.
void ws_ui_checkpoint_save(void);
void ws_ui_checkpoint_restore(void);
