// One-shot SHA-1 (FIPS 180-4), for the WebSocket accept value.
#pragma once
#include <cstdint>

void znet_sha1(const void *data, uint64_t length, uint8_t out[20]);
