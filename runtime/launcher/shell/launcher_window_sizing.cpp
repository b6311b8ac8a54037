/*
 * Works out window sizes from plain numbers and text, without touching a window.
 * launcher_window_fit_size shrinks a wanted size to the desktop, and launcher_window_metrics
 * converts a window's size to logical units. The two text parsers return 0 for input they refuse.
 */
#include "launcher_window_sizing.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDesktopMargin = 64;
constexpr int kMinFitWidth = 820, kMinFitHeight = 600;

}  // namespace

void launcher_window_fit_size(int want_w, int want_h, int usable_w, int usable_h, int *out_w, int *out_h) {
    *out_w = want_w;
    *out_h = want_h;
    const int mw = usable_w - kDesktopMargin, mh = usable_h - kDesktopMargin;
    if (want_w <= 0 || want_h <= 0 || usable_w <= 0 || usable_h <= 0 || mw <= 0 || mh <= 0) return;
    if (want_w <= mw && want_h <= mh) return;
    // Scaled by min(mw / want_w, mh / want_h), truncated: exact in integers.
    const long long ww = want_w, wh = want_h;
    int w, h;
    // The tighter side decides. A wanted 1100x880 on a usable 1280x800 has 1216x736 to fit in;
    // height is tighter, so w = 1100 * 736 / 880 = 920 and h = 736.
    if ((long long)mw * wh <= (long long)mh * ww) {
        w = mw;
        h = (int)(wh * mw / ww);
    } else {
        w = (int)(ww * mh / wh);
        h = mh;
    }
    if (w > mw) w = mw;
    if (h > mh) h = mh;
    if (w <= 0) w = want_w;
    if (h <= 0) h = want_h;
    // The minimum wins over the proportions where the desktop has room: on a usable 1000x700,
    // 1100x880 scales to 795x636 and the width is raised to 820.
    if (w <= kMinFitWidth - 1 && mw > kMinFitWidth - 1) w = kMinFitWidth;
    if (h <= kMinFitHeight - 1 && mh > kMinFitHeight - 1) h = kMinFitHeight;
    *out_w = w;
    *out_h = h;
}

LauncherWindowMetrics launcher_window_metrics(int window_w, int window_h, int pixel_w, int pixel_h, float scale,
                                              const char *force_scale) {
    if (scale <= 0.0f) scale = 1.0f;
    if (force_scale && force_scale[0]) {
        const float forced = std::strtof(force_scale, nullptr);
        if (forced > 1.0f && forced <= 4.0f) scale = forced;
    }
    LauncherWindowMetrics m{window_w, window_h, scale, 1.0f};
    // Equal widths mean window units are pixels, so the scale is divided out: 2200x1760 at scale 2
    // gives 1100x880 and 2 units per point.
    if (window_w > 0 && scale > 1.0f && window_w == pixel_w) {
        m.width = (int)((float)pixel_w / scale);
        m.height = (int)((float)pixel_h / scale);
    }
    if (m.width > 0) m.window_units_per_point = (float)window_w / (float)m.width;
    return m;
}

int launcher_window_parse_bounds(const char *text, int *w, int *h) {
    int a = 0, b = 0;
    // Text after the second number is ignored; w and h stay untouched on a refusal.
    if (!text || std::sscanf(text, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return 0;
    *w = a;
    *h = b;
    return 1;
}

extern "C" int launcher_window_dimension(const char *text) {
    if (!text) return 0;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < 200 || v > 16384) return 0;
    // Only blanks and line ends may follow the number: "1100" with a newline gives 1100, "1100px"
    // gives 0.
    for (; *end; ++end)
        if (!std::strchr(" \t\r\n", *end)) return 0;
    return (int)v;
}
