// Scriptable precise-geometry layer (pgxp_render.h) for the draw-path tests.
#pragma once
#include <vector>

#include "pgxp_render.h"

struct PgxpFakeVertex {
    uint32_t address;
    int precise;            // pgxp_get_precise_vertex result
    int px, py;
    uint16_t z;
    int y;                  // integer y the GTE precision data reports
    int gte_x16;            // GTE precision x (16.16)
    uint16_t gte_depth;     // 0: no GTE precision data; else its depth (texture correction)
};

// PGXP projection data of a vertex word (pgxp_load_projection).
struct PgxpFakeProjection {
    uint32_t address;
    float p[4];
};

struct PgxpFake {
    int geometry_correction = 0;
    int enabled = -1, tracking = -1;
    int scope_opens = 0, scope_closes = 0, scope_fails = 0;
    std::vector<PgxpFakeVertex> vertices;
    std::vector<PgxpFakeProjection> projections;
    std::vector<int> triangles, rect_bypass;
};
extern PgxpFake g_pgxp_fake;
void pgxp_fake_reset(void);
