// 2D background streaming: layer views, the streaming-site evaluators, the once-per-frame ring
// refill and its check, host packets and the stage-start margin clear. Every count and pointer
// comes from guest memory, so the walks are clamped (columns to the ring width, layers to the
// view table) and the refill stores to main RAM only: a garbage table stalls no frame and pokes
// no device. Emulation thread.
#include <algorithm>

#include "gpu.h"
#include "gpu_backend.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "ws_bg2d.h"
#include "ws_engine.h"
#include "ws_internal.h"

// Widens the guest's scrolling tile layers by choosing a view for each layer and turning it into
// extra columns, shifted start positions and a larger packet cap. The evaluators read the layer
// that begin_view_layer made current, while the refill walks every configured layer by itself.
// Both work from s_bg, which must be configured first. A host packet arena replaces the ring path:
// while one is set, the evaluators add nothing and the rings are not refilled.
const uint32_t ws_bg2d_host_markers[2] = {0x51544247u, 0x51544248u};
int ws_clear_reveal = 0;

namespace {

WsBg2dState s_bg;

constexpr uint32_t kMapBase = 0x1F800004, kTileBase = 0x1F800008;
constexpr uint32_t kLayers = 8;   // the view-layer table
uint32_t s_stage_frame = 0xFFFFFFFFu;

bool layer_gate(void) { return ws_native_wide_active() && ws_disp_w() <= 384; }
// An arena size of 0 means no host arena, so host packets and ring streaming are never active
// together.
bool streaming_gate(void) { return s_bg.g_bg2d_host_size == 0 && layer_gate(); }
bool adaptive(void) { return ws_view_enabled() != 0; }

int s16(uint32_t a) { return (int16_t)ws_peek_half(a); }

// A host store of a half-word, main RAM only.
void ram_store_half(uint32_t address, uint32_t value) {
    // Drops the segment bits so that mirrored addresses meet the same bound. Odd addresses and
    // those outside main RAM are dropped silently.
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys < g_psx_ram_size - 1 && !(address & 1)) psx_host_write_half(address, value);
}

// Keeps the result in 0 to n - 1 for negative v: mod(-1, 64) is 63, where % alone gives -1.
int mod(int v, int n) { return ((v % n) + n) % n; }

// Columns revealed left and right of the current layer, 0 outside the streaming gate.
void reveal(int *L, int *R) {
    *L = *R = 0;
    if (!streaming_gate()) return;
    WsView v;
    // Between layers ws_view_layer is -1, which becomes an index beyond the table, so the shared
    // view is used. Partial columns round up: 53 extra pixels reveal 4 columns.
    ws_bg2d_layer_view(&v, (uint32_t)s_bg.ws_view_layer);
    *L = v.extra_left > 0 ? (v.extra_left + 15) / 16 : 0;
    *R = (v.extra_right + 15) / 16;
}

uint32_t record(uint32_t layer) { return s_bg.g_bg2d_layer_base + layer * s_bg.g_bg2d_layer_struct_stride; }
uint32_t layer_count(void) { return std::min(s_bg.g_bg2d_layer_count, kLayers); }
// The columns a walk may touch: never more than the ring holds.
int clamp_columns(int64_t n) { return (int)std::clamp<int64_t>(n, 0, (int64_t)s_bg.g_bg2d_ring_cols); }

uint32_t ring_cell(uint32_t layer, int row, int col) {
    const uint32_t cols = s_bg.g_bg2d_ring_cols;
    // Each layer owns 32 rows of cols half-word cells, hence cols * 64 bytes. Rows and columns
    // both wrap.
    return s_bg.g_bg2d_ring_base + layer * cols * 64 + (uint32_t)mod(row, 32) * cols * 2 +
           (uint32_t)mod(col, (int)cols) * 2;
}

// One layer's scroll (with its parent's when linked) and the tile rows the ring holds.
struct Layer {
    uint32_t rec;
    int sx, sy, first, last;
    int rows, tr0, br, t0;
    uint32_t row_width, distance, map, tiles;
};

