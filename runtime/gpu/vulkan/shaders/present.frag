#version 450
layout(push_constant) uniform Push { vec4 rect; } pc;   // u0, v0, u1, v1
layout(set = 0, binding = 0) uniform sampler2D picture;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_col;
void main() { o_col = vec4(texture(picture, mix(pc.rect.xy, pc.rect.zw, v_uv)).rgb, 1.0); }
