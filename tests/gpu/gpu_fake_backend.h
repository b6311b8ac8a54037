// A recording back end for the GPU front-end tests: every slot call is kept as text,
// "name(arg,arg,...)", in call order. It is installed as the current table by answering the
// Vulkan query (so gr_backend() reports 2 while it is in force); pixels live in the real VRAM.
#pragma once
#include <string>
#include <vector>

#include "gpu_backend.h"

extern std::vector<std::string> g_fake_calls;

// Installs the recording table (and re-initialises the GPU), or the software rasteriser.
void fake_backend_install(void);
void software_backend_install(void);

// The recorded calls whose name begins with one of the prefixes (all calls for none).
std::vector<std::string> fake_calls_matching(const std::vector<std::string> &prefixes);
