// The auto-UI prepass: a walk of the linked list before it runs that records every node and
// keeps the axis-aligned 2D pieces drawn at the list's last drawing rank (where games draw their
// interface), with the panels behind them and the parts they enclose; the walker's reports
// while the list runs throw the result away the moment the list differs. Fixed static tables,
// no allocation; guest memory is read without side effects.
#include <algorithm>
#include <cstring>

#include "gpu.h"
#include "psx_mod_arena.h"
#include "ws_auto_ui.h"
#include "ws_engine.h"
#include "ws_internal.h"


namespace {

// The single state behind the prepass, the validators and the readout. A zero ws_ui_prepass_count
// means there is no usable result, and the validators and the item lookup then return at once.
WsAutoUiState s_ui;

constexpr uint16_t kNoRank = 0xFFFF;
constexpr uint32_t kGolden = 0x9E3779B1u;

// Node indices sorted by key for the binary search in ws_ui_prepass_find_node. The order holds
// only while s_order_gen and s_order_count match the state, so code that changes the node table
// must also change ws_ui_prepass_gen.
uint16_t s_order[kWsUiMaxNodes];
uint32_t s_order_gen, s_order_count;
WidescreenUiGroupEntry s_entries[kWsUiMaxItems];
// Parallel to ws_ui_prepass until compact moves the items: 0 is dropped, 1 kept, 2 kept as an
// enclosed part.
uint8_t s_kept[kWsUiMaxItems];

// A word of a resolved list address: the GPU-DMA arena or main RAM.
uint32_t list_word(uint32_t address) {
    const uint32_t a = psx_mod_gpu_dma_resolve_address(address);
    if (const uint8_t *p = psx_mod_gpu_dma_read_view(a, 4)) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    return ws_peek_word(a);
}

void read_words(uint32_t address, uint32_t n, uint32_t *out) {
    for (uint32_t i = 0; i < n; i++) out[i] = list_word(address + 4u * i);
}

// Moves bit 10 into the sign bit and shifts back, so 0x3FF is 1023, 0x400 is -1024 and 0x7FF is
// -1.
int sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }
void vertex(uint32_t word, int *x, int *y) {
    *x = sext11(word & 0x7FF);
    *y = sext11((word >> 16) & 0x7FF);
}

int visible_height(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.visible_height ? (int)d.visible_height : 240;
}

bool overlap(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }
int gap(int a0, int a1, int b0, int b1) {
    const int g = std::max(a0, b0) - std::min(a1, b1);
    return g > 0 ? g : 0;
}
bool overlaps_x(const WidescreenUiItem &a, const WidescreenUiItem &b) {
    return overlap(a.x, a.x + a.w, b.x, b.x + b.w);
}
bool overlaps_y(const WidescreenUiItem &a, const WidescreenUiItem &b) {
    return overlap(a.y, a.y + a.h, b.y, b.y + b.h);
}
bool contains(const WidescreenUiItem &outer, const WidescreenUiItem &in) {
    return outer.x <= in.x && outer.x + outer.w >= in.x + in.w && outer.y <= in.y && outer.y + outer.h >= in.y + in.h;
}

// Pieces get equal keys when they lie in the same 24-line band and use the same palette and, for
// textured polygons, the same texture page. The final XOR with 1 or 2 tends to keep polygons and
// rectangles apart, and the special cases keep the result from being 0. An untextured polygon at y
// 50, h 10 has band 16 and key 17.
uint32_t join_key(uint8_t op, const uint32_t *w, uint32_t n, int y, int h) {
    const int cy = y + h / 2;
    const uint32_t band = cy < 0 ? 0 : ((uint32_t)(cy / 24) * 8) & 0xFF;
    const uint32_t palette = n >= 3 ? w[2] >> 16 : 0;
    if (op >= 0x60) {
        const uint32_t v = band ^ (palette * kGolden);
        return v == 2 ? 1 : v ^ 2;
    }
    if (!(op & 4)) return cy < 0 ? 1 : band ^ 1;
    // The page sits in the upper half of the second vertex's texture word. Shading inserts a
    // colour word before that vertex, which moves it from word 4 to word 5.
    const uint32_t page = w[(op & 0x10) ? 5 : 4] >> 16;
    const uint32_t v = band ^ ((page * 2048) & 0xFF800) ^ (palette * kGolden);
    return v == 1 ? 1 : v ^ 1;
}

