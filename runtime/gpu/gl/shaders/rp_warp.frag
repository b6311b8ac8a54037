#version 330 core
// A warped cell takes the saved frame's texel at its unwarped position.
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
in vec2 v_grid;
flat in vec2 v_cell;
flat in int v_bad;
out vec4 frag;

void main() {
    if (v_bad != 0) discard;
    if (u_dbg == 1) {
        frag = vec4(fract(v_grid / 32.0), 0.5, 1.0);
        return;
    }
    // Interpolation may stray a hair outside the cell at its edges: the texel stays the cell's own.
    vec2 g = clamp(v_grid, v_cell, v_cell + vec2(1.0 - 0.5 / u_S));
    ivec2 s = clamp(ivec2(floor((u_srcorg + g) * u_S)), ivec2(0), textureSize(u_src, 0) - 1);
    frag = texelFetch(u_src, s, 0);
}
