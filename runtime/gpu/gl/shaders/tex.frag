#version 330 core
// The console's textured pixel: texture page and CLUT through the raw VRAM words, texture
// window, sampling filters, replacement images, modulation, dithering, and the dual-source
// factor that lets opaque texels and blend modes 0, 1 and 3 share one batch. Built once more
// with TEX_PLAIN for batches without filtering, replacement images or bloom classes: the same
// pixels without those paths, which a CPU driver would run for every fragment regardless.
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_aniso;
uniform int u_dither;
uniform int u_accurate;
uniform int u_bcls;
uniform float u_shift;
uniform int u_scale;

in TexFrag {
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
    flat int walk;
    flat ivec2 p[3];
    flat ivec2 t[3];
    flat ivec3 c[3];
    flat vec3 cf[3];
    flat ivec4 rect_u;
    flat ivec4 rect_v;
} fin;

out vec4 frag;
out vec4 blend_factor;

#include "dither.glsl"
#include "console_walk.glsl"

uint vram_word(ivec2 p) {
    p = ivec2(p.x & 1023, p.y & 511);
    ivec2 size = textureSize(u_vram, 0);
    if (p.x >= size.x || p.y >= size.y) return 0u;
    return texelFetch(u_vram, p, 0).r;
}

uint clut_word(int index) {
    ivec2 p = ivec2((fin.clut.x + index) & 1023, fin.clut.y & 511);
    ivec2 size = textureSize(u_palette, 0);
    if (p.x >= size.x || p.y >= size.y) return 0u;
    return texelFetch(u_palette, p, 0).r;
}

bool has_window() { return (fin.twin & 1023) != 0; }

ivec2 apply_window(ivec2 t) {
    int mx = fin.twin & 31, my = (fin.twin >> 5) & 31;
    int ox = (fin.twin >> 10) & 31, oy = (fin.twin >> 15) & 31;
    t.x = (t.x & ~(mx * 8)) | ((ox & mx) * 8);
    t.y = (t.y & ~(my * 8)) | ((oy & my) * 8);
    return t;
}

// The word of integer texel t: wrap, window or limits, then page and CLUT.
uint texel_word(ivec2 t) {
    t = ivec2(t.x & 255, t.y & 255);
    if (has_window()) t = apply_window(t);
    else t = clamp(t, fin.limits.xy, fin.limits.zw);
    if (fin.depth == 0) {
        uint w = vram_word(fin.tpage + ivec2(t.x >> 2, t.y));
        return clut_word(int((w >> uint((t.x & 3) * 4)) & 15u));
    }
    if (fin.depth == 1) {
        uint w = vram_word(fin.tpage + ivec2(t.x >> 1, t.y));
        return clut_word(int((w >> uint((t.x & 1) * 8)) & 255u));
    }
    return vram_word(fin.tpage + t);
}

// A footprint left of u = 0 must not pick up u = 255: clamp before the wrap.
uint stable_word(ivec2 t) {
    if (!has_window()) t = clamp(t, fin.limits.xy, fin.limits.zw);
    return texel_word(t);
}

vec3 colour_of(uint w) { return surface_colour(vec3(float(w & 31u), float((w >> 5u) & 31u), float((w >> 10u) & 31u))); }

float stp_of(uint w) { return (w & 0x8000u) != 0u ? 1.0 : 0.0; }

vec4 stable_bilinear(vec2 pt, float base_stp) {
    vec2 p = pt - 0.5;
    vec2 f = fract(p);
    ivec2 i = ivec2(floor(p));
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) {
            uint w = stable_word(i + ivec2(x, y));
            if (w == 0u || stp_of(w) != base_stp) continue;
            float wt = (x == 0 ? 1.0 - f.x : f.x) * (y == 0 ? 1.0 - f.y : f.y);
            sum += vec4(colour_of(w) * wt, wt);
        }
    return sum;
}