Layer layer(uint32_t i) {
    Layer l{};
    l.rec = record(i);
    l.sx = s16(l.rec + 10);
    l.sy = s16(l.rec + 14);
    const uint32_t p = ws_peek_byte(l.rec + 82);
    // The high bit of byte 82 marks a layer without a parent. Only the direct parent's scroll is
    // added, not that of the parent's own parent.
    if (s_bg.g_bg2d_parent_links && !(p & 0x80) && p < s_bg.g_bg2d_layer_count) {
        l.sx += s16(record(p) + 10);
        l.sy += s16(record(p) + 14);
    }
    // The walk starts one tile above the scroll position, or at 0 near the top of the map, where
    // one row fewer is walked. With sy = 300, ystart is 284, giving ring row 17, block row 1 and
    // tile row 1 within that block.
    const int y0 = l.sy - 16, ystart = std::max(y0, 0);
    l.rows = y0 >= 0 ? 18 : 17;
    l.tr0 = (ystart & 0x1FF) / 16;
    l.br = ystart / 256;
    l.t0 = l.tr0 % 16;
    l.first = (int)ws_peek_byte(l.rec + 77);
    l.last = (int)ws_peek_byte(l.rec + 78);
    l.row_width = ws_peek_byte(s_bg.g_bg2d_map_size_addr);
    l.distance = ws_peek_half(s_bg.g_bg2d_layer_stride_addr);
    l.map = ws_peek_word(kMapBase);
    l.tiles = ws_peek_word(kTileBase);
    return l;
}

enum class Column { skipped, counted, tiles };

// What column x of layer l holds: nothing to compare (skipped), outside the extent (counted,
// nothing written), or tiles of block column *bx.
Column classify(const Layer &l, int x, int *bx) {
    *bx = x / 256;
    if (x < 256 * l.first) return Column::counted;
    if (*bx > l.last) {
        // Past the last block the layer repeats from its first, unless the scroll itself has left
        // the extent. With first 2 and last 5, block column 6 becomes 2.
        if (l.sx >= 256 * (l.last + 1)) return Column::counted;
        *bx -= l.last - l.first + 1;
    }
    if (!l.row_width || !l.map || !l.tiles) return Column::skipped;
    return Column::tiles;
}

// The tile cell of row k of the column at ring column rc_x, block column bx.
uint32_t tile_cell(const Layer &l, uint32_t i, int bx, int rc_x, int k) {
    // A block is 16 by 16 half-word tiles, 512 bytes in all. A walk that runs off its bottom
    // continues in the next block row: t0 = 1 and k = 17 give t = 18, tile row 2 of block row br +
    // 1.
    const int t = l.t0 + k, row = l.br + t / 16;
    const uint32_t block = ws_peek_byte(l.map + (uint32_t)row * l.row_width + i * l.distance + (uint32_t)bx);
    return ws_peek_half(l.tiles + block * 512 + (uint32_t)(t % 16) * 32 + (uint32_t)(rc_x % 16) * 2);
}

void refill(void) {
    s_bg.g_qelt_refill_cols = 0;
    for (uint32_t i = 0; i < layer_count(); i++) {
        const Layer l = layer(i);
        WsView v;
        ws_bg2d_layer_view(&v, i);
        const int lc = (v.extra_left + 15) / 16, rc = (v.extra_right + 15) / 16;
        // Without this cap a wide range would lap the ring and overwrite its own columns; the cut
        // falls on the right. A ring width of 0 gives no columns, so the modulo by the width below
        // is never reached.
        const int n = clamp_columns((int64_t)lc + rc + s_bg.g_bg2d_native_cols);
        for (int c = -lc; c < -lc + n; c++) {
            const int x = l.sx + 16 * c;
            if (x < 0) {
                // Columns left of the map are blanked, or the margin would show tiles left over
                // from earlier scrolling. Their ring column may be negative and wraps in
                // ring_cell.
                for (int k = 0; k < l.rows; k++) ram_store_half(ring_cell(i, l.tr0 + k, l.sx / 16 + c), 0);
                continue;
            }
            const int rc_x = (x % (16 * (int)s_bg.g_bg2d_ring_cols)) / 16;
            int bx;
            const Column kind = classify(l, x, &bx);
            if (kind == Column::skipped) continue;
            if (kind == Column::tiles)
                for (int k = 0; k < l.rows; k++) ram_store_half(ring_cell(i, l.tr0 + k, rc_x), tile_cell(l, i, bx, rc_x, k));
            s_bg.g_qelt_refill_cols++;
        }
    }
}

