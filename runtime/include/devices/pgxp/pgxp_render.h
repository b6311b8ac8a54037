// Precise geometry as the renderers' draw path sees it: the GTE's precision data of stored
// screen-coordinate words, the PGXP shadow's precise vertices and depths, its statistics and
// switches, and the frame-generation source table of GTE-projected vertices.
#pragma once
#include <cstdint>

// 1 when GTE geometry correction (precise vertices for the renderers) is on.
int gte_geometry_correction_enabled(void);
// Full precise vertex of a stored screen-coordinate word: 16.16 x and y and the depth. 1 only
// with a non-zero depth (the outputs may be written anyway); 0 while the GTE runs
// speculatively or when nothing is known. Any output may be null.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *out_x, int32_t *out_y, uint16_t *out_z);

// Precise 16.16 position and depth (0 when none) of the vertex word stored at address
// (0xFFFFFFFF: unknown): 2 from the word's shadow, 1 from the position fallback, 0 the integer
// position x, y. The outputs are always written.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int x, int y, int32_t *out_x, int32_t *out_y,
                            uint16_t *out_z);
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
    uint64_t seq;           // written by the ring
    PgxpTriangleVertex v[3];
    uint32_t frame, packet_address;
    uint8_t opcode;
    uint8_t pass;           // written by the ring: 1 inside a render-pass checkpoint
};
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const PgxpTriangleDetail *record);
void pgxp_note_rect_bypass(int all_precise);   // sprite quads: 1 kept as triangles, 0 drawn as a rectangle

// Projective scope around a render pass (the record belongs to the caller).
struct PgxpProjectiveScope {
    uint32_t enabled_before, cpu_mode_before, in_use;
};
int pgxp_projective_scope_begin(PgxpProjectiveScope *scope);   // 0 when it cannot be opened
void pgxp_projective_scope_end(PgxpProjectiveScope *scope);

void pgxp_set_enabled(int on);
void pgxp_set_projection_tracking(int on);

// Frame-generation source: the view-space point the GTE projected to a screen position, the
// hash of its vertex and site, the projecting site and the projection distance H'.
struct GteFgSource {
    uint32_t hash, site;
    int32_t x, y, z;
    uint32_t h;
};
int gte_fg_source_enabled(void);
void gte_fg_source_set(int on);
int gte_fg_source_lookup(uint32_t packed_xy, GteFgSource out[2]);   // 0, 1 or 2 records
