#version 330 core
// After the warp: static pixels come back from the source frame, needles from the other frame
// (the objects' replay draws them again), warped and kept pixels stay.
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform vec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_has_prev;
uniform int u_dbg;
out vec4 frag;

void main() {
    vec2 pix = floor(gl_FragCoord.xy);
    vec2 g = (pix - u_org) / u_S;
    vec4 z = texelFetch(u_z, clamp(ivec2(floor(g * 2.0)), ivec2(0), ivec2(u_zsize) - 1), 0);
    int c = int(z.g + 0.5);
    ivec2 s = clamp(ivec2(pix - u_org + u_srcorg * u_S), ivec2(0), textureSize(u_src, 0) - 1);
    if (u_dbg == 2) {
        frag = vec4(c == 1 ? 0.0 : 1.0, c == 2 ? 1.0 : 0.0, c == 3 ? 1.0 : (c == 0 ? 0.5 : 0.0), 1.0);
        return;
    }
    if (c == 3)
        frag = u_has_prev != 0 ? texelFetch(u_prev, s, 0) : texelFetch(u_src, s, 0);
    else if (c == 0)
        frag = texelFetch(u_src, s, 0);
    else
        discard;
}
