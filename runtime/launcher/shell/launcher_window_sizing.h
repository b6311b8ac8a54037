// The launcher window's size and scale arithmetic, free of SDL: the opening size that fits the
// desktop, the logical size the pages lay out in, and the logical dimensions of
// "launcher-window.ini".
#pragma once

struct LauncherWindowMetrics {
    int width, height;             // logical size the pages lay out in
    float display_scale;           // 1 when the display reports none
    float window_units_per_point;  // window width / logical width
};

// The opening size for a wanted logical size on a usable desktop area (usable sides of 0 or
// less: no area known, the wanted size stays).
void launcher_window_fit_size(int want_w, int want_h, int usable_w, int usable_h, int *out_w, int *out_h);
// The metrics of a window of window_w x window_h coordinates and pixel_w x pixel_h pixels on a
// display of the given content scale; force_scale (the "ZEZ_FORCE_SCALE" text, may be null)
// replaces the scale when it reads as a number above 1 and at most 4.
LauncherWindowMetrics launcher_window_metrics(int window_w, int window_h, int pixel_w, int pixel_h, float scale,
                                              const char *force_scale);
// A "%dx%d" usable area with both sides positive (the "ZEZ_FORCE_USABLE_BOUNDS" form); 0 otherwise.
int launcher_window_parse_bounds(const char *text, int *w, int *h);

extern "C" {
// One logical dimension: a base-10 integer in 200..16384 followed only by blanks; 0 otherwise.
int launcher_window_dimension(const char *text);
}
