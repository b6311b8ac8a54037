// The built-in post-effect shader bodies, completed by the chain's prologue (v_uv, o, u_rcp,
// u_size, u_org, u_time, u_proj) and by its sampler and uniform lines.
#include <cstring>

#include "gl_pfx_chain.h"

namespace {

// Edge smoothing: a pixel on a contrasted edge is re-sampled across the edge by its place along
// the edge and by how much it differs from its neighbourhood (u_quality above 0.5: finer
// threshold, longer search).
const char k_fxaa[] = R"glsl(
float pfx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float pfx_luma_at(vec2 uv) { return pfx_luma(texture(u_tex, uv).rgb); }

void main() {
    bool hq = u_quality > 0.5;
    vec2 t = 1.0 / vec2(textureSize(u_tex, 0));
    vec4 centre = texture(u_tex, v_uv);
    float m = pfx_luma(centre.rgb);
    float n = pfx_luma_at(v_uv + vec2(0.0, t.y)), s = pfx_luma_at(v_uv - vec2(0.0, t.y));
    float e = pfx_luma_at(v_uv + vec2(t.x, 0.0)), w = pfx_luma_at(v_uv - vec2(t.x, 0.0));
    float hi = max(m, max(max(n, s), max(e, w)));
    float lo = min(m, min(min(n, s), min(e, w)));
    float range = hi - lo;
    if (range < max(hq ? 0.0417 : 0.0625, 0.125 * hi)) {
        o = centre;
        return;
    }
    float ne = pfx_luma_at(v_uv + t), sw = pfx_luma_at(v_uv - t);
    float nw = pfx_luma_at(v_uv + vec2(-t.x, t.y)), se = pfx_luma_at(v_uv + vec2(t.x, -t.y));
    // Second differences across the rows and across the columns, the centre ones twice.
    float dy = abs(nw + sw - 2.0 * w) + 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e);
    float dx = abs(nw + ne - 2.0 * n) + 2.0 * abs(w + e - 2.0 * m) + abs(sw + se - 2.0 * s);
    bool horizontal = dy >= dx;
    float side_a = horizontal ? n : e, side_b = horizontal ? s : w;
    float grad_a = abs(side_a - m), grad_b = abs(side_b - m);
    bool toward_a = grad_a >= grad_b;
    float local = 0.5 * (m + (toward_a ? side_a : side_b));
    float limit = 0.25 * max(grad_a, grad_b);
    vec2 across = horizontal ? vec2(0.0, t.y) : vec2(t.x, 0.0);
    if (!toward_a) across = -across;
    vec2 along = horizontal ? vec2(t.x, 0.0) : vec2(0.0, t.y);
    vec2 p1 = v_uv + 0.5 * across, p2 = p1;
    float d1 = 0.0, d2 = 0.0, l1 = 0.0, l2 = 0.0;
    bool end1 = false, end2 = false;
    int steps = hq ? 12 : 8;
    for (int i = 1; i <= steps && !(end1 && end2); i++) {
        float len = i == 1 ? 1.0 : i <= 4 ? 1.5 : i <= 7 ? 2.0 : 4.0;
        if (!end1) {
            p1 -= along * len;
            d1 += len;
            l1 = pfx_luma_at(p1) - local;
            end1 = abs(l1) >= limit;
        }
        if (!end2) {
            p2 += along * len;
            d2 += len;
            l2 = pfx_luma_at(p2) - local;
            end2 = abs(l2) >= limit;
        }
    }
    float near_l = d1 < d2 ? l1 : l2;
    float edge_off = (near_l < 0.0) != (m - local < 0.0) ? 0.5 - min(d1, d2) / (d1 + d2) : 0.0;
    float avg = (2.0 * (n + s + e + w) + ne + nw + se + sw) / 12.0;
    float x = clamp(abs(avg - m) / range, 0.0, 1.0);
    x = x * x * (3.0 - 2.0 * x);
    o = vec4(texture(u_tex, v_uv + max(edge_off, x * x * 0.75) * across).rgb, centre.a);
}
)glsl";

// The masked picture's light above the threshold u_thr, with a soft knee.
const char k_bloom_bright[] = R"glsl(
void main() {
    vec2 q = 0.25 / u_size;
    float mask = 0.25 * (texture(u_mask, v_uv + q).r + texture(u_mask, v_uv - q).r +
                         texture(u_mask, v_uv + vec2(q.x, -q.y)).r + texture(u_mask, v_uv + vec2(-q.x, q.y)).r);
    vec3 col = texture(u_tex, v_uv).rgb * mask;
    float l = max(col.r, max(col.g, col.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    o = vec4(col * (max(s, l - u_thr) / max(l, 0.0001)), 1.0);
}
)glsl";

// A 9-tap Gaussian along u_dir (in output texels) from five linear samples.
const char k_blur[] = R"glsl(
void main() {
    vec2 d = u_dir * u_rcp;
    vec4 c = texture(u_tex, v_uv) * 0.2270270;
    c += (texture(u_tex, v_uv + 1.3846154 * d) + texture(u_tex, v_uv - 1.3846154 * d)) * 0.3162162;
    c += (texture(u_tex, v_uv + 3.2307692 * d) + texture(u_tex, v_uv - 3.2307692 * d)) * 0.0702703;
    o = c;
}
)glsl";

// The glow onto the window, only where the mask marks a glowing primitive.
const char k_bloom_composite[] = R"glsl(
void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)glsl";

struct BuiltinShader {
    const char *name, *source;
};
const BuiltinShader k_shaders[] = {
    {"fxaa", k_fxaa}, {"bloom_bright", k_bloom_bright}, {"blur", k_blur}, {"bloom_composite", k_bloom_composite}};

}  // namespace

const char *pfx_builtin_shader(const char *name) {
    if (!name) return nullptr;
    for (const BuiltinShader &s : k_shaders)
        if (std::strcmp(s.name, name) == 0) return s.source;
    return nullptr;
}
