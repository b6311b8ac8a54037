#version 330 core
// One value in every channel: clears and marks the mask surface.
uniform float u_v;

out vec4 frag;

void main() { frag = vec4(u_v); }