struct Walk {
    // rank counts the empty nodes passed so far, starting at 0 with the first. top is the latest
    // rank that held a drawing command.
    uint16_t rank = kNoRank, top = kNoRank;
    int area_left = 0, area_right = 0;
    int display_width = 0;
};

// The command words w[0..n) at key as an item candidate.
void offer(const Walk &k, uint8_t op, const uint32_t *w, uint32_t n, uint32_t key) {
    if (s_ui.ws_ui_prepass_count >= kWsUiMaxItems) {
        s_ui.ws_ui_reject[kRejCap]++;
        return;
    }
    int lx, hx, ly, hy;
    bool not_axis = false;
    if (op >= 0x20 && op <= 0x3F) {
        // s is the number of words per vertex: the position, plus one if textured, plus one if
        // shaded. A textured flat quad has s 2 and positions in words 1, 3, 5 and 7; with shading
        // s is 3 and the last position is word 10, still within the 12 words passed in.
        const int s = 1 + ((op >> 2) & 1) + ((op >> 4) & 1), nv = (op & 8) ? 4 : 3;
        int xs[4], ys[4];
        for (int v = 0; v < nv; v++) vertex(w[1 + v * s], &xs[v], &ys[v]);
        lx = *std::min_element(xs, xs + nv);
        hx = *std::max_element(xs, xs + nv);
        ly = *std::min_element(ys, ys + nv);
        hy = *std::max_element(ys, ys + nv);
        // Triangles and slanted quads are counted here but still recorded, because keep_neighbours
        // may later accept them as parts enclosed by kept boxes.
        not_axis = nv == 3 || !ws_axis_aligned_quad(xs, ys);
        if (not_axis) s_ui.ws_ui_reject[kRejNotAxis]++;
    } else if (op >= 0x60) {
        static const int kSize[4] = {0, 1, 8, 16};
        int x, y, rw, rh;
        vertex(w[1], &x, &y);
        if ((op >> 3) & 3) {
            rw = rh = kSize[(op >> 3) & 3];
        } else if (op & 4) {
            rw = (int)(w[3] & 0x3FF);
            rh = (int)((w[3] >> 16) & 0x1FF);
        } else {
            // Untextured sizes saturate while the textured ones above wrap. A width of 0x400
            // becomes 1023 here, but 0 in the textured case, which is then rejected as degenerate.
            rw = (w[2] & 0xFC00) ? 1023 : (int)(w[2] & 0xFFFF);
            rh = std::min((int)(w[2] >> 16), 511);
        }
        if (!rw || !rh) {
            s_ui.ws_ui_reject[kRejDegenerate]++;
            return;
        }
        lx = x;
        hx = x + rw;
        ly = y;
        hy = y + rh;
    } else {
        s_ui.ws_ui_reject[kRejOpcode]++;
        return;
    }
    const int V = ws_disp_x(), W = ws_disp_w(), H = visible_height();
    const int bw = hx - lx, bh = hy - ly;
    // Drops backgrounds and full-width strips. On a 320x240 display at x 0, a box is refused if it
    // reaches from x 5 or less to 315 or more, or if it is wider than 160 and also taller than 60.
    // A 200x20 bar passes.
    if ((lx <= V + W / 64 && hx >= V + W - W / 64) || (bw > W / 2 && bh > H / 4)) {
        s_ui.ws_ui_reject[kRejTooBig]++;
        return;
    }
    WidescreenUiItem &it = s_ui.ws_ui_prepass[s_ui.ws_ui_prepass_count++];
    it = WidescreenUiItem{};
    // x is stored relative to the visible region, and group adds V back when it sets anchor_x. y
    // is not shifted.
    it.x = lx - V;
    it.w = bw;
    it.y = it.top = ly;
    it.h = it.height = bh;
    it.key = key;
    it.rank = k.rank;
    it.opcode = op;
    // The right edge of the drawing area is inclusive, hence the + 1: 0..319 is 320 wide.
    it.full_width_area = k.area_right - k.area_left + 1 >= k.display_width;
    it.not_axis = not_axis;
    it.word_count = n;
    it.content_hash = gpu_packet_hash(w, n);
    it.join_key = join_key(op, w, n, ly, bh);
}

