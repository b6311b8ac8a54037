// Properties of the rasteriser that hold for any input: meshes cover each pixel once, nothing
// is written outside the clip, mask-checked pixels survive, dirty rows cover every change.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_vram_dirty.h"
#include "raster_fixture.h"

namespace {

// A jittered grid over [x0, x0 + w) x [y0, y0 + h), two triangles per cell, drawn with additive
// blending of red 1 onto black: each pixel's red is the number of times it was drawn.
void draw_mesh(std::mt19937 &rng, int x0, int y0, int w, int h, int n) {
    std::vector<int> px((n + 1) * (n + 1)), py((n + 1) * (n + 1));
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            int jx = (i == 0 || i == n) ? 0 : (int)(rng() % 7) - 3, jy = (j == 0 || j == n) ? 0 : (int)(rng() % 7) - 3;
            px[j * (n + 1) + i] = x0 + i * w / n + jx;
            py[j * (n + 1) + i] = y0 + j * h / n + jy;
        }
    sw_set_semi_transparency(1, 1);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            sw_draw_flat_triangle(px[a], py[a], px[b], py[b], px[c], py[c], 1);
            sw_draw_gouraud_triangle(px[b], py[b], 1, px[d], py[d], 1, px[c], py[c], 1);
        }
}

TEST(RasterProperty, MeshCoversEachPixelExactlyOnceOnEveryTarget) {
    RasterRig rig;
    for (int scale : {1, 2}) {
        rig.reset(scale);
        std::mt19937 rng(7u + scale);
        draw_mesh(rng, 40, 30, 200, 120, 8);
        int hw, hh;
        const uint16_t *hr = sw_hires_pixels(&hw, &hh);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 300; x++) {
                int want = (x >= 40 && x < 240 && y >= 30 && y < 150) ? 1 : 0;
                ASSERT_EQ(rig.at(x, y) & 31, want) << "vram " << x << "," << y << " scale " << scale;
            }
        if (!hr) continue;
        for (int y = 0; y < 400; y++)
            for (int x = 0; x < 600; x++) {
                int want = (x >= 80 && x < 480 && y >= 60 && y < 300) ? 1 : 0;
                ASSERT_EQ(hr[(size_t)y * hw + x] & 31, want) << "shadow " << x << "," << y;
            }
    }
    rig.reset(1);
}

// Random primitives of every drawing kind with the current settings.
void random_primitives(std::mt19937 &rng, int count) {
    auto r = [&](int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); };
    for (int i = 0; i < count; i++) {
        int x[3], y[3];
        for (int k = 0; k < 3; k++) {
            x[k] = r(-50, 1074);
            y[k] = r(-50, 562);
        }
        for (int k = 1; k < 3; k++) {
            x[k] = x[0] + r(-120, 120);
            y[k] = y[0] + r(-120, 120);
        }
        uint16_t c = (uint16_t)r(1, 0xFFFF);
        int page = r(0, 31) | r(0, 2) << 7;
        sw_set_semi_transparency(r(0, 1), r(0, 3));
        switch (i % 9) {
        case 0: sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], c); break;
        case 1: sw_draw_gouraud_triangle(x[0], y[0], c, x[1], y[1], 0x1234, x[2], y[2], 0x7C1F); break;
        case 2: sw_draw_textured_triangle(x[0], y[0], 0, 0, x[1], y[1], 255, 9, x[2], y[2], 40, 200, 320, 480, page); break;
        case 3:
            sw_draw_shaded_textured_triangle(x[0], y[0], 3, 4, 0x808080, x[1], y[1], 200, 5, 0x2040FF, x[2], y[2], 7,
                                             250, 0xFFFFFF, 0, 500, page, 0);
            break;
        case 4: sw_draw_flat_rect(x[0], y[0], r(0, 100), r(0, 100), c); break;
        case 5: sw_draw_textured_rect(x[0], y[0], r(0, 100), r(0, 100), 10, 20, 16, 300, page); break;
        case 6: sw_draw_textured_rect_scaled(x[0], y[0], r(1, 100), r(1, 100), 0, 0, 64, 32, 16, 300, page); break;
        case 7: sw_draw_line(x[0], y[0], x[1], y[1], c); break;
        default: sw_draw_shaded_line(x[0], y[0], 0x001F, x[1], y[1], 0x7C00); break;
        }
    }
}

