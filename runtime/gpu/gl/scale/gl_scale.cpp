#include "gl_scale.h"

#include <cstdlib>

int gl_max_dim_choose(const int *limits, int n, const char *env) {
    int dim = 0;
    for (int i = 0; i < n; i++)
        if (limits[i] > 0 && (dim == 0 || limits[i] < dim)) dim = limits[i];
    if (env) {
        const long v = std::strtol(env, nullptr, 10);
        if (v > 0 && (dim == 0 || v < dim)) dim = (int)v;
    }
    return dim;
}

uint64_t gl_vram_budget_choose(const char *env) {
    const uint64_t fallback = 2048ull * 1048576ull;
    if (!env || !*env) return fallback;
    uint64_t mib = 0;
    const char *p = env;
    for (; *p; p++) {
        if (*p < '0' || *p > '9') return fallback;
        if (mib > 16777216ull) return fallback;   // digits remain past the cap
        mib = mib * 10 + (uint64_t)(*p - '0');
    }
    return mib * 1048576ull;
}

GlScaleChoice gl_scale_choose(int requested, int max_dim, uint64_t budget) {
    GlScaleChoice c{requested, 0};
    if (c.scale > 32) {
        c.scale = 32;
        c.clamp_reason |= GL_CLAMP_CEILING;
    }
    if (c.scale <= 1) {
        c.scale = 1;
        return c;
    }
    while (c.scale > 1) {
        const uint64_t s = (uint64_t)c.scale;
        const bool texture_ok = max_dim == 0 || 1024 * s <= (uint64_t)max_dim;
        const bool memory_ok = budget == 0 || s * s * 4194304ull <= budget;
        if (texture_ok && memory_ok) break;
        if (!texture_ok) c.clamp_reason |= GL_CLAMP_TEXTURE_LIMIT;
        if (!memory_ok) c.clamp_reason |= GL_CLAMP_MEMORY_BUDGET;
        c.scale--;
    }
    return c;
}

int gl_scale_max(int max_dim, uint64_t budget) {
    auto fits_budget = [budget](int n) { return budget == 0 || (uint64_t)n * n * 4194304ull <= budget; };
    int n = 1;
    for (int c = 32; c >= 2; c--)
        if ((max_dim <= 0 || (1024 * c <= max_dim && 512 * c <= max_dim)) && fits_budget(c)) {
            n = c;
            break;
        }
    if (max_dim > 0) {
        const int reach = max_dim / 512 < 32 ? max_dim / 512 : 32;
        if (reach > n) n = reach;
    }
    return n;
}

namespace {
// The reasons a 320-column tile at scale s does not fit (0: it fits).
int window_tile_misfit(int s, int max_dim, uint64_t budget) {
    int why = 0;
    if (max_dim > 0 && 512ll * s > max_dim) why |= GL_CLAMP_TEXTURE_LIMIT;
    if (budget > 0 && (uint64_t)s * (uint64_t)s * 1310720ull > budget) why |= GL_CLAMP_MEMORY_BUDGET;
    return why;
}
}  // namespace

GlWindowChoice gl_window_choose(int requested, int full_scale, int max_dim, uint64_t budget, const char *mode_env) {
    GlWindowChoice c{0, 0, 0};
    if (requested <= 1) return c;
    const int top = requested < 32 ? requested : 32;
    for (int s = top; s >= 2 && !c.scale; s--)
        if (!window_tile_misfit(s, max_dim, budget)) c.scale = s;
    const char mode = mode_env ? mode_env[0] : '\0';
    if (!c.scale || mode == '0' || (mode != '1' && c.scale <= full_scale)) return c;
    c.use = 1;
    if (requested > c.scale)
        c.clamp_reason = c.scale + 1 > 32 ? GL_CLAMP_CEILING : window_tile_misfit(c.scale + 1, max_dim, budget);
    return c;
}
