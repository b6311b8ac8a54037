#version 330 core
// A surface at scale u_s to 1x: the top-left sample of each u_s x u_s block.
uniform sampler2D u_hr;
uniform int u_s;

out vec4 frag;

void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }
