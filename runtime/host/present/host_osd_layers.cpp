/*
 * Draws the overlay images by two routes over the same sources: the SDL route blits the strip and
 * menu itself and keeps their textures between frames, while the GL route only gathers pointers,
 * sizes and the slide for the renderer. A source that returns zero leaves its layer out.
 */
#include "host_osd_layers.h"

#include <SDL3/SDL.h>

#include <cmath>

#include "gpu_renderer_contexts.h"
#include "host_osd.h"
#include "psx_rewind.h"
#include "psx_runtime_menu.h"

namespace {

struct LayerTexture {
    SDL_Texture *texture;
    int w, h;
};
LayerTexture s_strip, s_menu;
SDL_Renderer *s_layers_ren;

// Falls back from the logical presentation to the output size, then to 640 x 480, so the placement
// arithmetic never gets a zero size.
void logical_size(SDL_Renderer *r, int *W, int *H) {
    SDL_RendererLogicalPresentation mode;
    if (!SDL_GetRenderLogicalPresentation(r, W, H, &mode) || *W <= 0 || *H <= 0) SDL_GetCurrentRenderOutputSize(r, W, H);
    if (*W <= 0) *W = 640;
    if (*H <= 0) *H = 480;
}

}  // namespace

void host_osd_layers_draw_sdl(SDL_Renderer *renderer) {
    if (!renderer) return;
    host_osd_draw_sdl(renderer);
    if (renderer != s_layers_ren) {
        // Textures of another renderer are remade on first use.
        s_strip = LayerTexture{};
        s_menu = LayerTexture{};
        s_layers_ren = renderer;
    }
    int W = 0, H = 0;
    logical_size(renderer, &W, &H);
    const uint32_t *px;
    int w, h;
    if (psx_rewind_overlay_image(&px, &w, &h) && px && w > 0 && h > 0) {
        // Scales the strip by H / 480 unless that gives under 8 rows: h = 64 at H = 960 becomes
        // 128, but h = 4 at H = 720 stays 4.
        const int r = H * h < 3840 ? h : H * h / 480;
        // A slide of 0 puts the strip just below the canvas; 1 shows it whole.
        const int y = H - (int)std::lround((double)r * psx_rewind_slide());
        sdl_blit_argb(renderer, &s_strip.texture, &s_strip.w, &s_strip.h, px, w, h, 0, y, W, r);
    }
    if (psx_host_menu_overlay_image(&px, &w, &h) && px && w > 0 && h > 0)
        sdl_blit_argb(renderer, &s_menu.texture, &s_menu.w, &s_menu.h, px, w, h, 0, 0, W, H);
}

int host_osd_layers_gather(GlOsdLayers *out) {
    GlOsdLayers &l = *out;
    l = GlOsdLayers{};
    GlOsdImage *im = l.image;
    // Clearing a refused entry keeps half-filled values from the renderer.
    if (!host_osd_image(&im[GL_OSD_MESSAGE].px, &im[GL_OSD_MESSAGE].w, &im[GL_OSD_MESSAGE].h)) im[GL_OSD_MESSAGE] = {};
    if (!host_osd_volume_image(&im[GL_OSD_VOLUME].px, &im[GL_OSD_VOLUME].w, &im[GL_OSD_VOLUME].h)) im[GL_OSD_VOLUME] = {};
    if (!psx_rewind_overlay_image(&im[GL_OSD_REWIND].px, &im[GL_OSD_REWIND].w, &im[GL_OSD_REWIND].h)) im[GL_OSD_REWIND] = {};
    if (!psx_host_menu_overlay_image(&im[GL_OSD_MENU].px, &im[GL_OSD_MENU].w, &im[GL_OSD_MENU].h)) im[GL_OSD_MENU] = {};
    l.slide = psx_rewind_slide();
    return host_osd_needs_present();
}

void host_osd_layers_draw_gl(int W, int H) {
    GlOsdLayers l;
    host_osd_layers_gather(&l);
    gl_renderer_draw_osd_layers(&l, W, H);
}
