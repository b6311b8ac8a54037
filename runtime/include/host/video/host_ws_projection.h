// The host side of the widescreen projection: which display aspect the geometry coprocessor
// uses this frame (plain 4:3, the projection squash of a wider aspect, or native-wide with the
// geometry kept 4:3), and the field-of-view scale. Refreshed every VBlank while widescreen is
// engaged and after any aspect or native-wide change; main thread.
#pragma once

// What was last pushed to the coprocessor.
struct HostWsProjection {
    int mode = -1;  // -1 not pushed yet, 0 plain 4:3, 1 projection squash, 2 native-wide
    int num = 4, den = 3;
};
extern HostWsProjection g_ws_projection;

struct WsProjection {
    int mode;
    int gte_num, gte_den;   // the coprocessor's aspect, also the pair the engine is given
};
// Pure: the mode and the coprocessor's aspect for the display aspect num:den. split_half: a
// netplay match's local viewport on a display split vertically, whose halves are half as wide.
WsProjection ws_projection_for(int num, int den, bool native_wide, bool local_view_only, bool split_half = false);

void refresh_widescreen_projection(void);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
