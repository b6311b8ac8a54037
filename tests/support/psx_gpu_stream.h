// Seeded streams of renderer back-end calls for comparing a renderer with the software
// rasteriser: state changes, fills, copies, transfers, pokes and every primitive family. Each
// call carries its comparison class: exact (bit for bit), or the allowance its output may take
// where a float pipeline cannot give the rasteriser's integer result.
//
// The stream first uploads random texture pages and colour tables at x 640..1023 and draws
// mostly left of them; a textured primitive that draws over what it samples is marked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gpu_backend.h"

enum GpuOpKind {
    GOP_SEMI,            // a0 enabled, a1 mode
    GOP_MASK,            // a0 set, a1 check
    GOP_TWIN,            // a0 texture-window word
    GOP_MOD,             // a0..a2 r g b, a3 raw
    GOP_AREA,            // a0..a3 x1 y1 x2 y2
    GOP_OFFSET,          // a0 a1
    GOP_FILL,            // x y w h c15
    GOP_COPY,            // sx sy dx dy w h
    GOP_TRANSFER,        // x y w h, pixels
    GOP_POKE,            // x y value
    GOP_FLAT_TRI,        // x0 y0 x1 y1 x2 y2 c15
    GOP_FLAT_RECT,       // x y w h c15
    GOP_SPRITE,          // x y w h u v clut_x clut_y texpage
    GOP_QUAD11,          // a 1:1 textured quad as two triangles: x y w h u v clut_x clut_y texpage flip
    GOP_GOURAUD_TRI,     // x0 y0 c0 x1 y1 c1 x2 y2 c2
    GOP_TEX_TRI,         // x0 y0 u0 v0 x1 y1 u1 v1 x2 y2 u2 v2 clut_x clut_y texpage
    GOP_SHADED_TEX_TRI,  // x0 y0 u0 v0 c0 ... c2 clut_x clut_y texpage raw (c24 colours)
    GOP_SCALED_SPRITE,   // x y w h u0 v0 u1 v1 clut_x clut_y texpage
    GOP_LINE,            // x0 y0 x1 y1 c15
    GOP_SHADED_LINE,     // x0 y0 c0 x1 y1 c1
    GOP_KINDS
};

// What a renderer's output of the call may differ in from the software rasteriser's.
enum GpuOpClass {
    GCLASS_STATE,    // changes no pixel
    GCLASS_EXACT,    // bit for bit
    GCLASS_STEP,     // colours one 5-bit step (Gouraud, shaded lines, non-neutral modulation)
    GCLASS_TEXEL,    // textured triangles: the software's texel or a neighbour, also a step
    GCLASS_LINE,     // lines: ends exact, a pixel at most one off across the walk, also a step
};

struct GpuOp {
    GpuOpKind kind;
    GpuOpClass cls;
    int a[20];
    int feedback;                    // a textured primitive drawing over texels it samples
    int box[4];                      // x0 y0 x1 y1 of the drawn area (inclusive, unclipped)
    int clip[4];                     // the draw area in force (inclusive, inside VRAM)
    std::vector<uint16_t> pixels;    // transfers
};

struct GpuStreamSpec {
    uint64_t seed = 1;
    int count = 400;            // calls after the texture uploads
    bool exact_only = false;    // only exact-class calls (and neutral or raw modulation)
    bool mask_ops = true;       // mask set and check changes
    int max_extent = 96;        // largest primitive side in pixels
    // Texture words that name their own place: red u & 31, green v & 31 of a 15-bit page
    // (blue non-zero), so a pixel tells which texel it took.
    bool coordinate_texture = false;
};

std::vector<GpuOp> gpu_stream_make(const GpuStreamSpec &spec);
void gpu_op_apply(const GpuBackend &b, const GpuOp &op);
const char *gpu_op_name(GpuOpKind kind);
std::string gpu_op_text(const GpuOp &op);

// The seed of a stream: PSX_GL_DIFF_SEED when set, else the fallback; printed either way so a
// failing run can be replayed.
uint64_t gpu_stream_seed(uint64_t fallback);
