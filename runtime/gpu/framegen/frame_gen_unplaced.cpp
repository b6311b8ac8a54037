// The share of the main view that a reprojected frame could not place: triangles drawn after the
// scene's first 3-D one that carry no 3-D source and no usable depth, large enough to show.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_gen_internal.h"

namespace {

int is_triangle_record(uint16_t type) { return (type >= 9 && type <= 12) || type == FG_REC_PROJECTED; }

int has_source(const FgPrim &p) { return p.src[0] || p.src[1] || p.src[2]; }

// Depth terms are stored as 0 when absent or below 1.
int depth_usable(const FgPrim &p) { return p.dz[0] >= 1 && p.dz[1] >= 1 && p.dz[2] >= 1; }

double screen_area(const FgPrim &p) {
    return std::fabs((double)(p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) - (double)(p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0])) * 0.5;
}

// Small sprites and thin strips are left to the neighbours' fill.
int small(const FgPrim &p) {
    const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
    return w <= 160 && h <= 120 && (w < 24 || h < 24);
}

}  // namespace

double fg_unplaced_fraction(const FgList *l, const FgFit *fit) {
    if (!l || !fit || !fit->ok) return 0;
    double largest = 0;
    for (uint32_t v = 0; v < fit->views && v < FG_MAX_VIEWS; ++v)
        largest = std::max(largest, (double)(fit->view[v].x2 - fit->view[v].x1) * (fit->view[v].y2 - fit->view[v].y1));
    if (!(largest > 0)) return 0;
    double sum = 0;
    int seen_3d = 0;
    for (uint32_t e = 0; e < l->count && e < l->map_cap; ++e) {
        uint16_t type;
        std::memcpy(&type, l->bytes + l->offsets[e], 2);
        const uint32_t pi = l->map[e];
        if (!is_triangle_record(type) || pi >= l->prims.count) continue;
        const FgPrim &p = l->prims.p[pi];
        if (has_source(p)) {
            seen_3d = 1;
            continue;
        }
        if (seen_3d && !depth_usable(p) && !small(p)) sum += screen_area(p);
    }
    return sum / largest;
}

double fg_unplaced_threshold(void) {
    double &limit = fg_state().unplaced_max;
    if (limit >= 0) return limit;
    limit = 0.02;
    const char *v = std::getenv("PSX_FG_MAX_UNPLACED");
    if (!v || !v[0]) return limit;
    char *end = nullptr;
    errno = 0;
    const double d = std::strtod(v, &end);
    if (errno || *end || !std::isfinite(d) || d < 0)
        std::fprintf(stderr, "psxzorvek: PSX_FG_MAX_UNPLACED=%s ignored (a decimal number of 0 or more)\n", v);
    else
        limit = d;
    return limit;
}
