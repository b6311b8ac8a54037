// Where a picture sits in the window: the largest rectangle of its aspect, centred, in integer
// arithmetic so that every present of one window size lands on the same pixels.
#include "vk_internal.h"

VkRect vk_letterbox(int W, int H, int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    const int t = den * W / num;   // the picture's height at the full width
    if (H < t) {
        const int cw = num * H / den;
        const int x0 = (W - cw) / 2;
        return {x0, 0, x0 + cw, H};
    }
    const int y0 = (H - t) >> 1;
    return {0, y0, W, t + y0};
}

VkRect vk_letterbox_cpu(VkRect r, int height) {
    // Frames shorter than 240 rows keep their lines' proportions: centred, not stretched.
    if (height < 1 || height > 239) return r;
    const int ch = r.y1 - r.y0;
    int h = height * ch / 240;
    if (h < 1) h = 1;
    r.y0 += (ch - h) / 2;
    r.y1 = r.y0 + h;
    return r;
}

VkRect vk_letterbox_wide(int W, int H, int w, int m) {
    // The centre columns show at 4:3; the margins widen the picture beside them.
    int e = w - 2 * m;
    if (e <= 0) e = w;
    if (w <= 0 || e <= 0) return vk_letterbox(W, H, 4, 3);
    const int u = (int)((int64_t)W * 3 * e / (4 * (int64_t)w));
    if (H < u) {
        const int cw = (int)((int64_t)H * 4 * w / (3 * (int64_t)e));
        const int x0 = (W - cw) / 2;
        return {x0, 0, x0 + cw, H};
    }
    const int y0 = (H - u) >> 1;
    return {0, y0, W, u + y0};
}