// Several evaluators call this in one frame, and the frame stamp lets only the first do the work.
// The view is sampled before the refill because the refill's column range depends on it.
void refresh(void) {
    const uint32_t now = ws_frame();
    if (now == s_bg.g_qelt_refill_frame) return;
    s_bg.g_qelt_refill_frame = now;
    if (!ws_view_manual && ws_view_enabled()) ws_view_sample();
    if (!s_bg.g_bg2d_host_size && s_bg.g_qelt_freshfix && layer_gate() && ws_nw_offset() > 0) refill();
}

int32_t right_edge(int32_t x) {
    int L, R;
    reveal(&L, &R);
    return streaming_gate() ? x + 16 * R : x;
}

int32_t start_x(int32_t x) {
    if (!streaming_gate()) return x;
    WsView v;
    ws_bg2d_layer_view(&v, (uint32_t)s_bg.ws_view_layer);
    // Rounds up to whole tiles so that the start moves by as many columns as reveal() reports: 53
    // pixels move it by 64, which is 4 columns.
    return v.extra_left > 0 ? x - ((v.extra_left + 15) & ~15) : x;
}

}  // namespace

WsBg2dState &ws_bg2d_state(void) { return s_bg; }

void gpu_ws_bg2d_configure(const uint32_t v[8]) {
    s_bg.g_bg2d_layer_base = v[0];
    s_bg.g_bg2d_ring_base = v[1];
    s_bg.g_bg2d_map_size_addr = v[2];
    s_bg.g_bg2d_layer_stride_addr = v[3];
    s_bg.g_bg2d_ring_cols = v[4];
    s_bg.g_bg2d_layer_count = v[5];
    s_bg.g_bg2d_layer_struct_stride = v[6];
    s_bg.g_bg2d_packet_cap = v[7];
}

void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    s_bg.g_bg2d_host_base = base & 0x1FFFFFFFu;
    // An arena that is misaligned or smaller than one 32-byte packet is stored as size 0, which
    // leaves ring streaming in charge.
    s_bg.g_bg2d_host_size =
        size < 32 || (s_bg.g_bg2d_host_base & 31) ? 0 : (int)std::min<uint32_t>(size, 0x7FFFFFFF);
}

// Kept for the title settings, once their 2D-background table carries a parent-links switch.
void gpu_ws_bg2d_set_parent_links(int flag) { s_bg.g_bg2d_parent_links = flag != 0; }

// Returns the physical address of the arena slot that the current GP0 command came from, or 0 when
// it is not a host packet. The command starts 4 bytes into its slot, so a source of base + 36
// belongs to the slot at base + 32.
uint32_t ws_bg2d_host_packet(void) {
    if (!s_bg.g_bg2d_host_size) return 0;
    const uint32_t *words = nullptr;
    uint32_t count = 0;
    const uint32_t src = gpu_gp0_command_source(&words, &count);
    if (src == 0xFFFFFFFFu) return 0;
    const uint32_t a = src & 0x1FFFFFFFu, base = s_bg.g_bg2d_host_base, size = (uint32_t)s_bg.g_bg2d_host_size;
    if (a < base + 4) return 0;
    const uint32_t slot = a - 4, d = slot - base;
    if (d % 32 || d > size - 32) return 0;
    // The marker sits in the last word of the 32-byte slot; its top bit is ignored.
    const uint32_t m = ws_peek_word(a + 24) & 0x7FFFFFFFu;
    return m == ws_bg2d_host_markers[0] || m == ws_bg2d_host_markers[1] ? slot : 0;
}

