/* ws_scene drawing each picture twice, as a 30 FPS game at 60 Hz does: its HUD bar is red for
 * two frames, then blue for two, so that in-between presents can be told apart. */
#define WS_SCENE_HUD(frame) (((frame) >> 1) & 1 ? rgb(0, 0, 248) : rgb(248, 0, 0))
#include "ws_scene.c"