void noise(RasterRig &rig, std::mt19937 &rng) {
    for (uint16_t &p : rig.vram) p = (uint16_t)rng();
}

TEST(RasterProperty, NothingIsWrittenOutsideTheClip) {
    RasterRig rig;
    rig.reset(2);
    std::mt19937 rng(11);
    noise(rig, rng);
    sw_vram_transfer_in(0, 0, 1024, 512, rig.vram.data());
    const std::vector<uint16_t> before = rig.vram;
    int hw = 0, hh = 0;
    const uint16_t *hr = sw_hires_pixels(&hw, &hh);
    ASSERT_NE(hr, nullptr);
    const std::vector<uint16_t> hr_before(hr, hr + (size_t)hw * hh);
    sw_set_draw_area(100, 50, 400, 300);
    random_primitives(rng, 400);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++)
            if (x < 100 || x > 400 || y < 50 || y > 300) {
                ASSERT_EQ(rig.at(x, y), before[y * 1024 + x]) << x << "," << y;
            }
    for (int y = 0; y < hh; y++)
        for (int x = 0; x < hw; x++)
            if (x < 200 || x > 801 || y < 100 || y > 601) {
                ASSERT_EQ(hr[(size_t)y * hw + x], hr_before[(size_t)y * hw + x]) << "shadow " << x << "," << y;
            }
    rig.reset(1);
}

TEST(RasterProperty, MaskCheckedPixelsSurviveEveryKind) {
    RasterRig rig;
    std::mt19937 rng(12);
    noise(rig, rng);
    const std::vector<uint16_t> before = rig.vram;
    sw_set_mask_bits(1, 1);
    random_primitives(rng, 400);
    for (int i = 0; i < 40; i++) sw_copy_rect((int)(rng() % 1024), (int)(rng() % 512), (int)(rng() % 1024), (int)(rng() % 512), 64, 64);
    for (size_t i = 0; i < before.size(); i++) {
        if (before[i] & 0x8000) {
            ASSERT_EQ(rig.vram[i], before[i]) << "pixel " << i;
        }
        ASSERT_TRUE(rig.vram[i] & 0x8000 || rig.vram[i] == before[i]) << "written pixel " << i << " without mask bit";
    }
}

TEST(RasterProperty, DirtyRowsCoverEveryChangedRow) {
    RasterRig rig;
    std::mt19937 rng(13);
    gpu_vram_dirty_set_tracking(1);
    for (int round = 0; round < 20; round++) {
        const std::vector<uint16_t> before = rig.vram;
        gpu_vram_dirty_clear();
        random_primitives(rng, 20);
        sw_fill_rect((int)(rng() % 1024), (int)(rng() % 512), 50, 30, (uint16_t)rng());
        sw_copy_rect((int)(rng() % 1024), (int)(rng() % 512), (int)(rng() % 1024), (int)(rng() % 512), 40, 40);
        uint16_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        sw_vram_transfer_in(1020, (int)(rng() % 512), 4, 3, px);
        sw_vram_write((int)(rng() % 1024), (int)(rng() % 512), 0x4321);
        const uint64_t *mask = gpu_vram_dirty_mask();
        for (int y = 0; y < 512; y++) {
            bool changed = memcmp(&rig.vram[y * 1024], &before[y * 1024], 2048) != 0;
            if (changed) {
                ASSERT_TRUE(mask[y / 64] >> (y % 64) & 1) << "row " << y << " round " << round;
            }
        }
    }
    gpu_vram_dirty_set_tracking(0);
}

}  // namespace
