#version 330 core
// The mask surface's source rectangle resampled to the strip and turned upside down.
uniform sampler2D u_s;
uniform ivec4 u_src;   // x0, y0, x1, y1 in texels
uniform ivec4 u_dst;   // strip x, width, height

out vec4 frag;

#include "pfx_map_texel.glsl"

void main() { frag = vec4(texelFetch(u_s, pfx_map_texel(), 0).r); }
