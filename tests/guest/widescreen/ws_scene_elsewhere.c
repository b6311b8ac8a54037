/* ws_scene that shows another VRAM area while the word at 0x80100100 is not 0 (a test sets it
 * through the debug server): the area at X 640, rows 0..479, filled with 16 x 16 blocks of
 * different colours before the first frame and never drawn to afterwards, so no wide surface
 * is ever made for it. Both buffers' rows hold the same blocks. */
#define WS_SCENE_SHOW_OTHER (*(volatile unsigned int *)0x80100100)
#define WS_SCENE_START() elsewhere_picture()
#define WS_SCENE_SHOWN_X (WS_SCENE_SHOW_OTHER ? 640 : 0)
static void elsewhere_picture(void);
#include "ws_scene.c"

static void elsewhere_picture(void) {
    int bx, by;
    WS_SCENE_SHOW_OTHER = 0;
    for (by = 0; by < 30; by++)
        for (bx = 0; bx < 20; bx++) {
            gpu_ready();
            gpu_fill(640 + 16 * bx, 16 * by, 16, 16, rgb(8 * (bx + 4), 8 * (by % 15 + 8), 8 * ((bx + by % 15) % 31)));
        }
}