// The commands of a node of n words at address.
void node_commands(Walk &k, uint32_t address, uint32_t n) {
    // n comes from the top byte of a node header, so it is at most 255 and fits.
    uint32_t words[256];
    read_words(address + 4, n, words);
    for (uint32_t i = 0; i < n;) {
        const uint8_t op = (uint8_t)(words[i] >> 24);
        const int c = gpu_gp0_command_word_count(op);
        // Parsing of the node ends at a command of unknown length, one that runs past the node, or
        // an image transfer. Rank and drawing-area changes made before that point remain in k.
        if (c < 1 || i + (uint32_t)c > n || (op >= 0xA0 && op <= 0xBF)) return;
        const bool known = k.rank != kNoRank;
        // kNoRank is the largest uint16_t, so it needs its own test before the comparison.
        // Commands that offer rejects count too: a full-screen fade at the last rank still makes
        // that rank top, and pieces of earlier ranks are then not the interface.
        if (op >= 0x20 && op <= 0x7F && known && (k.top == kNoRank || k.top < k.rank)) k.top = k.rank;
        // The hash covers at most 12 words. ws_auto_ui_item applies the same limit, and with
        // different limits longer commands would not match.
        const uint32_t m = std::min(c, 12);
        if (known) offer(k, op, words + i, m, psx_gpu_packet_key(address + 4 + 4 * i));
        if (op == 0xE3) k.area_left = (int)(words[i] & 0x3FF);
        if (op == 0xE4) k.area_right = (int)(words[i] & 0x3FF);
        i += (uint32_t)c;
    }
}

void clear_items(void) {
    s_ui.ws_ui_prepass_count = 0;
    s_ui.ws_ui_prepass_node_count = 0;
    s_ui.ws_ui_prepass_gen++;
}

bool is_panel(uint8_t op) {
    return (op >= 0x28 && op <= 0x2B) || (op >= 0x38 && op <= 0x3B) || (op >= 0x60 && op <= 0x63);
}

