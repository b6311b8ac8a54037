// Room gpu/gl/draw (runtime/gpu/gl/draw): drawing the console's primitives: the draw slots and
// which draws the software rasteriser also makes, the draw state, the flat and textured
// batches, textured sampling, the four blend equations with the mask bit and its stencils, PGXP
// depth and seams, and projected triangles with their clipping (this header). The calls the
// other rooms make of it are declared in gl_internal.h (batches, passes, stencils, draw helpers,
// PGXP depth). It uses that shared state, the VRAM room's uploads and authority, the render
// thread's recorder and the software rasteriser.
//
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
