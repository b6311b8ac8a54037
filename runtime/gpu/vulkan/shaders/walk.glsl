// The console's triangle walk, the OpenGL renderer's (shared so both walk as the software
// rasteriser does), and the triangle that covers a walked triangle's pixels.
#include "console_walk.glsl"

// Clip position of corner k of a triangle holding the box lo..hi grown by a pixel, so every
// pixel the walk takes gets a fragment.
vec2 walk_cover(ivec2 lo, ivec2 hi, int k) {
    vec2 a = vec2(lo - 1), span = vec2(hi - lo + 2) * 2.0;
    return k == 0 ? a : k == 1 ? a + vec2(span.x, 0.0) : a + vec2(0.0, span.y);
}
