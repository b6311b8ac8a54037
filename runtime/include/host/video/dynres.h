// The dynamic-resolution driver: with OpenGL and dynamic resolution on, the internal scale
// follows the load, one step per presented frame, between a floor and the renderer's ceiling.
// "PSX_DYNRES_FORCE" (a level above 0) pins a level; "PSX_DYNRES_TRACE" (a path) keeps a CSV
// trace of the decisions. Main thread.
#pragma once
#include <cstdint>

// The driver's limits for the session (once the OpenGL context exists, and after each live
// resolution change): starts over at the ceiling.
void dynres_setup(void);
// After each present.
void dynres_tick(void);
// A hold the next tick takes as a "savestate load" (the game resumed after a load or a pause).
void dynres_request_hold(double seconds);
// The frame pacer's wait of this frame, in host counter ticks.
void dynres_add_pacer_wait(uint64_t ticks);
// A level stepped to at once, the step timed and left out of the next sample.
void dynres_apply_level(int level);
int dynres_enabled(void);
// On (keeping the limits setup found) or off.
void dynres_set_enabled(int on);
// The load of the controller in use (the frame report's figure).
double dynres_load(void);

// The debug server's view: the enabled flag, the renderer's scale, the floor (0 while off) and
// the ceiling (null pointers skipped); a pinned level (0 or less releases; -1 while off); and
// the state as JSON members without braces, never past size (the formatted length back).
void psx_dynres_summary(int *enabled, int *scale, int *floor, int *ceiling);
int psx_dynres_force(int level);
int psx_dynres_status_json(char *buf, int size);
