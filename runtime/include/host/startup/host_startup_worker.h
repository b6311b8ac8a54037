// The start-up worker: prepares the overlay machinery in parallel with the rest of start-up
// when the title asks for the overlay cache. Joined exactly once, before any exit of main.
#pragma once
#include <cstdint>
#include <exception>

#include "overlay_startup.h"

void host_startup_worker_start(const OverlayStartupInputs &inputs);
// Joins when a worker runs (every later call passes at once); the exception it ended with,
// or null.
std::exception_ptr host_startup_worker_join(void);
bool host_startup_worker_joinable(void);

// Tests only: the body run in place of the overlay preparation (null: the real one).
void host_startup_worker_set_body_for_test(void (*body)(const OverlayStartupInputs &));

// The environment number: strtoul base 0 of a set, non-empty variable, else def.
uint32_t host_env_number(const char *name, uint32_t def);
