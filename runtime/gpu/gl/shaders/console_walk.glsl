// The console's triangle walk, shared by the drawing programs. Row y of a triangle (vertices
// in submission order) covers columns [left edge, right edge) of its long edge (top to bottom)
// and its short edge; each edge's column at row y is a.x + ceil((b.x - a.x)(y - a.y) / (b.y -
// a.y)), and its attributes are taken at t = (y - a.y) / (b.y - a.y). A pixel's attributes are
// then interpolated across the span at s = (x - left) / (right - left). The float operations
// are the software rasteriser's, one by one, so the results agree bit for bit.
struct WalkEdge {
    int a, b;   // vertex indices
    int x;      // column at the row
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

// False when row y, or the pixel's column in it, is outside the triangle.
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

// Smooth coverage of the other samples of a native pixel: inside by edge functions with
// top-left ties, and the barycentric weights of the sample point q.
bool smooth_inside(ivec2 ip[3], vec2 q, out vec3 w) {
    vec2 p0 = vec2(ip[0]), p1 = vec2(ip[1]), p2 = vec2(ip[2]);
    float area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    w = vec3(0.0);
    if (area == 0.0) return false;
    float sg = area > 0.0 ? 1.0 : -1.0;
    vec2 a[3] = vec2[3](p1, p2, p0), b[3] = vec2[3](p2, p0, p1);
    for (int i = 0; i < 3; i++) {
        vec2 d = b[i] - a[i];
        float e = sg * (d.x * (q.y - a[i].y) - d.y * (q.x - a[i].x));
        bool top_left = sg * d.y < 0.0 || (d.y == 0.0 && sg * d.x > 0.0);
        if (e < 0.0 || (e == 0.0 && !top_left)) return false;
        w[i] = e;
    }
    w /= abs(area);
    return true;
}

// Barycentric weights of point q in the triangle (any q; zero for a triangle without area).
vec3 barycentric(ivec2 ip[3], vec2 q) {
    vec2 p0 = vec2(ip[0]), p1 = vec2(ip[1]), p2 = vec2(ip[2]);
    float area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    if (area == 0.0) return vec3(0.0);
    float w1 = ((q.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (q.y - p0.y)) / area;
    float w2 = ((p1.x - p0.x) * (q.y - p0.y) - (q.x - p0.x) * (p1.y - p0.y)) / area;
    return vec3(1.0 - w1 - w2, w1, w2);
}
