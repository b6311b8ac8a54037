#include "host_x11_errors.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

bool s_on = false;
int s_errors = 0;
char s_first[160];
XErrorHandler s_previous = nullptr;

int count_error(Display *display, XErrorEvent *e) {
    if (s_errors++ == 0) {
        char what[96] = "";
        XGetErrorText(display, e->error_code, what, sizeof what);
        std::snprintf(s_first, sizeof s_first, "%s (request %u.%u)", what, e->request_code, e->minor_code);
    }
    return 0;
}

}  // namespace

void host_x11_errors_begin(void) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (s_on || !driver || std::strcmp(driver, "x11") != 0) return;
    s_on = true;
    s_errors = 0;
    s_first[0] = 0;
    s_previous = XSetErrorHandler(count_error);
}

int host_x11_errors_end(SDL_Window *window, char *text, size_t size) {
    if (size) text[0] = 0;
    if (!s_on) return 0;
    if (window) {
        auto *display = static_cast<Display *>(
            SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
        if (display) XSync(display, False);
    }
    XSetErrorHandler(s_previous);
    s_on = false;
    if (size) std::snprintf(text, size, "%s", s_first);
    return s_errors;
}
