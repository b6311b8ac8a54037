// Room gpu/gl/wide (runtime/gpu/gl/wide): pictures wider than the console's: the native-wide
// surfaces with their feedback copy, the stereo pair store, and the OpenXR bridge (this
// header). The calls the other rooms make of the wide surfaces are declared in gl_internal.h.
// It uses that shared state, the widescreen engine, the render passes and the presenter.
//
// The OpenGL renderer's side of the OpenXR bridge: the mod-facing wrappers, the native surface
// (the window picture as a flat panel in the headset), the desktop mirror switch, and the
// callbacks that fill swapchain images from the published stereo pair or the window picture.
// Every GL state the callbacks change is restored. Thread that holds the context.
#pragma once
#include <cstdint>

#include "gl_api.h"
#include "psx_openxr.h"

// The published stereo pair as the callbacks read it: its id and guest cycle, and per eye the
// framebuffer and texture of its w x h image.
struct GlXrStereoPair {
    uint64_t id, guest_cycle;
    GLuint fbo[2], tex[2];
    int w, h;
};
// Who publishes stereo pairs answers here: 1 and the pair while one is valid. Null: no pair.
typedef int (*GlXrPairSource)(GlXrStereoPair *out);
void gl_xr_set_pair_source(GlXrPairSource source);
int gl_xr_published_pair(GlXrStereoPair *out);

int psx_mod_openxr_enable(int enable);
uint64_t psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(double distance_m, double width_m, double height_m);
int psx_mod_openxr_surface(const PsxOpenXrSurface *surface);
// distance 0 switches the native surface off; else 0.25..20 m, width up to 10 m, 1..65536 units.
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter);
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_mod_openxr_view(uint32_t index, void *view);
int psx_mod_openxr_input(PsxOpenXrInput *out);
int psx_mod_openxr_hands(PsxOpenXrHands *out);
// Submits images only when a new stereo pair was published since the begin.
int psx_mod_openxr_end(int submit);

// The native surface's settings as stored.
struct GlXrNativeSurface {
    double distance_m, width_m, units_per_meter;
    int enabled, pending;
    int rect[4];   // x, y, w, h of the last presented picture in window pixels
};
void gl_xr_native_surface(GlXrNativeSurface *out);
// Each present: path 0..3 marks the picture pending while the surface is on; rect in window pixels.
void gl_xr_note_present(int path, int x, int y, int w, int h);
// After each present's swap: submits a pending picture as a quad layer.
void gl_xr_swap_step(void);

// Desktop mirror: the mode of "PSX_VR_DESKTOP_MIRROR" (0 off, 1 left eye, 2 both, 3 right eye),
// read once; active while a session runs.
int xr_mirror_parse(const char *value);
int xr_mirror_mode(void);
int xr_mirror_active(void);

int openxr_copy_eye(uint32_t eye, uint32_t target, int32_t width, int32_t height);
int openxr_copy_native(uint32_t eye, uint32_t target, int32_t width, int32_t height);
int openxr_surface_draw(uint32_t eye);

// The callbacks' GL objects forgotten (deleted when context_current).
void xr_draw_release(int context_current);
// Renderer shutdown: the bridge shut down, the native surface off, the GL objects forgotten
// (deleted when context_current).
void gl_xr_release(int context_current);