// Backing panels at the second rank and enclosed parts at the interface rank join the kept set.
void keep_neighbours(int W, int H) {
    const uint32_t n = s_ui.ws_ui_prepass_count;
    const uint16_t top = s_ui.ws_ui_prepass_rank;
    // The nearest rank below top that holds an axis-aligned piece. It need not be top - 1, and -1
    // means there is none, which skips the growing loop.
    int second = -1;
    for (uint32_t i = 0; i < n; i++) {
        const WidescreenUiItem &it = s_ui.ws_ui_prepass[i];
        s_kept[i] = !it.not_axis && it.rank == top;
        if (!it.not_axis && it.rank < top && (int)it.rank > second) second = it.rank;
    }
    const int small_h = H > 0 ? H / 4 : 60;
    // Repeats until a pass adds nothing, because a piece kept late can bring in one that was
    // already passed over. Each further pass needs a newly kept item, so the loop ends.
    for (bool grew = second >= 0; grew;) {
        grew = false;
        for (uint32_t i = 0; i < n; i++) {
            const WidescreenUiItem &c = s_ui.ws_ui_prepass[i];
            if (s_kept[i] || c.not_axis || c.rank != second) continue;
            const bool small = c.w <= W / 4 && c.h <= small_h;
            for (uint32_t j = 0; j < n && !s_kept[i]; j++) {
                if (!s_kept[j]) continue;
                const WidescreenUiItem &k = s_ui.ws_ui_prepass[j];
                // A second-rank piece is kept if it is an untextured panel containing a kept box,
                // or if it is small, shares x range with a kept box and lies within 4 lines of it.
                // This counter and the enclosed one record acceptances, although they live in the
                // reject table.
                if ((is_panel(c.opcode) && contains(c, k)) ||
                    (small && overlaps_x(c, k) && gap(c.y, c.y + c.h, k.y, k.y + k.h) <= 4)) {
                    s_kept[i] = 1;
                    s_ui.ws_ui_reject[kRejBackingPanels]++;
                    grew = true;
                }
            }
        }
    }
    // An enclosed part: the kept axis-aligned boxes overlapping it cover it, slab by slab.
    for (uint32_t i = 0; i < n; i++) {
        const WidescreenUiItem &p = s_ui.ws_ui_prepass[i];
        if (!p.not_axis || p.rank != top || s_kept[i]) continue;
        // Each item adds at most its two vertical edges, and the part adds its own two, which
        // gives the array size.
        int xs[2 * kWsUiMaxItems + 2], nx = 0;
        xs[nx++] = p.x;
        xs[nx++] = p.x + p.w;
        for (uint32_t j = 0; j < n; j++) {
            const WidescreenUiItem &k = s_ui.ws_ui_prepass[j];
            if (!s_kept[j] || k.not_axis || !overlaps_x(p, k) || !overlaps_y(p, k)) continue;
            if (k.x > p.x && k.x < p.x + p.w) xs[nx++] = k.x;
            if (k.x + k.w > p.x && k.x + k.w < p.x + p.w) xs[nx++] = k.x + k.w;
        }
        std::sort(xs, xs + nx);
        bool covered = p.w > 0 && p.h > 0;
        // Between neighbouring edges no box starts or ends, so each slab can be checked by height
        // alone. A part 0..10 square behind boxes 0..6 and 6..10 has slabs 0..6 and 6..10. If the
        // second box ends at y 8, reach stops at 8 and the part is not covered.
        for (int s = 0; covered && s + 1 < nx; s++) {
            if (xs[s] == xs[s + 1]) continue;
            int reach = p.y;   // covered from p.y up to reach in this slab
            // The boxes are not sorted by y, so the scan repeats as long as one of them pushes
            // reach further down.
            for (bool moved = true; moved && reach < p.y + p.h;) {
                moved = false;
                for (uint32_t j = 0; j < n; j++) {
                    const WidescreenUiItem &k = s_ui.ws_ui_prepass[j];
                    if (!s_kept[j] || k.not_axis || !overlaps_x(p, k) || !overlaps_y(p, k)) continue;
                    if (k.x <= xs[s] && k.x + k.w >= xs[s + 1] && k.y <= reach && k.y + k.h > reach) {
                        reach = k.y + k.h;
                        moved = true;
                    }
                }
            }
            covered = reach >= p.y + p.h;
        }
        if (covered) {
            // The part is still not_axis, so the tests above keep it from serving as cover for
            // another part.
            s_kept[i] = 2;
            s_ui.ws_ui_reject[kRejEnclosedParts]++;
        }
    }
}

void compact(void) {
    uint32_t kept = 0, dropped = 0;
    for (uint32_t i = 0; i < s_ui.ws_ui_prepass_count; i++) {
        const WidescreenUiItem &it = s_ui.ws_ui_prepass[i];
        if (s_kept[i]) {
            // kept never passes i, so packing in place overwrites only entries already handled.
            // From here on s_kept no longer lines up with the items.
            s_ui.ws_ui_prepass[kept++] = it;
            continue;
        }
        if (s_ui.ws_ui_rankdrop_count < kWsUiMaxRankDrops)
            s_ui.ws_ui_rankdrop[s_ui.ws_ui_rankdrop_count++] =
                WidescreenUiRankDrop{it.x, it.y, it.w, it.h, it.rank, it.opcode};
        // Counts each dropped item, including those that no longer fit in the bounded
        // ws_ui_rankdrop list.
        dropped++;
    }
    s_ui.ws_ui_reject[kRejRank] = dropped;
    s_ui.ws_ui_prepass_count = kept;
}

bool split_in_force(void) { return g_ws_lv.on && ws_split_recent() && ws_lv_gate_passes(); }

