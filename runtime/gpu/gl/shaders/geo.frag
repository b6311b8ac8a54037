#version 330 core
uniform int u_dither;
uniform int u_accurate;
uniform int u_bcls;
uniform int u_badd;
uniform int u_scale;
uniform int u_semimode;   // the batch's blend equation, -1 opaque

in GeoFrag {
    noperspective vec4 col;
    vec3 col_p;
    noperspective vec2 native;
    noperspective float bloom;
    flat int cp;
    flat int dither;
    flat int walk;
    flat ivec2 p[3];
    flat ivec3 c[3];
} fin;

out vec4 frag;

#include "console_walk.glsl"
#include "dither.glsl"

// The sample that the pack reads (the top-left one of its native pixel) takes the console's
// value; the other samples of a scaled surface are shaded smoothly.
bool packed_sample() {
    vec2 f = fract(fin.native) * float(u_scale);
    return u_scale == 1 || (f.x < 0.5 && f.y < 0.5);
}

vec3 walked_colour(ivec2 px) {
    ivec2 p[3] = ivec2[3](fin.p[0], fin.p[1], fin.p[2]);
    WalkEdge L, R;
    if (!walk_pixel(p, px, L, R)) discard;
    ivec3 cl = fin.c[L.a] + ivec3(vec3(fin.c[L.b] - fin.c[L.a]) * L.t);
    ivec3 cr = fin.c[R.a] + ivec3(vec3(fin.c[R.b] - fin.c[R.a]) * R.t);
    ivec3 k = clamp(cl + ivec3(vec3(cr - cl) * walk_span(L, R, px.x)), ivec3(0), ivec3(31));
    return surface_colour(vec3(k));
}

// The other samples: the console's value at their native pixel (before it truncates it) carried
// on along the triangle's plane to the sample, so the picture averages back to the console's;
// samples outside the console's pixels take the plane alone.
vec3 smooth_colour() {
    ivec2 p[3] = ivec2[3](fin.p[0], fin.p[1], fin.p[2]);
    vec3 w;
    if (!smooth_inside(p, fin.native, w)) discard;
    mat3 c = mat3(vec3(fin.c[0]), vec3(fin.c[1]), vec3(fin.c[2]));
    vec3 k = c * w;
    ivec2 px = ivec2(floor(fin.native));
    WalkEdge L, R;
    if (walk_pixel(p, px, L, R)) {
        vec3 cl = vec3(fin.c[L.a] + ivec3(vec3(fin.c[L.b] - fin.c[L.a]) * L.t));
        vec3 cr = vec3(fin.c[R.a] + ivec3(vec3(fin.c[R.b] - fin.c[R.a]) * R.t));
        k = cl + (cr - cl) * walk_span(L, R, px.x) + (k - c * barycentric(p, vec2(px)));
    }
    return clamp(k, 0.0, 31.0) * 8.0 / 255.0;
}

void main() {
    bool dithering = u_dither != 0 && fin.dither != 0;
    vec3 rgb;
    if (fin.walk == 1 && !dithering && packed_sample()) rgb = walked_colour(ivec2(floor(fin.native)));
    else if (fin.walk == 1) rgb = smooth_colour();
    else rgb = fin.cp == 1 ? fin.col_p : fin.col.rgb;
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(fin.bloom > 0.999 || u_badd != 0)) discard;
        frag = vec4(0.0);
        return;
    }
    if (dithering) rgb = dithered(rgb, floor(fin.native));
    if (u_semimode >= 0) rgb = blend_source(rgb, u_semimode);
    frag = vec4(rgb, fin.col.a);
}
