#version 330 core
// Hands each triangle to the fragment stage whole. A triangle the console's walk applies to
// is drawn as its bounding box, so the walk decides coverage itself (the surface's own
// coverage differs from the console's on long shallow edges); every other one passes through.
layout(triangles) in;
layout(triangle_strip, max_vertices = 4) out;

uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;

in GeoVert {
    noperspective vec4 col;
    vec3 col_p;
    noperspective vec2 native;
    noperspective float bloom;
    flat int cp;
    flat int dither;
    flat int walkable;
} vin[];

out GeoFrag {
    noperspective vec4 col;
    vec3 col_p;
    noperspective vec2 native;
    noperspective float bloom;
    flat int cp;
    flat int dither;
    flat int walk;
    flat ivec2 p[3];
    flat ivec3 c[3];   // 5-bit colours of the vertices
} fout;

#include "position.glsl"

void emit(int i, vec4 position, vec2 native) {
    gl_Position = position;
    fout.col = vin[i].col;
    fout.col_p = vin[i].col_p;
    fout.native = native;
    fout.bloom = vin[i].bloom;
    fout.cp = vin[i].cp;
    fout.dither = vin[i].dither;
    EmitVertex();
}

void main() {
    bool walk = vin[0].walkable == 1 && vin[1].walkable == 1 && vin[2].walkable == 1;
    fout.walk = walk ? 1 : 0;
    for (int i = 0; i < 3; i++) {
        fout.p[i] = ivec2(vin[i].native);
        fout.c[i] = ivec3(floor(vin[i].col.rgb * 255.0 + 0.5)) >> 3;
    }
    if (!walk) {
        for (int i = 0; i < 3; i++) emit(i, gl_in[i].gl_Position, vin[i].native);
        EndPrimitive();
        return;
    }
    vec2 lo = min(min(vin[0].native, vin[1].native), vin[2].native);
    vec2 hi = max(max(vin[0].native, vin[1].native), vin[2].native);
    vec2 corner[4] = vec2[4](lo, vec2(hi.x, lo.y), vec2(lo.x, hi.y), hi);
    for (int k = 0; k < 4; k++) emit(0, surface_position(corner[k], 0.0, 1.0), corner[k]);
    EndPrimitive();
}
