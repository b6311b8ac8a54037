// Precise geometry as the renderers' draw path sees it: the GTE's precision data of stored
// screen-coordinate words, the PGXP shadow's precise vertices and depths, its statistics and
// switches, and the frame-generation source table of GTE-projected vertices.
#pragma once
#include <cstdint>

// 1 when GTE geometry correction (precise vertices for the renderers) is on.
int gte_geometry_correction_enabled(void);
// Precision data of a stored screen-coordinate word: 16.16 x, the word's y in the high half of
// y_hi, flags (0 = none). 0 when nothing is known. Any output may be null.
int gte_precision_load_word(uint32_t address, uint32_t word, int *x16, int *y_hi, uint16_t *flags);

// Precise 16.16 position and depth (0xFFFF when saturated) of the vertex word stored at address
// (0xFFFFFFFF: unknown). 0 no data (outputs unchanged), 1 position fallback, 2 the word's shadow.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int x, int y, int *px, int *py, uint16_t *z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int x, int y);   // same answer, no outputs
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);                 // 0 when none

// One drawn triangle for the statistics and the triangle ring.
struct PgxpTriangleVertex {
    uint32_t word;
    int raw_x, raw_y;
    int word_index;
    int precise;            // result of pgxp_get_precise_vertex
    int px, py;             // final 16.16 position
    float depth;
};
struct PgxpTriangleDetail {
    PgxpTriangleVertex v[3];
    uint32_t frame, packet_address;
    uint8_t opcode;
};
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const PgxpTriangleDetail *record);
void pgxp_note_rect_bypass(int all_precise);   // sprite quads: 1 kept as triangles, 0 drawn as a rectangle

// Projective scope around a render pass (the record belongs to the caller).
struct PgxpProjectiveScope {
    uint32_t words[3];
};
int pgxp_projective_scope_begin(PgxpProjectiveScope *scope);   // 0 when it cannot be opened
void pgxp_projective_scope_end(PgxpProjectiveScope *scope);

void pgxp_set_enabled(int on);
void pgxp_set_projection_tracking(int on);

// Frame-generation source table: vertices the GTE projected to a screen position lately.
struct GteFgSource {
    uint32_t first_word, packed_xy;
    float view_x, view_y, view_z;
    float distance;         // projection distance
};
int gte_fg_source_enabled(void);
void gte_fg_source_set(int on);
int gte_fg_source_lookup(uint32_t packed_xy, GteFgSource out[2]);   // 0, 1 or 2 records
