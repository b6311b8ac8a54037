#version 450
#extension GL_GOOGLE_include_directive : require
// Textured primitives: as the untextured ones, with the page, palette, depth, clamp rectangle
// handed flat to the fragment stage, and a perspective-correct coordinate beside the affine one.
// A triangle on whole pixels without perspective is walked as the console walks it (as the
// untextured ones are); rectangles (w < 0) and the others are rasterised as they are.
layout(push_constant) uniform Push {
    float bias;
    float x_shift;
    float x_div;
    int semi_pass;
    int set_mask;
    int filter_on;
    int scale;
    layout(offset = 32) ivec4 window;
} pc;
layout(std430, set = 0, binding = 1) readonly buffer Ring { float ring[]; };
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 col;
layout(location = 3) in vec2 page;
layout(location = 4) in vec2 clut;
layout(location = 5) in float depth;
layout(location = 6) in float raw;
layout(location = 7) in vec4 clamp_rect;
layout(location = 8) in float w;
layout(location = 0) noperspective out vec2 v_uv;
layout(location = 7) out vec2 v_uv_persp;
layout(location = 1) noperspective out vec4 v_col;
layout(location = 2) flat out ivec2 v_page;
layout(location = 3) flat out ivec2 v_clut;
layout(location = 4) flat out int v_depth;
layout(location = 5) flat out int v_raw;
layout(location = 6) flat out ivec4 v_clamp;
layout(location = 8) flat out int v_persp;
layout(location = 9) flat out int v_walk;
layout(location = 10) flat out ivec2 v_p[3];
layout(location = 13) flat out ivec2 v_t[3];
layout(location = 16) flat out ivec3 v_c[3];
layout(location = 19) flat out ivec4 v_rect_u;   // x0, width, u at x0, u span
layout(location = 20) flat out ivec4 v_rect_v;
#include "walk.glsl"
void main() {
    float x = (pos.x + pc.bias + pc.x_shift) / pc.x_div - 1.0;
    float y = (pos.y + pc.bias) / 256.0 - 1.0;
    int first = gl_VertexIndex - gl_VertexIndex % 3;
    bool whole = true, rect = ring[first * 19 + 18] < 0.0;
    ivec2 lo = ivec2(1 << 20), hi = ivec2(-(1 << 20));
    for (int i = 0; i < 3; i++) {
        int at = (first + i) * 19;
        vec2 p = vec2(ring[at], ring[at + 1]);
        whole = whole && p == floor(p) && ring[at + 18] <= 0.0;
        v_p[i] = ivec2(p);
        v_t[i] = ivec2(ring[at + 2], ring[at + 3]);
        v_c[i] = ivec3(floor(vec3(ring[at + 4], ring[at + 5], ring[at + 6]) * 255.0 + 0.5)) >> 3;
        lo = min(lo, v_p[i]);
        hi = max(hi, v_p[i]);
    }
    // A rectangle samples by the console's sprite rule: u = u0 + (x - x0) * span / width.
    ivec2 t_lo = v_t[0], t_hi = v_t[0];
    for (int i = 0; i < 3; i++) {
        if (v_p[i].x == lo.x) t_lo.x = v_t[i].x;
        if (v_p[i].x == hi.x) t_hi.x = v_t[i].x;
        if (v_p[i].y == lo.y) t_lo.y = v_t[i].y;
        if (v_p[i].y == hi.y) t_hi.y = v_t[i].y;
    }
    // A mirrored axis carries its coordinates one up; the rule starts from the given one.
    ivec2 span = t_hi - t_lo;
    t_lo -= ivec2(lessThan(span, ivec2(0)));
    v_rect_u = ivec4(lo.x, hi.x - lo.x, t_lo.x, span.x);
    v_rect_v = ivec4(lo.y, hi.y - lo.y, t_lo.y, span.y);
    v_walk = whole ? (rect ? 2 : 1) : 0;
    if (v_walk == 1) {
        vec2 c = walk_cover(lo, hi, gl_VertexIndex % 3);
        x = (c.x + pc.bias + pc.x_shift) / pc.x_div - 1.0;
        y = (c.y + pc.bias) / 256.0 - 1.0;
    }
    float W = w > 0.0 ? 1.0 / w : 1.0;
    gl_Position = vec4(x * W, y * W, 0.0, W);
    v_uv = uv;
    v_uv_persp = uv;
    v_col = col;
    v_page = ivec2(page + 0.5);
    v_clut = ivec2(clut + 0.5);
    v_depth = int(depth + 0.5);
    v_raw = int(raw + 0.5);
    v_clamp = ivec4(floor(clamp_rect + 0.5));
    v_persp = w > 0.0 ? 1 : 0;
}
