// X errors while the OpenGL window and context are made. A GL driver the X server turns away (no
// DRI driver to load, indirect GLX refused) answers with an X error, and Xlib's default handler
// ends the process. Between begin and end such errors are counted instead, so that the failure
// falls back as every other failure of OpenGL set-up does. Main thread; nothing outside SDL's
// x11 video driver.
#pragma once
#include <cstddef>

struct SDL_Window;

void host_x11_errors_begin(void);
// Ends the guard, first waiting for the X server's answers on window's display (when given): the
// number of errors seen meanwhile, the first described in text ("" when none).
int host_x11_errors_end(SDL_Window *window, char *text, size_t size);
