// The dynamic resolution driver's step after each present.
#pragma once

// Once the OpenGL context exists: the driver's limits for the session.
void dynres_setup(void);
void dynres_tick(void);
// A hold the next tick takes as a "savestate load" (the game resumed after a load or a pause).
void dynres_request_hold(double seconds);
