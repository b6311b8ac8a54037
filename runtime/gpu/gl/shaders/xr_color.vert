#version 330 core
// One triangle covering the viewport; u_uv_rect maps its corners to the texture: (0, 1, 1, 0)
// keeps the texture as stored, (0, 0, 1, 1) flips it vertically.
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
