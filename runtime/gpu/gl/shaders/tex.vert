#version 330 core
// Textured primitives into the scaled VRAM surface. Positions are native VRAM pixels.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_tpage;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
layout(location = 10) in float a_twin;
layout(location = 11) in vec4 a_hd_source;
layout(location = 12) in float a_hd_mode;
layout(location = 13) in float a_filter;

uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;

out TexVert {
    noperspective vec4 col;
    vec3 col_p;
    noperspective vec2 uv;
    vec2 uv_p;
    noperspective vec2 native;
    noperspective float bloom;
    flat ivec2 tpage;
    flat ivec2 clut;
    flat int depth;
    flat int raw;
    flat ivec4 limits;
    flat int mode_code;
    flat int dither;
    flat int persp;
    flat int cp;
    flat int twin;
    flat vec4 hd_source;
    flat int hd_mode;
    flat int sampling;
    flat int flags;   // 1 rectangle, 2 u and 4 v moved up by one for sampling
} vout;

#include "position.glsl"

int flat_int(float v) { return int(v + 0.5); }

void main() {
    // Precise depth code: 1.0 none; negative -(sz + 65536 cp); above 1.5 a packed pattern.
    float sz = 0.0;
    int cp = 0;
    float code = a_col.a;
    if (code < 0.0) {
        float m = -code;
        cp = m >= 65536.0 ? 1 : 0;
        sz = m - 65536.0 * float(cp);
    } else if (code > 1.5) {
        uint bits = floatBitsToUint(code);
        cp = int((bits >> 1u) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
    }
    float zn = 0.0;
    if (sz > 0.5) {
        float biased = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);
        zn = 1.0 - 512.0 / (biased + 256.0);
    }
    float w = 1.0;
    if (a_q > 0.0) w = 1.0 / a_q;
    else if (cp == 1 && sz > 0.5) w = sz / 1024.0;
    gl_Position = surface_position(a_pos, zn, w);

    vout.col = vec4(a_col.rgb, 1.0);
    vout.col_p = a_col.rgb;
    vout.uv = a_uv;
    vout.uv_p = a_uv;
    vout.native = a_pos;
    vout.bloom = sz > 0.5 ? 1.0 : 0.0;
    vout.tpage = ivec2(flat_int(a_tpage.x), flat_int(a_tpage.y));
    vout.clut = ivec2(flat_int(a_clut.x), flat_int(a_clut.y));
    vout.depth = flat_int(a_depth);
    vout.raw = flat_int(a_raw);
    vout.limits = ivec4(floor(a_limits + 0.5));
    int semi = flat_int(a_semi);
    vout.mode_code = semi & 7;
    vout.dither = (semi >> 3) & 1;
    vout.flags = semi >> 4;
    vout.persp = a_q > 0.0 ? 1 : 0;
    vout.cp = cp;
    vout.twin = flat_int(a_twin);
    vout.hd_source = a_hd_source;
    vout.hd_mode = flat_int(a_hd_mode);
    vout.sampling = flat_int(a_filter);
}
