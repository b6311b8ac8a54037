#version 330 core
// Marks the pixels whose source alpha holds the mask bit; the caller's stencil operation writes.
uniform sampler2D u_src;
uniform ivec2 u_off;

out vec4 frag;

void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;
    frag = vec4(0.0);
}
