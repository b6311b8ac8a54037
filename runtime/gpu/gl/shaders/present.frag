#version 330 core
// A picture into the window: plain, sharp bilinear, bicubic or area resolve; FMV chroma
// smoothing; scanlines; gamma. Each program is built for one choice of them (PRESENT_FILTER 0
// plain, 1 sharp bilinear, 2 bicubic, 3 area resolve; PRESENT_CHROMA, PRESENT_SCANLINE,
// PRESENT_GAMMA 0 or 1), so that a software driver runs only the path it shows.
#ifndef PRESENT_FILTER
#define PRESENT_FILTER 0
#endif
#ifndef PRESENT_CHROMA
#define PRESENT_CHROMA 0
#endif
#ifndef PRESENT_SCANLINE
#define PRESENT_SCANLINE 0
#endif
#ifndef PRESENT_GAMMA
#define PRESENT_GAMMA 0
#endif
uniform sampler2D u_tex;
uniform vec2 u_tex_size;
uniform vec4 u_uv_rect;
uniform vec2 u_sharp_scale;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
uniform float u_gamma;

in vec2 v_uv;
out vec4 frag;

vec2 rect_lo() { return min(u_uv_rect.xy, u_uv_rect.zw); }
vec2 rect_hi() { return max(u_uv_rect.xy, u_uv_rect.zw); }

vec4 tap(vec2 uv) { return texture(u_tex, clamp(uv, rect_lo(), rect_hi())); }

vec4 bicubic(vec2 uv) {
    vec2 sp = uv * u_tex_size;
    vec2 t1 = floor(sp - 0.5) + 0.5;
    vec2 f = sp - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0) / u_tex_size;
    vec2 p12 = (t1 + w2 / w12) / u_tex_size;
    vec2 p3 = (t1 + 2.0) / u_tex_size;
    vec2 px[3] = vec2[3](p0, p12, p3);
    vec2 wt[3] = vec2[3](w0, w12, w3);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) sum += tap(vec2(px[i].x, px[j].y)) * wt[i].x * wt[j].y;
    return sum;
}

vec4 area_resolve(vec2 uv) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(0.000001));
    ivec2 n = clamp(ivec2(ceil(fp * 0.5)), ivec2(1), ivec2(8));
    vec2 st = fp / vec2(n);
    vec2 start = uv * u_tex_size - 0.5 * fp + 0.5 * st;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n.y; j++)
        for (int i = 0; i < n.x; i++) sum += tap((start + vec2(i, j) * st) / u_tex_size);
    return sum / float(n.x * n.y);
}

vec4 sharp_bilinear(vec2 uv) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 texel = uv * u_tex_size;
    vec2 tf = floor(texel);
    vec2 cd = texel - tf - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;
    return tap((tf + f) / u_tex_size);
}

vec3 chroma_smoothed(vec3 filtered) {
    vec2 centre = (floor(v_uv * u_tex_size) + 0.5) / u_tex_size;
    float cb = 0.0, cr = 0.0;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++) {
            vec3 c = tap(centre + vec2(i, j) / u_tex_size).rgb;
            float w = float((2 - abs(i)) * (2 - abs(j)));
            cb += w * dot(vec3(-0.168736, -0.331264, 0.5), c);
            cr += w * dot(vec3(0.5, -0.418688, -0.081312), c);
        }
    cb /= 16.0;
    cr /= 16.0;
    float y = dot(vec3(0.299, 0.587, 0.114), filtered);
    return clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
}

void main() {
#if PRESENT_FILTER == 1
    vec4 c = sharp_bilinear(v_uv);
#elif PRESENT_FILTER == 2
    vec4 c = bicubic(v_uv);
#elif PRESENT_FILTER == 3
    vec4 c = area_resolve(v_uv);
#else
    vec4 c = texture(u_tex, v_uv);
#endif
#if PRESENT_CHROMA
    c.rgb = chroma_smoothed(c.rgb);
#endif
#if PRESENT_SCANLINE
    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
    float p = fract(v_uv.y * u_scanline_lines);
    float beam = sin(3.14159265 * p);
    c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);
#endif
#if PRESENT_GAMMA
    c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
#endif
    frag = c;
}
