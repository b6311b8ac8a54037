// The software presenter's on-screen layers in their order: the messages and the volume bar
// (host_osd.h), then the rewind strip sliding in at the bottom, then the host menu image over
// the whole canvas (the runtime disc menu's, else the save-state slot menu's). Main thread.
#pragma once

struct SDL_Renderer;

void host_osd_layers_draw_sdl(SDL_Renderer *renderer);
// The same layers over the OpenGL window (W x H pixels), placed by the renderer.
void host_osd_layers_draw_gl(int W, int H);