void group(int V, int W, int H) {
    const uint32_t n = s_ui.ws_ui_prepass_count;
    // With 32 or more pieces, grouping is given up and each piece is anchored at the centre,
    // unless one of the two exceptions applies.
    const bool dense = n >= 32 && !g_ws_cfg.gte_game_mode && !(g_ws_lv.native && split_in_force());
    s_ui.ws_auto_ui_dense = dense;
    for (uint32_t i = 0; i < n; i++) {
        const WidescreenUiItem &it = s_ui.ws_ui_prepass[i];
        s_entries[i] = WidescreenUiGroupEntry{(int32_t)it.join_key, it.x, it.w, it.y, it.h, 0, (int32_t)i};
    }
    ws_ui_group_assign(s_entries, n, W, dense, s_ui.ws_auto_ui_in_place);
    for (uint32_t i = 0; i < n; i++) {
        s_ui.ws_ui_prepass[i].anchor_x = V + s_entries[i].anchor;
        s_ui.ws_ui_prepass[i].group = (uint32_t)s_entries[i].group;
    }
    // Vertical anchor and the centred split-screen test, per group (members share the root).
    const bool centring = g_ws_lv.on && ws_mode != 2 && ws_split_recent() && ws_lv_gate_passes();
    for (uint32_t i = 0; i < n; i++) {
        WidescreenUiItem &it = s_ui.ws_ui_prepass[i];
        int top = it.y, bottom = it.y + it.h, lx = it.x, hx = it.x + it.w;
        bool full = true;
        for (uint32_t j = 0; j < n; j++) {
            const WidescreenUiItem &m = s_ui.ws_ui_prepass[j];
            if (m.group != it.group) continue;
            top = std::min(top, m.y);
            bottom = std::max(bottom, m.y + m.h);
            lx = std::min(lx, m.x);
            hx = std::max(hx, m.x + m.w);
            full = full && m.full_width_area;
        }
        const int mid = (top + bottom) / 2;
        // A group in the upper half hangs from its top edge, others from their bottom edge. With H
        // 240, a group at 10..30 is anchored at 10 and one at 200..230 at 230.
        it.anchor_y = mid < H / 2 ? top : bottom;
        // The group must straddle the middle, be at most half the width and a quarter of the
        // height, and have all its members drawn under a full-width area. At W 320, a group at
        // 100..220 with height 40 qualifies.
        if (centring && full && lx < W / 2 && W / 2 < hx && hx - lx <= W / 2 && bottom - top <= H / 4) {
            it.centred = 1;
            it.anchor_x = V + W / 2;
        }
    }
}

void finish(uint16_t top) {
    if (!s_ui.ws_ui_prepass_count) return;
    if (top == kNoRank) {
        s_ui.ws_ui_reject[kRejRank] = s_ui.ws_ui_prepass_count;
        s_ui.ws_ui_prepass_count = 0;
        return;
    }
    // keep_neighbours reads this rank, compact uses the marks it leaves, and group needs the
    // packed list because group numbers are item indices. The order of these steps is therefore
    // fixed.
    s_ui.ws_ui_prepass_rank = top;
    const int W = ws_disp_w(), H = visible_height();
    keep_neighbours(W, H);
    compact();
    if (!s_ui.ws_ui_prepass_count) return;
    group(ws_disp_x(), W, H);
}

// Reasons: 1 the command being drawn differs from its item, 2 unknown node, 3 changed header, 4
// changed word count, 5 changed contents. Clearing the counts drops all items, not just the
// differing one, until a new prepass or a restore. The per-reason totals are not reset by a new
// prepass, unlike the reject table.
void go_stale(int reason, uint32_t key) {
    s_ui.ws_ui_stale_why[reason]++;
    s_ui.ws_ui_prepass_gen++;
    s_ui.ws_ui_reject[kRejStale]++;
    s_ui.ws_ui_stale_addr = key;
    s_ui.ws_ui_prepass_count = s_ui.ws_ui_prepass_node_count = 0;
    s_ui.ws_ui_prepass_rank = kNoRank;
    s_ui.ws_auto_ui_dense = 0;
}

uint64_t words_hash(uint32_t address, uint32_t n) {
    uint32_t words[256];
    read_words(address + 4, n, words);
    return gpu_packet_hash(words, n);
}

