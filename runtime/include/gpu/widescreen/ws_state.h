// The widescreen engine's 4:3 decision state as a machine-state section (with the GPU's),
// written while widescreen is on: a state without it loads, and the GPU's own load leaves the
// decision at its initial values.
#pragma once
#include <cstddef>
#include <cstdint>

size_t ws_state_size(void);
size_t ws_state_max_size(void);
int ws_state_write(uint8_t *out, size_t size);
int ws_state_validate(const uint8_t *in, size_t size, char *err, size_t err_size);
int ws_state_read(const uint8_t *in, size_t size, char *err, size_t err_size);
