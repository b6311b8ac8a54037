#version 330 core
// Flat and shaded primitives, lines as quads, fills of the full-width band, depth clears.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;

uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;

out GeoVert {
    noperspective vec4 col;
    vec3 col_p;
    noperspective vec2 native;
    noperspective float bloom;
    flat int cp;
    flat int dither;
    flat int walkable;   // integer position, no depth: the console's walk applies
} vout;

#include "position.glsl"

void main() {
    // Code word: a >= 0 is mask + 2 (sz + 65536 cp + 131072 dither); below -1.5 a packed
    // pattern of -a; -1.5 .. 0 a depth-clear vertex.
    float a = a_col.a;
    float mask = 0.0, sz = 0.0;
    int cp = 0, dither = 0;
    bool clear_vertex = false, coded = false;
    if (a >= 0.0) {
        mask = mod(a, 2.0);
        float code = floor(a / 2.0);
        dither = code >= 131072.0 ? 1 : 0;
        code -= 131072.0 * float(dither);
        cp = code >= 65536.0 ? 1 : 0;
        sz = code - 65536.0 * float(cp);
    } else if (a < -1.5) {
        uint bits = floatBitsToUint(-a);
        mask = float(bits & 1u);
        cp = int((bits >> 1u) & 1u);
        dither = int((bits >> 2u) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
        coded = true;
    } else {
        clear_vertex = true;
    }
    float zn = clear_vertex ? 1.0 : 0.0;
    if (sz > 0.5) {
        float biased = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);
        zn = 1.0 - 512.0 / (biased + 256.0);
    }
    float w = (cp == 1 && sz > 0.5) ? sz / 1024.0 : 1.0;
    gl_Position = surface_position(a_pos, zn, w);

    vout.col = vec4(a_col.rgb, mask);
    vout.col_p = a_col.rgb;
    vout.native = a_pos;
    vout.bloom = (sz > 0.5 && (a >= 0.0 || coded)) ? 1.0 : 0.0;
    vout.cp = cp;
    vout.dither = dither;
    vout.walkable = (a >= 0.0 && sz <= 0.5 && a_pos == floor(a_pos)) ? 1 : 0;
}
