// Configure-time check: exits 0 when the SDL3 build offers the "x11" video driver.
#include <SDL3/SDL.h>

#include <cstring>

int main() {
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
        if (std::strcmp(SDL_GetVideoDriver(i), "x11") == 0) return 0;
    return 1;
}