// Replacement image texel for coordinate uv (unfiltered look-up).
vec4 hd_lookup(vec2 uv) {
    ivec2 p = ivec2(floor(uv)) & 255;
    vec2 f = fract(uv);
    if (has_window()) {
        p = apply_window(p);
    } else {
        ivec2 c = clamp(p, fin.limits.xy, fin.limits.zw);
        if (c.x > p.x) f.x = 0.0;
        if (c.x < p.x) f.x = 0.999;
        if (c.y > p.y) f.y = 0.0;
        if (c.y < p.y) f.y = 0.999;
        p = c;
    }
    vec2 t = (vec2(p) + f - fin.hd_source.xy) / fin.hd_source.zw;
    ivec2 size = textureSize(u_hd_texture, 0);
    ivec2 q = clamp(ivec2(floor(t * vec2(size))), ivec2(0), size - 1);
    return texelFetch(u_hd_texture, q, 0);
}

vec4 hd_sample(vec2 uv, vec2 dx, vec2 dy, int sampling) {
    if (sampling == 0 || has_window() || uv.x < 0.0 || uv.y < 0.0 || uv.x >= 256.0 || uv.y >= 256.0)
        return hd_lookup(uv);
    vec2 size = vec2(textureSize(u_hd_texture, 0));
    vec2 lo = (vec2(fin.limits.xy) - fin.hd_source.xy) / fin.hd_source.zw + 0.5 / size;
    vec2 hi = (vec2(fin.limits.zw) + 1.0 - fin.hd_source.xy) / fin.hd_source.zw - 0.5 / size;
    vec2 t = clamp((uv - fin.hd_source.xy) / fin.hd_source.zw, lo, max(lo, hi));
    return textureGrad(u_hd_texture, t, dx / fin.hd_source.zw, dy / fin.hd_source.zw);
}

float yuv_distance(uint a, uint b) {
    vec3 d = colour_of(a) - colour_of(b);
    float y = dot(d, vec3(0.299, 0.587, 0.114));
    float u = dot(d, vec3(-0.169, -0.331, 0.5));
    float v = dot(d, vec3(0.5, -0.419, -0.081));
    float dist = 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v);
    if ((a == 0u) != (b == 0u)) dist += 64.0;
    return dist;
}

vec3 edge_directed(vec2 uv, uint e, vec2 footprint) {
    if (max(footprint.x, footprint.y) >= 0.5) return colour_of(e);
    vec2 fr = fract(uv);
    ivec2 s = ivec2(fr.x < 0.5 ? -1 : 1, fr.y < 0.5 ? -1 : 1);
    vec2 l = vec2(fr.x < 0.5 ? 1.0 - fr.x : fr.x, fr.y < 0.5 ? 1.0 - fr.y : fr.y);
    ivec2 c = ivec2(floor(uv));
    uint F = stable_word(c + s * ivec2(1, 0));
    uint H = stable_word(c + s * ivec2(0, 1));
    if (e == F || e == H) return colour_of(e);
    uint I = stable_word(c + s * ivec2(1, 1));
    uint B = stable_word(c + s * ivec2(0, -1));
    uint C = stable_word(c + s * ivec2(1, -1));
    uint D = stable_word(c + s * ivec2(-1, 0));
    uint G = stable_word(c + s * ivec2(-1, 1));
    uint F4 = stable_word(c + s * ivec2(2, 0));
    uint I4 = stable_word(c + s * ivec2(2, 1));
    uint H5 = stable_word(c + s * ivec2(0, 2));
    uint I5 = stable_word(c + s * ivec2(1, 2));
    float we = yuv_distance(e, C) + yuv_distance(e, G) + yuv_distance(I, H5) + yuv_distance(I, F4) +
               4.0 * yuv_distance(H, F);
    float wi = yuv_distance(H, D) + yuv_distance(H, I5) + yuv_distance(F, I4) + yuv_distance(F, B) +
               4.0 * yuv_distance(e, I);
    if (!(we < wi)) return colour_of(e);
    uint px = yuv_distance(e, F) <= yuv_distance(e, H) ? F : H;
    if (px == 0u) return colour_of(e);
    float w = max(footprint.x + footprint.y, 0.001);
    float a = clamp((l.x + l.y - 1.5) / w + 0.5, 0.0, 1.0);
    return mix(colour_of(e), colour_of(px), a);
}

