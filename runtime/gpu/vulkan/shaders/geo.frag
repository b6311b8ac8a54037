#version 450
#extension GL_GOOGLE_include_directive : require
layout(push_constant) uniform Push {
    float bias;
    float x_shift;
    float x_div;
    int scale;
} pc;
layout(location = 0) noperspective in vec4 v_col;
layout(location = 1) flat in int v_walk;
layout(location = 2) flat in ivec2 v_p[3];
layout(location = 5) flat in ivec3 v_c[3];
layout(location = 0) out vec4 o_col;
#include "walk.glsl"
#include "blend_source.glsl"

void main() {
    if (v_walk == 0) {
        o_col = vec4(blend_source(v_col.rgb), v_col.a);
        return;
    }
    ivec2 p[3] = ivec2[3](v_p[0], v_p[1], v_p[2]);
    // The console pixel under the fragment: on a wide surface, less the surface's shift.
    ivec2 px = ivec2(floor(gl_FragCoord.xy / float(pc.scale))) - ivec2(int(round(pc.x_shift)), 0);
    WalkEdge L, R;
    if (!walk_pixel(p, px, L, R)) discard;
    ivec3 cl = v_c[L.a] + ivec3(vec3(v_c[L.b] - v_c[L.a]) * L.t);
    ivec3 cr = v_c[R.a] + ivec3(vec3(v_c[R.b] - v_c[R.a]) * R.t);
    ivec3 k = clamp(cl + ivec3(vec3(cr - cl) * walk_span(L, R, px.x)), ivec3(0), ivec3(31));
    o_col = vec4(blend_source(vec3(k) * (8.0 / 255.0)), v_col.a);
}
