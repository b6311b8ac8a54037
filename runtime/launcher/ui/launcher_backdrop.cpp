// The CRT backdrop's bands and glow: vertical gradients, so every pixel row has one colour and
// rows of equal colour are cleared together through the scissor (GL 1.1).
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "launcher_ui_widgets.h"

namespace {

constexpr float kBandAt = 0.42f;   // the band's centre line, as a share of the height
constexpr float kGlowHeight = 90;  // logical units of accent glow below the top edge
constexpr float kGlowAlpha = 0.1f;
constexpr int kMaxRects = 4;

ImVec2 s_rects[kMaxRects][2];
int s_rect_count;

int byte(float v) { return (int)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

}  // namespace

void lui_backdrop_add(ImVec2 pos, ImVec2 size) {
    if (s_rect_count >= kMaxRects || size.x <= 0 || size.y <= 0) return;
    s_rects[s_rect_count][0] = pos;
    s_rects[s_rect_count][1] = size;
    ++s_rect_count;
}

void lui_backdrop_row_colour(const LauncherUiTheme &t, float top, float height, float y, float out[3]) {
    const float band_y = top + kBandAt * height;
    const float k = y < band_y ? (y - top) / (band_y - top) : 1.0f - (y - band_y) / (top + height - band_y);
    const float f = std::clamp(k, 0.0f, 1.0f);  // 0 at bg, 1 at the band
    const float glow = y - top < kGlowHeight ? kGlowAlpha * t.accent[3] * (1.0f - (y - top) / kGlowHeight) : 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float base = t.bg[i] + (t.bg_band[i] - t.bg[i]) * f;
        out[i] = base + (t.accent[i] - base) * glow;
    }
}

void lui_backdrop_paint(const LauncherUiTheme &t, float scale, int fb_h) {
    if (scale <= 0) scale = 1;
    glEnable(GL_SCISSOR_TEST);
    for (int r = 0; r < s_rect_count; ++r) {
        const ImVec2 p = s_rects[r][0], s = s_rects[r][1];
        const int x0 = (int)std::lround(p.x * scale), x1 = (int)std::lround((p.x + s.x) * scale);
        const int y0 = std::max(0, (int)std::lround(p.y * scale));
        const int y1 = std::min(fb_h, (int)std::lround((p.y + s.y) * scale));
        int run_start = y0, run_rgb = -1;
        for (int row = y0; row <= y1; ++row) {
            int rgb = -1;
            if (row < y1) {
                float c[3];
                lui_backdrop_row_colour(t, p.y, s.y, ((float)row + 0.5f) / scale, c);
                rgb = byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
            }
            if (rgb == run_rgb) continue;
            if (run_rgb >= 0) {
                glScissor(x0, fb_h - row, x1 - x0, row - run_start);
                glClearColor((float)(run_rgb >> 16) / 255.0f, (float)((run_rgb >> 8) & 0xFF) / 255.0f,
                             (float)(run_rgb & 0xFF) / 255.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            run_start = row;
            run_rgb = rgb;
        }
    }
    glDisable(GL_SCISSOR_TEST);
    s_rect_count = 0;
}
