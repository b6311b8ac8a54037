#version 330 core
// The full-screen triangle with the picture's texture rectangle; its first v lies at the top
// edge of the viewport.
uniform vec4 u_uv_rect;   // left u, top v, right u, bottom v

out vec2 v_uv;

void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