vec3 lod_sample(vec2 uv, vec2 dx, vec2 dy, float stp, vec3 base) {
    float lx = length(dx), ly = length(dy);
    vec2 major_v = lx >= ly ? dx : dy;
    float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
    if (major <= 1.0) return base;
    int n = clamp(int(ceil(major / minor)), 1, u_aniso);
    float box = max(minor, major / float(n));
    int k = clamp(int(ceil(box)), 1, 8);
    while (k > 1 && n * k * k > 64) k--;
    vec2 bx = lx < 0.000001 ? vec2(box, 0.0) : normalize(dx) * box;
    vec2 by = ly < 0.000001 ? vec2(0.0, box) : normalize(dy) * box;
    vec3 sum = vec3(0.0);
    float count = 0.0;
    for (int t = 0; t < n; t++) {
        vec2 q = uv + major_v * ((float(t) + 0.5) / float(n) - 0.5);
        for (int j = 0; j < k; j++)
            for (int i = 0; i < k; i++) {
                vec2 o = bx * ((float(i) + 0.5) / float(k) - 0.5) + by * ((float(j) + 0.5) / float(k) - 0.5);
                uint w = stable_word(ivec2(floor(q + o)));
                if (w == 0u || stp_of(w) != stp) continue;
                sum += colour_of(w);
                count += 1.0;
            }
    }
    return count > 0.0 ? sum / count : base;
}

// The sample that the pack reads (the top-left one of its native pixel).
bool packed_sample() {
    vec2 f = fract(fin.native) * float(u_scale);
    return u_scale == 1 || (f.x < 0.5 && f.y < 0.5);
}

// The console's texel: window but no limits (it has none), then page and CLUT.
uint console_word(ivec2 t) {
    t = ivec2(t.x & 255, t.y & 255);
    if (has_window()) t = apply_window(t);
    if (fin.depth == 0) {
        uint w = vram_word(fin.tpage + ivec2(t.x >> 2, t.y));
        return clut_word(int((w >> uint((t.x & 3) * 4)) & 15u));
    }
    if (fin.depth == 1) {
        uint w = vram_word(fin.tpage + ivec2(t.x >> 1, t.y));
        return clut_word(int((w >> uint((t.x & 1) * 8)) & 255u));
    }
    return vram_word(fin.tpage + t);
}

int trunc_div(int n, int d) { return n >= 0 ? n / d : -((-n) / d); }

// Texel and 5-bit modulation colour of native pixel px by the console's walk or rectangle
// rule; discards what the console does not draw.
uint walked_texel(ivec2 px, out ivec3 mod5) {
    mod5 = fin.c[0];
    if (fin.walk == 2) {
        int u = fin.rect_u.z + trunc_div((px.x - fin.rect_u.x) * fin.rect_u.w, max(fin.rect_u.y, 1));
        int v = fin.rect_v.z + trunc_div((px.y - fin.rect_v.x) * fin.rect_v.w, max(fin.rect_v.y, 1));
        return console_word(ivec2(u, v));
    }
    ivec2 p[3] = ivec2[3](fin.p[0], fin.p[1], fin.p[2]);
    WalkEdge L, R;
    if (!walk_pixel(p, px, L, R)) discard;
    vec2 tl = vec2(fin.t[L.b] - fin.t[L.a]) * L.t + vec2(fin.t[L.a]);
    vec2 tr = vec2(fin.t[R.b] - fin.t[R.a]) * R.t + vec2(fin.t[R.a]);
    float s = walk_span(L, R, px.x);
    ivec2 t = ivec2((tr - tl) * s + tl);
    vec3 cl = vec3(fin.c[L.b] - fin.c[L.a]) * L.t + vec3(fin.c[L.a]);
    vec3 cr = vec3(fin.c[R.b] - fin.c[R.a]) * R.t + vec3(fin.c[R.a]);
    mod5 = ivec3(clamp((cr - cl) * s + cl, 0.0, 31.0));
    return console_word(t);
}

