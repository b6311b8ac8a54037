#version 450
#extension GL_GOOGLE_include_directive : require
// Texels decoded from the raw 16-bit VRAM mirror: 4-bit and 8-bit palettes, 15-bit direct, the
// texture window or the clamp rectangle, transparency, the semi-transparency passes and the
// colour modulation. A 5-bit channel k is k*8/255, the value an upload of k << 3 stores.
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
layout(set = 0, binding = 0) uniform usampler2D raw_vram;
layout(location = 0) noperspective in vec2 v_uv;
layout(location = 7) in vec2 v_uv_persp;
layout(location = 1) noperspective in vec4 v_col;
layout(location = 2) flat in ivec2 v_page;
layout(location = 3) flat in ivec2 v_clut;
layout(location = 4) flat in int v_depth;
layout(location = 5) flat in int v_raw;
layout(location = 6) flat in ivec4 v_clamp;
layout(location = 8) flat in int v_persp;
layout(location = 9) flat in int v_walk;
layout(location = 10) flat in ivec2 v_p[3];
layout(location = 13) flat in ivec2 v_t[3];
layout(location = 16) flat in ivec3 v_c[3];
layout(location = 19) flat in ivec4 v_rect_u;
layout(location = 20) flat in ivec4 v_rect_v;
#include "walk.glsl"
#include "blend_source.glsl"
layout(location = 0) out vec4 o_col;
// 0 in the pipelines of batches drawn unfiltered (filter_on 0): the filtered paths are left out,
// which a CPU driver would otherwise run for every fragment.
layout(constant_id = 1) const int filter_paths = 1;

int trunc_div(int n, int d) { return n >= 0 ? n / d : -((-n) / d); }

uint raw_at(int x, int y) { return texelFetch(raw_vram, ivec2(x & 1023, y & 511), 0).r; }

uint texel(int u, int v) {
    u &= 255;
    v &= 255;
    if (pc.window.x != 0 || pc.window.y != 0) {
        u = (u & ~(pc.window.x * 8)) | ((pc.window.z & pc.window.x) * 8);
        v = (v & ~(pc.window.y * 8)) | ((pc.window.w & pc.window.y) * 8);
    } else {
        u = clamp(u, v_clamp.x, v_clamp.z);
        v = clamp(v, v_clamp.y, v_clamp.w);
    }
    if (v_depth == 0) {
        uint word = raw_at(v_page.x + (u >> 2), v_page.y + v);
        uint index = (word >> ((u & 3) * 4)) & 15u;
        return raw_at(v_clut.x + int(index), v_clut.y);
    }
    if (v_depth == 1) {
        uint word = raw_at(v_page.x + (u >> 1), v_page.y + v);
        uint index = (word >> ((u & 1) * 8)) & 255u;
        return raw_at(v_clut.x + int(index), v_clut.y);
    }
    return raw_at(v_page.x + u, v_page.y + v);
}

vec3 colour_of(uint t) { return vec3(t & 31u, (t >> 5) & 31u, (t >> 10) & 31u) * (8.0 / 255.0); }

void main() {
    vec2 uv = v_persp != 0 ? v_uv_persp : v_uv;
    vec3 colour;
    float semi;
    const bool filtered = filter_paths != 0 && pc.filter_on != 0;
    if (v_walk != 0 && !filtered) {
        // The console's pixel: its texel and 5-bit modulation by the walk (or the sprite rule),
        // modulated in 5-bit steps.
        // The console pixel under the fragment: on a wide surface, less the surface's shift.
        ivec2 px = ivec2(floor(gl_FragCoord.xy / float(pc.scale))) - ivec2(int(round(pc.x_shift)), 0);
        ivec2 t;
        ivec3 mod5 = v_c[0];
        if (v_walk == 2) {
            t = ivec2(v_rect_u.z + trunc_div((px.x - v_rect_u.x) * v_rect_u.w, max(v_rect_u.y, 1)),
                      v_rect_v.z + trunc_div((px.y - v_rect_v.x) * v_rect_v.w, max(v_rect_v.y, 1)));
        } else {
            ivec2 p[3] = ivec2[3](v_p[0], v_p[1], v_p[2]);
            WalkEdge L, R;
            if (!walk_pixel(p, px, L, R)) discard;
            vec2 tl = vec2(v_t[L.b] - v_t[L.a]) * L.t + vec2(v_t[L.a]);
            vec2 tr = vec2(v_t[R.b] - v_t[R.a]) * R.t + vec2(v_t[R.a]);
            float s = walk_span(L, R, px.x);
            t = ivec2((tr - tl) * s + tl);
            vec3 cl = vec3(v_c[L.b] - v_c[L.a]) * L.t + vec3(v_c[L.a]);
            vec3 cr = vec3(v_c[R.b] - v_c[R.a]) * R.t + vec3(v_c[R.a]);
            mod5 = ivec3(clamp((cr - cl) * s + cl, 0.0, 31.0));
        }
        uint word = texel(t.x, t.y);
        if (word == 0u) discard;
        semi = float((word >> 15) & 1u);
        ivec3 k = ivec3(word & 31u, (word >> 5) & 31u, (word >> 10) & 31u);
        if (v_raw == 0) k = min((k * mod5) >> 4, ivec3(31));
        if (pc.semi_pass == 1 && semi == 1.0) discard;
        if (pc.semi_pass == 2 && semi == 0.0) discard;
        o_col = vec4(blend_source(vec3(k) * (8.0 / 255.0)), (semi == 1.0 || pc.set_mask == 1) ? 1.0 : 0.0);
        return;
    }
    if (!filtered) {
        uint t = texel(int(floor(uv.x)), int(floor(uv.y)));
        if (t == 0u) discard;
        colour = colour_of(t);
        semi = float((t >> 15) & 1u);
    } else {
        vec2 p = uv + pc.bias;
        ivec2 i = ivec2(floor(p));
        vec2 f = fract(p) - 0.5;
        int du = f.x < 0.0 ? -1 : 1;
        int dv = f.y < 0.0 ? -1 : 1;
        uint t0 = texel(i.x, i.y);
        if (t0 == 0u) discard;
        uint t1 = texel(i.x + du, i.y), t2 = texel(i.x, i.y + dv), t3 = texel(i.x + du, i.y + dv);
        vec2 a = abs(f);
        float w0 = (1.0 - a.x) * (1.0 - a.y);
        float w1 = t1 == 0u ? 0.0 : a.x * (1.0 - a.y);
        float w2 = t2 == 0u ? 0.0 : (1.0 - a.x) * a.y;
        float w3 = t3 == 0u ? 0.0 : a.x * a.y;
        float sum = w0 + w1 + w2 + w3;
        colour = (w0 * colour_of(t0) + w1 * colour_of(t1) + w2 * colour_of(t2) + w3 * colour_of(t3)) / sum;
        float bits = w0 * float(t0 >> 15) + w1 * float(t1 >> 15) + w2 * float(t2 >> 15) + w3 * float(t3 >> 15);
        semi = bits / sum >= 0.5 ? 1.0 : 0.0;
    }
    if (pc.semi_pass == 1 && semi == 1.0) discard;
    if (pc.semi_pass == 2 && semi == 0.0) discard;
    if (v_raw == 0) colour = clamp(colour * v_col.rgb * 2.0, 0.0, 1.0);
    o_col = vec4(blend_source(colour), (semi == 1.0 || pc.set_mask == 1) ? 1.0 : 0.0);
}
