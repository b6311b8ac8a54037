#version 450
// A copied texel with the mask test (1: skip set destinations, 2: skip clear ones) and mask set.
layout(push_constant) uniform Push {
    float bias;
    int mask_mode;
    int set_mask;
    int scale;
    ivec2 src;
    layout(offset = 32) ivec4 dst;
} pc;
layout(set = 0, binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 o_col;
void main() {
    vec4 t = texelFetch(source, ivec2(gl_FragCoord.xy) / pc.scale + pc.src, 0);
    bool m = t.a >= 0.5;
    if (pc.mask_mode == 1 && m) discard;
    if (pc.mask_mode == 2 && !m) discard;
    o_col = vec4(t.rgb, (m || pc.set_mask != 0) ? 1.0 : 0.0);
}
