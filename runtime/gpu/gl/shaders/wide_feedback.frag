#version 330 core
// A feedback copy between wide surfaces: each target pixel takes the source texel at its native
// place plus the source-minus-destination delta, at the source's own scale. Transparent black is
// skipped; the rest is truncated to five bits a channel (repeated feedback never drifts brighter)
// and modulated unless raw.
uniform sampler2D u_src;
uniform int u_scale;
uniform int u_src_scale;
uniform vec2 u_delta;
uniform int u_accurate;
uniform int u_raw;
uniform vec3 u_mod;       // 0..255
uniform float u_weight;   // the source's share under semi-transparency

out vec4 frag;

void main() {
    vec2 native = floor(gl_FragCoord.xy) / float(u_scale) + u_delta;
    vec4 t = texelFetch(u_src, ivec2(floor(native * float(u_src_scale) + 1e-4)), 0);
    if (t.a < 0.5 && t.rgb == vec3(0.0)) discard;
    vec3 k = floor(floor(t.rgb * 255.0 + 0.5) / 8.0);
    vec3 c = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
    if (u_raw == 0) c = min(c * u_mod / 255.0 * 2.0, vec3(1.0));
    frag = vec4(c * u_weight, 1.0);
}
