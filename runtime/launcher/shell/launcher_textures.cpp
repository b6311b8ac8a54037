/*
 * Loads pictures into OpenGL textures and deletes them again. Both loaders go through upload,
 * which leaves id 0 when nothing was loaded. A GL context must be current for the loaders and for
 * freeing a loaded texture.
 */
#include "launcher_textures.h"

#include <GL/gl.h>

#include "launcher_images.h"

namespace {

// t is overwritten before loading, so a texture it already holds must be freed first.
LauncherTexture *upload(LauncherTexture *t, const char *path, int tolerance) {
    *t = LauncherTexture{};
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (max_side <= 0) return t;
    int32_t w = 0, h = 0;
    uint8_t *pixels = launcher_image_load_keyed(path, tolerance, max_side, &w, &h);
    if (!pixels) return t;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded; the default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    launcher_image_free(pixels);
    *t = LauncherTexture{id, w, h};
    return t;
}

}  // namespace

// Kept for the launcher pages' artwork.
LauncherTexture *launcher_texture_load(LauncherTexture *t, const char *path) { return upload(t, path, -1); }

// Kept for the launcher pages' pad and button pictures.
LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *t, const char *path, int32_t tolerance) {
    // A negative tolerance would switch the key off, so it becomes 0: only pixels of exactly the
    // corner's colour turn transparent.
    return upload(t, path, tolerance < 0 ? 0 : tolerance);
}

// Kept for the launcher pages' artwork.
void launcher_texture_free(LauncherTexture *t) {
    if (!t || !t->id) return;
    const GLuint id = t->id;
    glDeleteTextures(1, &id);
    t->id = 0;
}
