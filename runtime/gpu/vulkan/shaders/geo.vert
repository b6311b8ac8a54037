#version 450
#extension GL_GOOGLE_include_directive : require
// Untextured primitives: VRAM pixel positions to clip space. A triangle on whole pixels is
// walked as the console walks it: its three corners and 5-bit colours go flat to the fragment
// stage, which draws the console's pixels inside a triangle that covers them all.
layout(push_constant) uniform Push {
    float bias;
    float x_shift;
    float x_div;
    int scale;
} pc;
layout(std430, set = 0, binding = 0) readonly buffer Ring { float ring[]; };
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 col;
layout(location = 0) noperspective out vec4 v_col;
layout(location = 1) flat out int v_walk;
layout(location = 2) flat out ivec2 v_p[3];
layout(location = 5) flat out ivec3 v_c[3];
#include "walk.glsl"

vec2 to_clip(vec2 p) { return vec2((p.x + pc.bias + pc.x_shift) / pc.x_div - 1.0, (p.y + pc.bias) / 256.0 - 1.0); }

void main() {
    v_col = col;
    int first = gl_VertexIndex - gl_VertexIndex % 3;
    bool whole = true;
    ivec2 lo = ivec2(1 << 20), hi = ivec2(-(1 << 20));
    for (int i = 0; i < 3; i++) {
        int at = (first + i) * 6;
        vec2 p = vec2(ring[at], ring[at + 1]);
        whole = whole && p == floor(p);
        v_p[i] = ivec2(p);
        v_c[i] = ivec3(floor(vec3(ring[at + 2], ring[at + 3], ring[at + 4]) * 255.0 / 8.0 + 0.5));
        lo = min(lo, v_p[i]);
        hi = max(hi, v_p[i]);
    }
    v_walk = whole ? 1 : 0;
    vec2 p = whole ? walk_cover(lo, hi, gl_VertexIndex % 3) : pos;
    gl_Position = vec4(to_clip(p), 0.0, 1.0);
}
