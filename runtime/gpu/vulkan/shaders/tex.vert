#version 450
// Textured primitives: as the untextured ones, with the page, palette, depth, clamp rectangle
// handed flat to the fragment stage, and a perspective-correct coordinate beside the affine one.
layout(push_constant) uniform Push {
    float bias;
    float x_shift;
    float x_div;
    int semi_pass;
    int set_mask;
    int filter_on;
    layout(offset = 32) ivec4 window;
} pc;
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 col;
layout(location = 3) in vec2 page;
layout(location = 4) in vec2 clut;
layout(location = 5) in float depth;
layout(location = 6) in float raw;
layout(location = 7) in vec4 clamp_rect;
layout(location = 8) in float w;
layout(location = 0) noperspective out vec2 v_uv;
layout(location = 7) out vec2 v_uv_persp;
layout(location = 1) noperspective out vec4 v_col;
layout(location = 2) flat out ivec2 v_page;
layout(location = 3) flat out ivec2 v_clut;
layout(location = 4) flat out int v_depth;
layout(location = 5) flat out int v_raw;
layout(location = 6) flat out ivec4 v_clamp;
layout(location = 8) flat out int v_persp;
void main() {
    float x = (pos.x + pc.bias + pc.x_shift) / pc.x_div - 1.0;
    float y = (pos.y + pc.bias) / 256.0 - 1.0;
    float W = w > 0.0 ? 1.0 / w : 1.0;
    gl_Position = vec4(x * W, y * W, 0.0, W);
    v_uv = uv;
    v_uv_persp = uv;
    v_col = col;
    v_page = ivec2(page + 0.5);
    v_clut = ivec2(clut + 0.5);
    v_depth = int(depth + 0.5);
    v_raw = int(raw + 0.5);
    v_clamp = ivec4(floor(clamp_rect + 0.5));
    v_persp = w > 0.0 ? 1 : 0;
}
