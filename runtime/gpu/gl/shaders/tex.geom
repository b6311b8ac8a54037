#version 330 core
// Hands each triangle to the fragment stage whole. An affine triangle at integer positions is
// drawn as its bounding box so that the console's walk decides coverage and texels; the two
// triangles of a rectangle keep their own coverage and take their texels from the console's
// rectangle rule; everything else passes through.
layout(triangles) in;
layout(triangle_strip, max_vertices = 4) out;

uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;

in TexVert {
    noperspective vec4 col;
    vec3 col_p;
    noperspective vec2 uv;
    vec2 uv_p;
    noperspective vec2 native;
    noperspective float bloom;
    flat ivec2 tpage;
    flat ivec2 clut;
    flat int depth;
    flat int raw;
    flat ivec4 limits;
    flat int mode_code;
    flat int dither;
    flat int persp;
    flat int cp;
    flat int twin;
    flat vec4 hd_source;
    flat int hd_mode;
    flat int sampling;
    flat int flags;
} vin[];

out TexFrag {
    noperspective vec4 col;
    vec3 col_p;
    noperspective vec2 uv;
    vec2 uv_p;
    noperspective vec2 native;
    noperspective float bloom;
    flat ivec2 tpage;
    flat ivec2 clut;
    flat int depth;
    flat int raw;
    flat ivec4 limits;
    flat int mode_code;
    flat int dither;
    flat int persp;
    flat int cp;
    flat int twin;
    flat vec4 hd_source;
    flat int hd_mode;
    flat int sampling;
    flat int flags;
    flat int walk;      // 0 none, 1 triangle walk, 2 rectangle rule
    flat ivec2 p[3];
    flat ivec2 t[3];    // texel coordinates as given to the console
    flat ivec3 c[3];    // 5-bit modulation colours
    flat vec3 cf[3];
    flat ivec4 rect_u;  // rectangle: x, width, u0, u span
    flat ivec4 rect_v;  // rectangle: y, height, v0, v span
} fout;

#include "position.glsl"

void emit(int i, vec4 position, vec2 native) {
    gl_Position = position;
    fout.col = vin[i].col;
    fout.col_p = vin[i].col_p;
    fout.uv = vin[i].uv;
    fout.uv_p = vin[i].uv_p;
    fout.bloom = vin[i].bloom;
    fout.tpage = vin[i].tpage;
    fout.clut = vin[i].clut;
    fout.depth = vin[i].depth;
    fout.raw = vin[i].raw;
    fout.limits = vin[i].limits;
    fout.mode_code = vin[i].mode_code;
    fout.dither = vin[i].dither;
    fout.persp = vin[i].persp;
    fout.cp = vin[i].cp;
    fout.twin = vin[i].twin;
    fout.hd_source = vin[i].hd_source;
    fout.hd_mode = vin[i].hd_mode;
    fout.sampling = vin[i].sampling;
    fout.flags = vin[i].flags;
    fout.native = native;
    EmitVertex();
}

bool walkable(int i) {
    return vin[i].native == floor(vin[i].native) && vin[i].persp == 0 && vin[i].bloom == 0.0 &&
           vin[i].hd_mode == 0 && (vin[i].sampling & 15) == 0;
}

void main() {
    bool rect = (vin[0].flags & 1) != 0;
    bool walk = walkable(0) && walkable(1) && walkable(2);
    fout.walk = walk ? (rect ? 2 : 1) : 0;
    for (int i = 0; i < 3; i++) {
        fout.p[i] = ivec2(vin[i].native);
        fout.t[i] = ivec2(floor(vin[i].uv + 0.5)) - ivec2((vin[i].flags >> 1) & 1, (vin[i].flags >> 2) & 1);
        fout.c[i] = ivec3(floor(vin[i].col.rgb * 255.0 + 0.5)) >> 3;
        fout.cf[i] = vin[i].col.rgb;
    }
    // A rectangle's corners carry u0 + s and u1 + s, s = 1 for a span that runs backwards.
    ivec2 lo = min(min(fout.p[0], fout.p[1]), fout.p[2]), hi = max(max(fout.p[0], fout.p[1]), fout.p[2]);
    ivec2 first = ivec2(0), last = ivec2(0);
    for (int i = 0; i < 3; i++) {
        ivec2 uv = ivec2(floor(vin[i].uv + 0.5));
        if (fout.p[i].x == lo.x) first.x = uv.x;
        if (fout.p[i].x == hi.x) last.x = uv.x;
        if (fout.p[i].y == lo.y) first.y = uv.y;
        if (fout.p[i].y == hi.y) last.y = uv.y;
    }
    ivec2 back = ivec2(last.x < first.x ? 1 : 0, last.y < first.y ? 1 : 0);
    fout.rect_u = ivec4(lo.x, hi.x - lo.x, first.x - back.x, last.x - first.x);
    fout.rect_v = ivec4(lo.y, hi.y - lo.y, first.y - back.y, last.y - first.y);
    // The console draws nothing of a textured triangle without area.
    ivec2 e1 = fout.p[1] - fout.p[0], e2 = fout.p[2] - fout.p[0];
    if (fout.walk == 1 && e1.x * e2.y == e2.x * e1.y) return;
    if (fout.walk != 1) {
        for (int i = 0; i < 3; i++) emit(i, gl_in[i].gl_Position, vin[i].native);
        EndPrimitive();
        return;
    }
    vec2 blo = vec2(lo), bhi = vec2(hi);
    vec2 corner[4] = vec2[4](blo, vec2(bhi.x, blo.y), vec2(blo.x, bhi.y), bhi);
    for (int k = 0; k < 4; k++) emit(0, surface_position(corner[k], 0.0, 1.0), corner[k]);
    EndPrimitive();
}