// Starts from the shared view and changes it only for a layer that is flagged independent in the
// mask and has no parent. Other layers must keep the shared view to stay aligned with each other.
void ws_bg2d_layer_view(WsView *out, uint32_t index) {
    WsView v;
    ws_view_current(&v);
    if (adaptive() && index < kLayers && (s_bg.ws_view_independent_mask >> index & 1) &&
        (ws_peek_byte(record(index) + 82) & 0x80)) {
        const uint32_t rec = record(index);
        const int scroll = s16(rec + 10), first = (int)ws_peek_byte(rec + 77), last = (int)ws_peek_byte(rec + 78);
        const int lo = 256 * first, hi = 256 * (last + 1), W = ws_disp_w(), off = ws_nw_offset();
        // The extent is narrower than the widened screen, so the rest is split into padding: a
        // 256-pixel extent on a 426-pixel screen leaves 85 on each side. Without a host arena the
        // shared view stands.
        if (hi - lo < W + 2 * off) {
            if (s_bg.g_bg2d_host_size && first <= last) {
                const int slack = W + 2 * off - (hi - lo), pad_left = slack / 2;
                v = WsView{scroll > lo ? scroll - lo : 0, scroll + W < hi ? hi - scroll - W : 0,
                           pad_left + (scroll - lo) - off, pad_left, slack - pad_left};
            }
        } else if (lo <= scroll && scroll + W <= hi) {
            // Reveals no more on the left than the extent holds, then moves the remainder to the
            // right, and the reverse at the right end. With W = 320, off = 53, shift 0 and extent
            // 0 to 1024, scroll 20 gives left 20 and right 86, while scroll 704 gives left 106 and
            // right 0.
            const int left = std::max(std::min(v.shift + off, scroll - lo), W + 2 * off - (hi - scroll));
            v.extra_left = left;
            v.extra_right = 2 * off - left;
            v.shift = left - off;
        }
    }
    *out = v;
}

void gpu_ws_bg2d_begin_view_layer(uint32_t index, uint32_t address, uint32_t mask) {
    // Runs ahead of the gates below, so the view sample and the generation count advance even when
    // the layer itself is refused.
    if (s_bg.g_bg2d_host_size) {
        if (!ws_view_manual && ws_view_enabled()) ws_view_sample();
        if (index == 0) s_bg.g_bg2d_host_generation++;
    }
    if (!adaptive() || !layer_gate() || index >= kLayers) return;
    s_bg.ws_view_layer = (int)index;
    s_bg.ws_view_independent_mask = mask;
    WsViewLayer &e = s_bg.ws_view_layers[index];
    // The range starts empty; end_view_layer moves hi to the address it is given and stores the
    // view beside it.
    e.lo = e.hi = address & 0x1FFFFFFFu;
    e.frame = ws_frame();
}

void gpu_ws_bg2d_end_view_layer(uint32_t index, uint32_t address) {
    if (!adaptive() || !layer_gate() || index >= kLayers) return;
    WsViewLayer &e = s_bg.ws_view_layers[index];
    e.hi = address & 0x1FFFFFFFu;
    ws_bg2d_layer_view(&e.view, index);
    // Evaluators called after this fall back to the shared view.
    s_bg.ws_view_layer = -1;
}

// Kept for plug-ins and translated code that ask a layer's view, once the mod interface offers it.
int gpu_ws_bg2d_get_view(uint32_t index, WsView *out) {
    if (!out || !layer_gate()) return 0;
    ws_bg2d_layer_view(out, index);
    return ws_disp_w();
}

