#version 330 core
// The depth surface's source rectangle as eye distance, resampled to the strip and turned upside
// down: 0 where nothing 3D was drawn (cleared depth, or the 0.5 of 2D draws).
uniform sampler2D u_s;
uniform ivec4 u_src;
uniform ivec4 u_dst;

out vec4 frag;

#include "pfx_map_texel.glsl"

void main() {
    float d = texelFetch(u_s, pfx_map_texel(), 0).r;
    float e = d >= 0.999999 || abs(d - 0.5) < 1e-6 ? 0.0 : 256.0 / max(1.0 - d, 1e-6) - 256.0;
    frag = vec4(e);
}
