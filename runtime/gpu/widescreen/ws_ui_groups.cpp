// UI groups: neighbouring interface pieces joined by a union-find over a static parent table,
// each group anchored at the edge or centre of the visible region its box leans to (or at its
// own centre); and the prepass readout for the debug server.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ws_auto_ui.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

// Entry i is a root when s_parent[i] == i. Only the first count slots are reset by each grouping
// call, so values left by an earlier call must not be read. The table is shared, so two calls
// cannot overlap.
int32_t s_parent[kWsUiMaxItems];

int32_t root(int32_t i) {
    int32_t r = i;
    while (s_parent[r] != r) r = s_parent[r];
    // The second pass points every entry on the path straight at r, so later lookups from them
    // take one step.
    while (s_parent[i] != r) {
        const int32_t next = s_parent[i];
        s_parent[i] = r;
        i = next;
    }
    return r;
}

int gap(int a0, int a1, int b0, int b1) {
    const int g = std::max(a0, b0) - std::min(a1, b1);
    return g > 0 ? g : 0;
}

// next is true when b directly follows a in the list. List order therefore matters: neighbours in
// the list can join sideways without sharing a key, while other pairs need the same key. The 24 is
// also written out as join_gap in the JSON text, so the two must change together.
bool joins(const WidescreenUiGroupEntry &a, const WidescreenUiGroupEntry &b, bool next) {
    const int hgap = gap(a.x, a.x + a.w, b.x, b.x + b.w), vgap = gap(a.y, a.y + a.h, b.y, b.y + b.h);
    const bool same = a.join_key == b.join_key;
    // Boxes sharing some x range join at any vertical distance when the keys match, otherwise only
    // within 4 lines.
    if (a.x < b.x + b.w && b.x < a.x + a.w) return vgap <= 4 || same;
    if (next) return hgap <= 24 && (same || vgap <= 4);
    return same && hgap <= 24;
}

int32_t anchor_of(int32_t lo, int32_t hi, int32_t disp_w, int in_place) {
    if (in_place) return lo + (hi - lo) / 2;
    // t is six times the box centre, which tests thirds of the width without division. With disp_w
    // 320 the limits are 640 and 1280: 10..60 gives 210 and anchor 0, 100..220 gives 960 and
    // anchor 160, 250..310 gives 1680 and anchor 320. A centre exactly on a limit goes to the
    // middle.
    const int64_t t = 3 * ((int64_t)lo + hi);
    return t < 2 * (int64_t)disp_w ? 0 : t > 4 * (int64_t)disp_w ? disp_w : disp_w / 2;
}

// Appends whole pieces to a bounded buffer: a piece that would pass cap is left out entirely.
struct Out {
    char *buf;
    size_t cap, len;
    bool add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len >= cap) return false;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, so n equal to the room left already means the
        // terminator displaced a character. Writing 0 at len cuts off the partial piece, and len
        // stays as it was.
        if (n < 0 || (size_t)n >= cap - len) {
            buf[len] = 0;
            return false;
        }
        len += (size_t)n;
        return true;
    }
};

// Gives the same band number that join_key mixes into its keys: y 50, h 10 has centre 55 and band
// 2. Bands repeat after 32.
int band_of(int y, int h) {
    const int cy = y + h / 2;
    return cy < 0 ? 0 : (cy / 24) & 31;
}

}  // namespace

