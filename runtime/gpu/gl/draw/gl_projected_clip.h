// The clipping of a projected triangle in homogeneous space. A vertex is eight values: x·w, y·w
// (native pixels), w, u, v (texels), r, g, b (0..1). Pure: no GL.
#pragma once

struct GlClipBox {
    double left, right, top, bottom;   // native pixels
};

constexpr int kClipMaxVertices = 8;   // three vertices and one more per plane

// The polygon left of the triangle by the near plane (w >= 1) and the box, walked plane by plane
// with every value interpolated linearly; its vertex count, 0 when nothing is left.
int gl_clip_projected(const double in[3][8], const GlClipBox &box, double out[kClipMaxVertices][8]);
