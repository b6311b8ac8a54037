// Departures from the console's projection: the field-of-view scale, the widescreen squeeze
// with its far exemption and sky-dome expansion, the render view offset and pose, the dome
// probe and the publication of H/OFX/OFY for the post-effect chain.
#pragma once
#include <cstdint>

// The render pose that mods and render passes hand over (layout fixed: 176 bytes).
struct VAVUveRenderView {
    uint32_t size;            // 0 turns the rotation off
    int32_t rotation[9];      // 4.12, row by row
    int32_t view[3];
    uint32_t mode;            // 0 camera only, 1 pose projection
    uint32_t reference_distance;
    int32_t focal_x, focal_y;
    int32_t offset_x, offset_y;   // 16.16
    uint32_t form;            // 0 integer, 1 double precision
    double rotation_d[9];
    double translation_d[3];
};
static_assert(sizeof(VAVUveRenderView) == 176);

void gte_set_fov_scale(int32_t num, int32_t den);
void gte_set_display_aspect(int32_t num, int32_t den);
// The squeeze and dome ratios now in force (test and debug readers).
void gte_get_display_squeeze(int32_t *num, int32_t *den);
void gte_get_dome_ratio(int32_t *num, int32_t *den);
void gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int32_t threshold);
int32_t gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(int32_t *min, int32_t *max, int32_t *count, int32_t *far);
void gte_ws_set_dome_expand(int on, int32_t num, int32_t den);
void gte_ws_configure_dome_sites(const uint32_t *sites, int count);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(int32_t *sites, int32_t *counts, int32_t *max_sz, int capacity);
void gte_render_pose_set(const VAVUveRenderView *pose);
void gte_render_pose_get(VAVUveRenderView *out);
void gte_render_view_set(const int32_t xyz[3]);
void gte_render_view_get(int32_t xyz[3]);
uint32_t gte_render_pose_mode(void);
// Post-effect publication of the projection; the reader may run on another thread.
void gte_postfx_projection_enable(int on);
int gte_postfx_projection_read(uint32_t out[3]);