struct Checkpoint {
    WidescreenUiNode nodes[kWsUiMaxNodes];
    WidescreenUiItem items[kWsUiMaxItems];
    uint32_t node_count, item_count, gen;
    uint16_t rank;
    int dense, shared_copy;
};
Checkpoint s_checkpoint;

}  // namespace

WsAutoUiState &ws_auto_ui_state(void) { return s_ui; }

void gpu_ws_prepass_linked_list(uint32_t start) {
    // The old result is cleared before the early return below, so a disabled prepass leaves no
    // items from the previous list.
    s_ui.ws_ui_prepass_gen++;
    s_ui.ws_ui_prepass_count = s_ui.ws_ui_prepass_node_count = s_ui.ws_ui_rankdrop_count = 0;
    s_ui.ws_auto_ui_dense = 0;
    std::memset(s_ui.ws_ui_reject, 0, sizeof s_ui.ws_ui_reject);
    s_ui.ws_ui_prepass_rank = kNoRank;
    if (!s_ui.ws_auto_ui_squash || ws_xnum == ws_xden || gpu_ws_present_native_43()) return;
    Walk k;
    int32_t area[6];
    gpu_get_draw_area(area);
    k.area_left = area[0];
    k.area_right = area[2];
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    k.display_width = (int)d.width;
    uint32_t address = psx_mod_gpu_dma_resolve_address(start);
    for (;;) {
        const uint32_t header = list_word(address);
        // This also ends a list that loops back on itself. Everything gathered is discarded, since
        // the last drawing rank is unknown until the whole list has been walked.
        if (s_ui.ws_ui_prepass_node_count >= kWsUiMaxNodes) {
            s_ui.ws_ui_reject[kRejCap]++;
            clear_items();
            return;
        }
        const uint32_t n = header >> 24;
        s_ui.ws_ui_prepass_nodes[s_ui.ws_ui_prepass_node_count++] =
            WidescreenUiNode{psx_gpu_packet_key(address), header, n, words_hash(address, n)};
        s_ui.ws_ui_prepass_gen++;
        // An empty node draws nothing and only starts the next rank. Commands before the first
        // empty node have no rank and are not offered.
        if (!n) k.rank = k.rank == kNoRank ? 0 : (uint16_t)(k.rank + 1);
        else node_commands(k, address, n);
        const uint32_t next = header & 0xFFFFFF;
        if (next == 0xFFFFFF) break;
        address = psx_mod_gpu_dma_resolve_address(next);
    }
    finish(k.top);
}

int ws_ui_prepass_order_cmp(uint16_t a, uint16_t b) {
    const uint32_t ka = s_ui.ws_ui_prepass_nodes[a].key, kb = s_ui.ws_ui_prepass_nodes[b].key;
    if (ka != kb) return ka < kb ? -1 : 1;
    // Ties go by index, so for a node visited twice the search finds the first visit.
    return a < b ? -1 : a > b ? 1 : 0;
}

WidescreenUiNode *ws_ui_prepass_find_node(uint32_t key) {
    const uint32_t n = s_ui.ws_ui_prepass_node_count;
    if (s_order_gen != s_ui.ws_ui_prepass_gen || s_order_count != n) {
        for (uint32_t i = 0; i < n; i++) s_order[i] = (uint16_t)i;
        std::sort(s_order, s_order + n, [](uint16_t a, uint16_t b) { return ws_ui_prepass_order_cmp(a, b) < 0; });
        s_order_gen = s_ui.ws_ui_prepass_gen;
        s_order_count = n;
    }
    const uint16_t *p = std::lower_bound(s_order, s_order + n, key,
                                         [](uint16_t i, uint32_t k) { return s_ui.ws_ui_prepass_nodes[i].key < k; });
    return p != s_order + n && s_ui.ws_ui_prepass_nodes[*p].key == key ? &s_ui.ws_ui_prepass_nodes[*p] : nullptr;
}