void main() {
    bool dithering = u_dither != 0 && fin.dither != 0;
    vec2 uv = fin.persp == 1 ? fin.uv_p : fin.uv;
    vec3 colour = fin.cp == 1 ? fin.col_p : fin.col.rgb;
    bool walked = false;
    uint walked_word = 0u;
    ivec3 mod5 = ivec3(floor(colour * 255.0 + 0.5)) >> 3;
    if (fin.walk != 0 && !dithering && packed_sample()) {
        walked_word = walked_texel(ivec2(floor(fin.native)), mod5);
        walked = true;
    } else if (fin.walk == 1) {
        ivec2 p[3] = ivec2[3](fin.p[0], fin.p[1], fin.p[2]);
        vec3 w;
        if (!smooth_inside(p, fin.native, w)) discard;
        // The console's coordinates at the sample's native pixel (before it truncates them),
        // carried on along the plane to the sample; outside its pixels the plane alone, on the
        // coordinates moved up where they fall (so a 1:1 span keeps its texels).
        vec2 up = vec2((fin.flags >> 1) & 1, (fin.flags >> 2) & 1);
        mat3x2 t = mat3x2(vec2(fin.t[0]), vec2(fin.t[1]), vec2(fin.t[2]));
        mat3 cf = mat3(fin.cf[0], fin.cf[1], fin.cf[2]);
        uv = t * w + up;
        colour = cf * w;
        ivec2 px = ivec2(floor(fin.native));
        WalkEdge L, R;
        if (walk_pixel(p, px, L, R)) {
            vec3 at_px = barycentric(p, vec2(px));
            vec2 tl = vec2(fin.t[L.b] - fin.t[L.a]) * L.t + vec2(fin.t[L.a]);
            vec2 tr = vec2(fin.t[R.b] - fin.t[R.a]) * R.t + vec2(fin.t[R.a]);
            uv = (tr - tl) * walk_span(L, R, px.x) + tl + t * (w - at_px);
        }
        mod5 = ivec3(floor(colour * 255.0 + 0.5)) >> 3;
    }
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    vec2 uv0 = uv, dx0 = dx, dy0 = dy;
    int sampling = fin.sampling & 15;
    vec3 rgb;
    float stp;
    uint nearest_word = 0u;

#ifndef TEX_PLAIN
    if (fin.hd_mode == 5) {
        vec2 hs = vec2(textureSize(u_hd_texture, 0)) / fin.hd_source.zw;
        vec2 fx = abs(dx) * hs, fy = abs(dy) * hs;
        int n = clamp(int(ceil(max(max(fx.x + fy.x, fx.y + fy.y), 1.0))), 1, 4);
        vec3 sum = vec3(0.0);
        int opaque = 0, coloured = 0;
        stp = 0.0;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                vec2 p = uv + dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
                vec4 tap = hd_lookup(p);
                if (tap.a < 0.5) continue;
                opaque++;
                uint w = clut_word(int(floor(tap.r * 255.0 + 0.5)));
                if (w == 0u) continue;
                if (coloured == 0) stp = stp_of(w);
                sum += colour_of(w);
                coloured++;
            }
        if (2 * opaque < n * n || coloured == 0) discard;
        rgb = sum / float(coloured);
    } else if (fin.hd_mode >= 1) {
        vec4 hd = hd_sample(uv, dx, dy, sampling);
        rgb = hd.rgb;
        if (fin.hd_mode == 1) {
            if (hd.a == 0.0) discard;
            uint w = texel_word(ivec2(floor(uv)));
            if (w == 0u) discard;
            stp = stp_of(w);
        } else if (fin.hd_mode == 2) {
            if (hd.a < 128.0 / 255.0) discard;
            stp = 0.0;
        } else if (fin.hd_mode == 4) {
            if (hd.a == 0.0) discard;
            stp = hd.a < 1.0 ? 1.0 : 0.0;
        } else {
            stp = hd.a <= 242.0 / 255.0 ? 1.0 : 0.0;
            if (hd == vec4(0.0) || (stp == 0.0 && rgb == vec3(0.0))) discard;
        }
    } else if (sampling == 0) {
#else
    {
#endif
        nearest_word = walked ? walked_word : texel_word(ivec2(floor(uv)));
        if (nearest_word == 0u) discard;
        rgb = colour_of(nearest_word);
        stp = stp_of(nearest_word);
#ifndef TEX_PLAIN
    } else if (sampling == 3) {
        uint e = stable_word(ivec2(floor(uv)));
        if (e == 0u) discard;
        stp = stp_of(e);
        rgb = edge_directed(uv, e, abs(dx) + abs(dy));
    } else if (sampling == 2) {
        uv += u_shift;
        uint base = stable_word(ivec2(floor(uv)));
        if (base == 0u) discard;
        stp = stp_of(base);
        float ldx = length(dx), ldy = length(dy);
        if (ldx > 8.0) dx *= 8.0 / ldx;
        if (ldy > 8.0) dy *= 8.0 / ldy;
        int nx = clamp(int(ceil(length(dx))), 1, 4), ny = clamp(int(ceil(length(dy))), 1, 4);
        vec4 sum = vec4(0.0);
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++)
                sum += stable_bilinear(uv + dx * ((float(x) + 0.5) / float(nx) - 0.5) +
                                           dy * ((float(y) + 0.5) / float(ny) - 0.5),
                                       stp);
        rgb = sum.a > 0.00001 ? sum.rgb / sum.a : colour_of(base);
    } else {
        uv += u_shift;
        ivec2 i = ivec2(floor(uv));
        float fx = uv.x - float(i.x) - 0.5, fy = uv.y - float(i.y) - 0.5;
        int sx = fx < 0.0 ? -1 : 1, sy = fy < 0.0 ? -1 : 1;
        fx = abs(fx);
        fy = abs(fy);
        uint c00 = texel_word(i);
        if (c00 == 0u) discard;
        uint c10 = texel_word(i + ivec2(sx, 0));
        uint c01 = texel_word(i + ivec2(0, sy));
        uint c11 = texel_word(i + ivec2(sx, sy));
        float w00 = (1.0 - fx) * (1.0 - fy);
        float w10 = c10 == 0u ? 0.0 : fx * (1.0 - fy);
        float w01 = c01 == 0u ? 0.0 : (1.0 - fx) * fy;
        float w11 = c11 == 0u ? 0.0 : fx * fy;
        float total = w00 + w10 + w01 + w11;
        rgb = (colour_of(c00) * w00 + colour_of(c10) * w10 + colour_of(c01) * w01 + colour_of(c11) * w11) / total;
        float s = (stp_of(c00) * w00 + stp_of(c10) * w10 + stp_of(c01) * w01 + stp_of(c11) * w11) / total;
        stp = s >= 0.5 ? 1.0 : 0.0;
    }

