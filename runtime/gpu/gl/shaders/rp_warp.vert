#version 330 core
// The warp grid: one cell per guest pixel of the destination, six vertices each, no attributes.
// Each corner is un-projected with its view's estimate and depth, moved by the view's camera
// motion and projected again; a cell that is not one surface, or that tears, is dropped.
uniform sampler2D u_z;
uniform vec2 u_zsize;
uniform float u_zs;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];   // centre x, centre y, scale, valid
uniform vec4 u_M[12];     // per view three rows: matrix row, translation
uniform float u_dbias;
out vec2 v_grid;
flat out vec2 v_cell;
flat out int v_bad;

const vec2 kCorner[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));

vec4 ztexel(vec2 g) {
    ivec2 p = clamp(ivec2(g * u_zs), ivec2(0), ivec2(u_zsize) - 1);
    return texelFetch(u_z, p, 0);
}

// The corner p warped (xy) with its transformed depth (z).
vec3 warp(vec2 p, vec4 z, int v) {
    vec4 V = u_view[v];
    float Z = 1.0 / z.r;
    vec2 q = p - u_ox;
    vec3 P = vec3((q.x - V.x) * Z / V.z, (q.y - V.y) * Z / V.z, Z);
    vec3 W = vec3(dot(u_M[3 * v].xyz, P) + u_M[3 * v].w, dot(u_M[3 * v + 1].xyz, P) + u_M[3 * v + 1].w,
                  dot(u_M[3 * v + 2].xyz, P) + u_M[3 * v + 2].w);
    W.z = max(W.z, max(16.0, 0.25 * Z));
    return vec3(vec2(V.z * W.x / W.z + V.x, V.z * W.y / W.z + V.y) + u_ox, W.z);
}

bool warpable(vec4 z) {
    int c = int(z.g + 0.5);
    return (c == 1 || c == 4) && z.r > 0.0;
}

void main() {
    int w = int(u_size.x);
    int cell = gl_VertexID / 6, corner = gl_VertexID - cell * 6;
    vec2 base = vec2(float(cell % w), float(cell / w));
    vec2 g[4] = vec2[4](base, base + vec2(1, 0), base + vec2(0, 1), base + vec2(1, 1));
    vec4 z[4] = vec4[4](ztexel(g[0]), ztexel(g[1]), ztexel(g[2]), ztexel(g[3]));
    int view = int(z[0].b + 0.5);
    bool bad = false;
    for (int k = 0; k < 4; ++k) bad = bad || !warpable(z[k]) || int(z[k].b + 0.5) != view;
    view = clamp(view, 0, 3);
    vec3 p[4];
    for (int k = 0; k < 4; ++k) p[k] = warp(g[k], z[k], view);
    bad = bad || distance(p[0].xy, p[1].xy) > 1.5 || distance(p[0].xy, p[2].xy) > 1.5 ||
          distance(p[1].xy, p[3].xy) > 1.5 || distance(p[2].xy, p[3].xy) > 1.5;
    vec2 c = kCorner[corner];
    int idx = int(c.x) + 2 * int(c.y);
    float depth = clamp(p[idx].z * (1.0 + u_dbias) / 262144.0, 0.0, 0.99999);
    // A dropped cell lies outside the view: clipped whole, it is never rasterised.
    gl_Position = bad ? vec4(-2.0, -2.0, 2.0, 1.0) : vec4(p[idx].xy / u_size * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    v_grid = g[idx];
    v_cell = base;
    v_bad = bad ? 1 : 0;
}
