// Stand-in for the precise-geometry layer's draw-path services until it exists: geometry
// correction is off, no precise data is ever known, statistics and switches go nowhere.
#include "pgxp_render.h"

int gte_geometry_correction_enabled(void) { return 0; }
int gte_precision_load_word(uint32_t, uint32_t, int *, int *, uint16_t *) { return 0; }
int pgxp_get_precise_vertex(uint32_t, uint32_t, int, int, int *, int *, uint16_t *) { return 0; }
int pgxp_probe_precise_vertex(uint32_t, uint32_t, int, int) { return 0; }
float pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0.0f; }
void pgxp_note_triangle(int) {}
void pgxp_note_triangle_detail(const PgxpTriangleDetail *) {}
void pgxp_note_rect_bypass(int) {}
int pgxp_projective_scope_begin(PgxpProjectiveScope *) { return 1; }
void pgxp_projective_scope_end(PgxpProjectiveScope *) {}
void pgxp_set_enabled(int) {}
void pgxp_set_projection_tracking(int) {}
void gte_fg_source_set(int) {}
int gte_fg_source_lookup(uint32_t, GteFgSource *) { return 0; }
