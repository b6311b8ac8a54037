// The netplay session's start hook: the console-exact software raster made authoritative, and
// the presenter set up around it (OpenGL in dual-raster mode, else the SDL renderer; a Vulkan
// context is shut down first). Main thread.
#pragma once

// Always 0 (the caller ignores it). A failed software present path is told and left to the
// per-VBlank presentation to retry.
int psx_frontend_netplay_force_sw_gpu(void);
