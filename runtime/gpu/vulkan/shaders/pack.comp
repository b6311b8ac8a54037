#version 450
// The drawn VRAM packed back into the console's 16-bit words of the raw mirror.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant) uniform Push {
    int scale;
    int origin_x;
    int origin_y;
} pc;
layout(set = 0, binding = 0) uniform sampler2D vram;
layout(set = 0, binding = 1, r16ui) uniform writeonly uimage2D raw_vram;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(pc.origin_x, pc.origin_y);
    if (p.x >= 1024 || p.y >= 512) return;
    vec4 t = texelFetch(vram, p * pc.scale, 0);
    uvec3 c = uvec3(t.rgb * 255.0 + 0.5) >> 3;
    uint word = c.r | (c.g << 5) | (c.b << 10) | (t.a >= 0.5 ? 0x8000u : 0u);
    imageStore(raw_vram, p, uvec4(word));
}
