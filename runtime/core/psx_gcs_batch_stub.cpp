// Neutral stand-in for the guest cycle scale's batching switch until the scale module exists: off.
#include <cstdint>

extern "C" {
uint32_t g_psx_gcs_batch = 0;
}
