// On-screen messages of the host: one message at a time (at most 63 characters, for a number
// of milliseconds), a status line, two diagnostic lines and the master volume's bar, drawn
// into small ARGB images that every presenter lays over the game picture.
//
// Overlay images: a source fills (pixels, width, height) and returns 1 when there is something
// to draw this frame; 0 with a null pointer and zero sizes when not. The pixels are
// 0xAARRGGBB, rows back to back, and stay unchanged until the source's next call.
//
// Any thread may push or set texts (one lock); the image functions build the image under the
// lock and hand the presenter a copy of its own.
#pragma once
#include <cstdint>

struct SDL_Renderer;
struct SDL_Texture;

extern "C" {
// Replaces the message (and logs it on standard output); 2000 ms when ms <= 0; a null or
// empty text is ignored.
void host_osd_push(const char *text, int ms);
}

// A non-empty text sets the status line and returns its length; null or empty clears it and
// returns whether it was shown.
int host_osd_set_status(const char *text);
// Nonzero when either line is non-empty after the change; 0 at once when both are unchanged.
int host_osd_set_diagnostics(const char *line1, const char *line2);
// The volume bar at percent (0..100) for ms (2000 when <= 0).
void host_osd_show_volume(int percent, int ms);

// 1 while anything is shown or has just disappeared and must be cleared by one more present.
int host_osd_needs_present(void);
// A presenter showed a frame with the overlays: 1 while any of them is still active.
int host_osd_present_done(void);

int host_osd_image(const uint32_t **pixels, int *w, int *h);
int host_osd_volume_image(const uint32_t **pixels, int *w, int *h);
// Every layer of an OpenGL present (the two above, the rewind strip, the host menu; null
// pixels: none) for the renderer to carry in a recorded present; host_osd_needs_present().
struct GlOsdLayers;
int host_osd_layers_gather(GlOsdLayers *out);

// Draws the overlays with the SDL renderer (software presenter): the text at the top left,
// the volume bar at the right, scaled to the logical canvas.
void host_osd_draw_sdl(SDL_Renderer *renderer);
// Uploads an image into its cached texture (remade when missing, resized or made for another
// renderer) and draws it at (x, y) with size dw x dh (the image's own size when <= 0).
void sdl_blit_argb(SDL_Renderer *renderer, SDL_Texture **texture, int *tex_w, int *tex_h, const uint32_t *pixels,
                   int w, int h, int x, int y, int dw, int dh);

// The message shown now: 1 with its text in out (cut to size); 0 when none is.
int host_osd_message_text(char *out, int size);

// Tests only: every message, line, bar and flag back to start (the volume stays).
void host_osd_reset_for_test(void);