void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
    if (!s_ui.ws_ui_prepass_count) return;
    const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const WidescreenUiNode *n = ws_ui_prepass_find_node(key);
    if (!n) go_stale(2, key);
    else if (n->header != header) go_stale(3, key);
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t word_count) {
    if (!s_ui.ws_ui_prepass_count) return;
    const uint32_t a = psx_mod_gpu_dma_resolve_address(address);
    const uint32_t key = psx_gpu_packet_key(a);
    const WidescreenUiNode *n = ws_ui_prepass_find_node(key);
    // The contents are read again from memory, so commands rewritten after the prepass are noticed
    // even when the header is unchanged. The mask keeps the count within the buffer of words_hash.
    if (!n) go_stale(2, key);
    else if (n->word_count != word_count) go_stale(4, key);
    else if (words_hash(a, word_count & 0xFF) != n->content_hash) go_stale(5, key);
}

// Finds the item for the command now being drawn by its source address. A call has side effects: a
// hit raises the candidate count, and a length or hash mismatch discards the whole result. The
// pointer refers to the shared table, which the next prepass overwrites.
WidescreenUiItem *ws_auto_ui_item(void) {
    if (!s_ui.ws_auto_ui_squash || ws_xnum == ws_xden || !s_ui.ws_ui_prepass_count) return nullptr;
    if (ws_mode != 0 && gpu_ws_present_native_43()) return nullptr;
    const uint32_t *words = nullptr;
    uint32_t count = 0;
    const uint32_t src = gpu_gp0_command_source(&words, &count);
    if (src == 0xFFFFFFFFu || !words) return nullptr;
    const uint32_t key = psx_gpu_packet_key(src);
    for (uint32_t i = 0; i < s_ui.ws_ui_prepass_count; i++) {
        WidescreenUiItem &it = s_ui.ws_ui_prepass[i];
        if (it.key != key) continue;
        const uint32_t n = std::min(count, 12u);
        if (it.word_count != n || it.content_hash != gpu_packet_hash(words, n)) {
            go_stale(1, key);
            return nullptr;
        }
        s_ui.ws_auto_ui_candidate_count++;
        return &it;
    }
    return nullptr;
}

int ws_shared_ui_copy_wanted(uint8_t op) {
    const bool shape = (op >= 0x28 && op <= 0x3F && (op & 8)) || (op >= 0x60 && op <= 0x7F);
    if (!shape || !g_ws_lv.on || ws_mode == 2 || !ws_split_recent() || !ws_lv_gate_passes()) return 0;
    if (psx_ws_prim_is_tagged()) return 0;
    // Asked last because the lookup can change the state; the tests above leave it untouched.
    const WidescreenUiItem *it = ws_auto_ui_item();
    return it && it->centred;
}

// There is one slot, so each save replaces the previous one. Reject counters, rank drops and stale
// totals are not part of it and keep their current values across a restore.
void ws_ui_checkpoint_save(void) {
    Checkpoint &c = s_checkpoint;
    std::memcpy(c.nodes, s_ui.ws_ui_prepass_nodes, sizeof(WidescreenUiNode) * s_ui.ws_ui_prepass_node_count);
    std::memcpy(c.items, s_ui.ws_ui_prepass, sizeof(WidescreenUiItem) * s_ui.ws_ui_prepass_count);
    c.node_count = s_ui.ws_ui_prepass_node_count;
    c.item_count = s_ui.ws_ui_prepass_count;
    c.gen = s_ui.ws_ui_prepass_gen;
    c.rank = s_ui.ws_ui_prepass_rank;
    c.dense = s_ui.ws_auto_ui_dense;
    c.shared_copy = s_ui.ws_shared_ui_copy;
}

void ws_ui_checkpoint_restore(void) {
    const Checkpoint &c = s_checkpoint;
    std::memcpy(s_ui.ws_ui_prepass_nodes, c.nodes, sizeof(WidescreenUiNode) * c.node_count);
    std::memcpy(s_ui.ws_ui_prepass, c.items, sizeof(WidescreenUiItem) * c.item_count);
    s_ui.ws_ui_prepass_node_count = c.node_count;
    s_ui.ws_ui_prepass_count = c.item_count;
    s_ui.ws_ui_prepass_gen = c.gen + 1;   // the node index is rebuilt
    s_ui.ws_ui_prepass_rank = c.rank;
    s_ui.ws_auto_ui_dense = c.dense;
    s_ui.ws_shared_ui_copy = c.shared_copy;
}
