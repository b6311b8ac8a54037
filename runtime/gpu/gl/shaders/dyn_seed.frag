#version 330 core
// A 1x source over a surface at scale u_s: every pixel takes its native texel.
uniform sampler2D u_src;
uniform int u_s;

out vec4 frag;

void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }
