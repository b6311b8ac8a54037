#version 450
// Untextured primitives: VRAM pixel positions to clip space, the colour carried unperspective.
layout(push_constant) uniform Push {
    float bias;
    float x_shift;
    float x_div;
} pc;
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 col;
layout(location = 0) noperspective out vec4 v_col;
void main() {
    gl_Position = vec4((pos.x + pc.bias + pc.x_shift) / pc.x_div - 1.0, (pos.y + pc.bias) / 256.0 - 1.0, 0.0, 1.0);
    v_col = col;
}