extern "C" {

int32_t psx_ws_bg2d_stream_right(int32_t x) { return right_edge(x); }
int32_t psx_ws_qelt_bg_stream_right(int32_t x) { return right_edge(x); }
int32_t psx_ws_bg2d_startx(int32_t x) { return start_x(x); }
int32_t psx_ws_qelt_bg_startx(int32_t x) { return start_x(x); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return start_x(x); }
int32_t psx_ws_qelt_bg_stream_left(int32_t x) { return start_x(x); }

int32_t psx_ws_bg2d_cols(int32_t cols) {
    // Must be stored before refresh(), whose refill takes its native column count from here.
    s_bg.g_bg2d_native_cols = cols;
    refresh();
    int L, R;
    reveal(&L, &R);
    return (int32_t)((uint32_t)cols + (uint32_t)L + (uint32_t)R);   // wraps as the guest's add does
}
int32_t psx_ws_qelt_bg_cols(int32_t cols) { return psx_ws_bg2d_cols(cols); }

int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) {
    refresh();
    int L, R;
    reveal(&L, &R);
    // The mask wraps a start left of column 0 to the ring's far end: column 2 less 4 revealed
    // columns, masked with 63, is 62.
    return (int32_t)(((uint32_t)col - (uint32_t)L) & (uint32_t)mask);
}
int32_t psx_ws_qelt_bg_startcol(int32_t col) { return psx_ws_bg2d_startcol(col, 63); }

int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) {
    int L, R;
    reveal(&L, &R);
    // Widened layers need more packets than the guest's limit allows, so the configured cap
    // replaces it once a column is revealed.
    if (streaming_gate() && L + R > 0) return count < (int32_t)s_bg.g_bg2d_packet_cap;
    return count < cap;
}
int32_t psx_ws_qelt_bg_undercap(int32_t count) { return psx_ws_bg2d_undercap(count, 1000); }

uint32_t psx_ws_qelt_bg_bufbase(uint32_t base) { return base; }

// Kept for the title's translated streaming code, which refills the rings at its own site.
void psx_ws_qelt_bg_refill_all(void) {
    // Neither checks nor sets the frame stamp, so each call refills again, using the view as last
    // sampled.
    if (!s_bg.g_bg2d_host_size && s_bg.g_qelt_freshfix && layer_gate() && ws_nw_offset() > 0) refill();
}

// Kept for the title's translated code, which calls it where a stage starts.
void psx_ws_qelt_bg_stage_init(void) {
    // Acts at most once per frame, however often the stage code calls it.
    if (!ws_clear_reveal || ws_mode != 2 || s_stage_frame == ws_frame()) return;
    s_stage_frame = ws_frame();
    if (s_bg.g_bg2d_host_size) return;
    for (int i = 0; i < ws_fb_n && i < 4; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}

}  // extern "C"

void gpu_ws_qelt_set_freshfix(int flag) { s_bg.g_qelt_freshfix = flag != 0; }
int gpu_ws_qelt_freshfix_get(void) { return s_bg.g_qelt_freshfix; }
uint32_t gpu_ws_qelt_refill_cols(void) { return s_bg.g_qelt_refill_cols; }

// Compares the rings with the tile data over the native columns only and writes nothing to guest
// memory. Returns the number of cells compared and puts the mismatches in out_bad.
uint32_t gpu_ws_qelt_validate(int32_t *out_bad) {
    uint32_t total = 0;
    int32_t bad = 0;
    for (uint32_t i = 0; i < layer_count(); i++) {
        const Layer l = layer(i);
        const int n = clamp_columns(s_bg.g_bg2d_native_cols);
        for (int c = 0; c < n; c++) {
            const int x = l.sx + 16 * c;
            int bx;
            if (x < 0 || classify(l, x, &bx) != Column::tiles) continue;
            const int rc_x = (x % (16 * (int)s_bg.g_bg2d_ring_cols)) / 16;
            for (int k = 0; k < l.rows; k++)
                bad += tile_cell(l, i, bx, rc_x, k) != ws_peek_half(ring_cell(i, l.tr0 + k, rc_x));
            total += (uint32_t)l.rows;
        }
    }
    if (out_bad) *out_bad = bad;
    return total;
}

void gpu_ws_set_clear_reveal(int value) { ws_clear_reveal = value != 0; }
