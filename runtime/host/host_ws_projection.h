// The host side of the widescreen projection: which display aspect the geometry coprocessor
// uses this frame (plain 4:3, the projection squash of a wider aspect, or native-wide with the
// geometry kept 4:3), and the field-of-view scale. Refreshed every VBlank while widescreen is
// engaged and after any aspect or native-wide change; main thread.
#pragma once

extern int g_ws_projection_mode;  // -1 not pushed yet, 0 plain 4:3, 1 projection squash, 2 native-wide
extern int g_ws_projection_num, g_ws_projection_den;

struct WsProjection {
    int mode;
    int gte_num, gte_den;
};
// Pure: the mode and the coprocessor's aspect for the display aspect num:den.
WsProjection ws_projection_for(int num, int den, bool native_wide, bool local_view_only);

void refresh_widescreen_projection(void);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
