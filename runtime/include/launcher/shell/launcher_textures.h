// Launcher pictures as textures of the launcher's current OpenGL context. Every load fills the
// whole record; a failed one is {0, 0, 0} and the pages draw nothing for it.
#pragma once
#include <cstdint>

struct LauncherTexture {
    uint32_t id;  // OpenGL texture name, 0 none
    int32_t width, height;
};

LauncherTexture *launcher_texture_load(LauncherTexture *t, const char *path);
// With the top-left colour keyed out at tolerance (negative counts as 0); the pages key pad and
// button pictures at 24.
LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *t, const char *path, int32_t tolerance);
// Deletes the texture of a non-zero id and clears the id (the size stays).
void launcher_texture_free(LauncherTexture *t);