void ws_ui_group_assign(WidescreenUiGroupEntry *e, uint64_t count, int32_t disp_w, int dense, int in_place) {
    if (!count || disp_w <= 0 || !e) return;
    if (dense) {
        for (uint64_t i = 0; i < count; i++) {
            e[i].anchor = disp_w / 2;
            e[i].group = (int32_t)i;
        }
        return;
    }
    // More entries than the table holds: each entry is a group of its own.
    if (count > (uint64_t)kWsUiMaxItems) {
        for (uint64_t i = 0; i < count; i++) {
            e[i].group = (int32_t)i;
            e[i].anchor = anchor_of(e[i].x, e[i].x + e[i].w, disp_w, in_place);
        }
        return;
    }
    const int32_t n = (int32_t)count;
    for (int32_t i = 0; i < n; i++) s_parent[i] = i;
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i + 1; j < n; j++)
            if (joins(e[i], e[j], j == i + 1)) {
                const int32_t ri = root(i), rj = root(j);
                // A group number is the index of some member, not necessarily the lowest. If 0
                // joins 2 and then 1 joins 2, root(2) is 0 and gets parent 1, so all three end up
                // in group 1.
                if (ri != rj) s_parent[rj] = ri;
            }
    // Group extents gathered at the roots (lo in the entry's anchor slot until the end).
    static int32_t lo[kWsUiMaxItems], hi[kWsUiMaxItems];
    for (int32_t i = 0; i < n; i++) {
        lo[i] = INT32_MAX;
        hi[i] = INT32_MIN;
    }
    for (int32_t i = 0; i < n; i++) {
        // All unions must be finished before this loop, since a root found earlier could still be
        // hung under another one.
        const int32_t r = e[i].group = root(i);
        lo[r] = std::min(lo[r], e[i].x);
        hi[r] = std::max(hi[r], e[i].x + e[i].w);
    }
    for (int32_t i = 0; i < n; i++) e[i].anchor = anchor_of(lo[e[i].group], hi[e[i].group], disp_w, in_place);
}

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t disp_w) {
    // Equals 3 * (x + (x + w)), so a single box lands on the same side as it would through
    // anchor_of with in_place off.
    const int64_t t = 6 * (int64_t)x + 3 * (int64_t)w;
    return t < 2 * (int64_t)disp_w ? 0 : t > 4 * (int64_t)disp_w ? disp_w : disp_w / 2;
}

// Writes a fragment of object members without outer braces and returns its length without the
// terminator. The result is 0 when the buffer is missing or cannot hold the fixed leading part.
int psx_ws_ui_groups_json(char *buf, uint64_t size) {
    const WsAutoUiState &ui = ws_auto_ui_state();
    if (!buf || !size) return 0;
    buf[0] = 0;
    // The tail "],\"items\":[]" and the terminator stay reserved while the pieces are written.
    const size_t tail = 13;
    if (size < tail) return 0;
    Out o{buf, (size_t)size - tail, 0};
    const bool active = ws_xnum != ws_xden && (ws_mode == 0 || !gpu_ws_present_native_43());
    const uint32_t *r = ui.ws_ui_reject, *why = ui.ws_ui_stale_why;
    if (!o.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":24,"
               "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
               "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
               "\"enclosed_parts\":%u,\"n\":%u,\"rank_dropped\":[",
               active ? 1 : 0, ui.ws_auto_ui_squash ? 1 : 0, ui.ws_auto_ui_dense,
               ui.ws_ui_prepass_rank == 0xFFFF ? -1 : (int)ui.ws_ui_prepass_rank, ws_disp_x(), ws_disp_w(),
               r[kRejOpcode], r[kRejNotAxis], r[kRejDegenerate], r[kRejTooBig], r[kRejCap], r[kRejRank], r[kRejStale],
               why[1], why[2], why[3], why[4], why[5], ui.ws_ui_stale_addr, r[kRejBackingPanels], r[kRejEnclosedParts], ui.ws_ui_prepass_count))
        return 0;
    // The margin ends the list before a piece is likely to be refused, and add still catches one
    // that is too long. Either way the text stays well formed, only shorter.
    for (uint32_t i = 0; i < ui.ws_ui_rankdrop_count && size - o.len >= 120; i++) {
        const WidescreenUiRankDrop &d = ui.ws_ui_rankdrop[i];
        if (!o.add("%s{\"op\":\"%02X\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.opcode,
                   d.rank, d.x, d.w, d.y, d.h))
            break;
    }
    // Raising cap releases the 11 characters of the items opener, which therefore fits whatever
    // the previous loop wrote.
    o.cap = (size_t)size - 2;   // "]" and the terminator
    o.add("],\"items\":[");
    for (uint32_t i = 0; i < ui.ws_ui_prepass_count && size - o.len >= 220; i++) {
        const WidescreenUiItem &it = ui.ws_ui_prepass[i];
        if (!o.add("%s{\"i\":%u,\"op\":\"%02X\",\"key\":\"%08X\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
                   "\"band\":%d,\"family\":%d,\"anchor\":%d,\"src\":\"%08X\"}",
                   i ? "," : "", i, it.opcode, it.join_key, it.group, it.x, it.w, it.y, it.h, band_of(it.y, it.h),
                   it.opcode >= 0x60 ? 2 : 1, it.anchor_x, it.key))
            break;
    }
    o.cap = (size_t)size;
    o.add("]");
    return (int)o.len;
}
