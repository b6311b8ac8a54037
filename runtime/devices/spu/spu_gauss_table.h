// The SPU's Gaussian interpolation table, shared by the mixer and its test oracle.
#pragma once
#include <cstdint>

extern "C" const int16_t g_spu_gauss[512];