#else
    }
#endif
#ifndef TEX_PLAIN
    if ((fin.sampling & 16) != 0 && fin.hd_mode == 0) rgb = lod_sample(uv0, dx0, dy0, stp, rgb);

    if (u_bcls != 0) {
        bool additive = fin.mode_code == 2 || fin.mode_code == 4;
        if (u_bcls == 1 && !(fin.bloom > 0.999 || (additive && stp == 1.0))) discard;
        if (u_bcls == 2 && fin.mode_code != 0 && stp == 1.0) discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
#endif
    if (u_semipass == 1 && stp == 1.0) discard;
    if (u_semipass == 2 && stp == 0.0) discard;

    // An exact texel is modulated as the console does it, in 5-bit steps; filtered and
    // replaced colours, and dithered ones, by the colour's float value.
    if (fin.raw == 0 && nearest_word != 0u && fin.hd_mode == 0 && !dithering) {
        ivec3 k = ivec3(nearest_word & 31u, (nearest_word >> 5u) & 31u, (nearest_word >> 10u) & 31u);
        rgb = surface_colour(vec3(min((k * mod5) >> 4, ivec3(31))));
    } else if (fin.raw == 0) {
        rgb = clamp(rgb * colour * 2.0, 0.0, 1.0);
    }
    if (dithering) rgb = dithered(rgb, floor(fin.native));

    // Blended texels: the source term of their equation; in the shared class the destination's
    // share travels as the second output (half, or 127/255 in the accurate basis; all).
    float factor = 0.0;
    int blend_mode = u_semimode == 4 ? fin.mode_code - 1 : (u_semipass == 2 ? u_semimode : -1);
    if (blend_mode >= 0 && fin.mode_code != 0 && stp == 1.0) {
        rgb = blend_source(rgb, blend_mode);
        factor = blend_mode == 0 ? (u_accurate == 1 ? 127.0 / 255.0 : 0.5) : 1.0;
    }
    frag = vec4(rgb, (stp == 1.0 || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
