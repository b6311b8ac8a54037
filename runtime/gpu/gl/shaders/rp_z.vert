#version 330 core
// One triangle of the z pass: its inverse depth, class and view into the z target. The depth
// test keeps the nearest warpable surface; a triangle without depth lies in front of them all.
layout(location = 0) in vec4 a_v;   // x, y in z-target pixels, inverse depth, class
layout(location = 1) in float a_view;
uniform vec2 u_size;
out float v_iz;
flat out float v_class;
flat out float v_view;

void main() {
    float d = a_v.z > 0.0 ? clamp((1.0 / a_v.z) / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a_v.x / u_size.x * 2.0 - 1.0, a_v.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    v_iz = a_v.z;
    v_class = a_v.w;
    v_view = a_view;
}
