// 2D background streaming in native-wide mode: each scrolling tile layer gets the view its
// extent can show, the title's streaming code widens its columns, start X and packet cap by the
// columns revealed on each side, and a once-per-frame refill fills every layer's tile-column
// ring over the widened range. Host-built packets in a reserved arena carry their own view.
// Guest data is read without side effects; the refill stores to main RAM only.
#pragma once
#include <cstdint>

struct WsView;

void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
void gpu_ws_bg2d_set_parent_links(int flag);
void gpu_ws_bg2d_begin_view_layer(uint32_t index, uint32_t address, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(uint32_t index, uint32_t address);
int gpu_ws_bg2d_get_view(uint32_t index, WsView *out);
void ws_bg2d_layer_view(WsView *out, uint32_t index);
// Samples the camera-tracked view from guest memory.
void ws_view_sample(void);

extern "C" {
// Evaluators the title's translated streaming code calls at its sites, generic and fitted.
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_cols(int32_t cols);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_qelt_bg_stream_right(int32_t x);
int32_t psx_ws_qelt_bg_startx(int32_t x);
int32_t psx_ws_qelt_bg_stream_left(int32_t x);
int32_t psx_ws_qelt_bg_cols(int32_t cols);
int32_t psx_ws_qelt_bg_startcol(int32_t col);
int32_t psx_ws_qelt_bg_undercap(int32_t count);
uint32_t psx_ws_qelt_bg_bufbase(uint32_t base);
void psx_ws_qelt_bg_refill_all(void);
void psx_ws_qelt_bg_stage_init(void);
}
