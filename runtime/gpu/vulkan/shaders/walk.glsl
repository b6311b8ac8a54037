// The console's triangle walk. Row y of a triangle covers columns [left edge, right edge) of its
// long edge (top to bottom) and its short edge; an edge's column at row y is a.x + ceil((b.x -
// a.x)(y - a.y) / (b.y - a.y)), its attributes taken at t = (y - a.y) / (b.y - a.y), and a pixel's
// at s = (x - left) / (right - left) across the span, as the software rasteriser computes them.
struct WalkEdge {
    int a, b;
    int x;
    float t;
};

int walk_ceil_div(int n, int d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

WalkEdge walk_edge(ivec2 p[3], int a, int b, int y) {
    WalkEdge e;
    e.a = a;
    e.b = b;
    int dy = p[b].y - p[a].y;
    e.x = p[a].x + walk_ceil_div((p[b].x - p[a].x) * (y - p[a].y), dy);
    e.t = float(y - p[a].y) / float(dy);
    return e;
}

// False when the pixel is outside the triangle.
bool walk_pixel(ivec2 p[3], ivec2 px, out WalkEdge L, out WalkEdge R) {
    int top = 0, mid = 1, bot = 2, t;
    if (p[mid].y < p[top].y) { t = top; top = mid; mid = t; }
    if (p[bot].y < p[mid].y) { t = mid; mid = bot; bot = t; }
    if (p[mid].y < p[top].y) { t = top; top = mid; mid = t; }
    L = WalkEdge(0, 0, 0, 0.0);
    R = L;
    if (px.y < p[top].y || px.y >= p[bot].y) return false;
    WalkEdge l = walk_edge(p, top, bot, px.y);
    WalkEdge s = px.y < p[mid].y ? walk_edge(p, top, mid, px.y) : walk_edge(p, mid, bot, px.y);
    if (s.x < l.x) {
        L = s;
        R = l;
    } else {
        L = l;
        R = s;
    }
    return L.x != R.x && px.x >= L.x && px.x < R.x;
}

float walk_span(WalkEdge L, WalkEdge R, int x) { return float(x - L.x) / float(R.x - L.x); }

// Clip position of corner k of a triangle holding the box lo..hi grown by a pixel, so every
// pixel the walk takes gets a fragment.
vec2 walk_cover(ivec2 lo, ivec2 hi, int k) {
    vec2 a = vec2(lo - 1), span = vec2(hi - lo + 2) * 2.0;
    return k == 0 ? a : k == 1 ? a + vec2(span.x, 0.0) : a + vec2(0.0, span.y);
}
