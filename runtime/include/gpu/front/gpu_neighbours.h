// Services of neighbouring subsystems that the GPU front end calls and no shared header
// declares yet (OpenGL texture banks). The memory-card present hold is in sio.h.
#pragma once
#include <cstdint>

#include "psx_netplay.h"
#include "sio.h"

// OpenGL renderer: select a mod texture bank for the next draws (0 deselects); 1 on success.
int gl_renderer_select_texture_bank(int bank);
