// A guest frame as frame generation's capture sees it: draw area, clearing fill, then triangles
// of a fixed scene whose points come closer by 'approach' units per frame, each after its
// source record (and, with an offset, sub-pixel positions that far off the source's).
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame_gen.h"

constexpr double kFgVblankNs = 1e9 / 59.94;
constexpr int kFgBufA[4] = {0, 0, 320, 240}, kFgBufB[4] = {0, 240, 320, 240};

inline void fg_scene_put(std::vector<uint32_t> &w, double v) { w.push_back((uint32_t)(int32_t)std::lround(v)); }

inline void fg_scene_frame(const int buf[4], int frame, double approach = 20, double offset = 0) {
    const uint32_t area[4] = {(uint32_t)buf[0], (uint32_t)buf[1], (uint32_t)(buf[0] + buf[2] - 1),
                              (uint32_t)(buf[1] + buf[3] - 1)};
    fg_capture(20, 0, area, sizeof area);
    const uint32_t fill[5] = {(uint32_t)buf[0], (uint32_t)buf[1], (uint32_t)buf[2], (uint32_t)buf[3], 0};
    fg_capture(7, 0, fill, sizeof fill);
    for (int i = 0; i < 60; ++i) {
        std::vector<uint32_t> src, tri;
        double sx[3], sy[3], v[3][3];
        for (int k = 0; k < 3; ++k) {
            const int id = 3 * i + k;
            v[k][0] = ((id * 37) % 400) - 200;
            v[k][1] = ((id * 53) % 300) - 150;
            v[k][2] = 1500 + (id * 71) % 900 - approach * frame;
            sx[k] = v[k][0] * 300 / v[k][2] + 160 + buf[0];
            sy[k] = v[k][1] * 300 / v[k][2] + 120 + buf[1];
        }
        for (int k = 0; k < 3; ++k) src.push_back(0x1000u + 3 * i + k);
        for (int k = 0; k < 3; ++k) fg_scene_put(src, sx[k]), fg_scene_put(src, sy[k]);
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) fg_scene_put(src, v[k][a]);
        for (int k = 0; k < 3; ++k) fg_scene_put(src, 300);
        for (int k = 0; k < 3; ++k) fg_scene_put(tri, sx[k]), fg_scene_put(tri, sy[k]);
        tri.push_back(0x7FFF);
        fg_capture(FG_REC_SOURCE, 0, src.data(), (uint32_t)(src.size() * 4));
        if (offset != 0) {
            uint32_t precise[7] = {1};
            for (int k = 0; k < 6; ++k)
                precise[1 + k] = (uint32_t)(int32_t)std::lround((int32_t)tri[k] * 65536.0 + (k % 2 ? 0 : offset * 65536));
            fg_capture(5, 0, precise, sizeof precise);
        }
        fg_capture(9, 0, tri.data(), (uint32_t)(tri.size() * 4));
    }
}

inline int fg_scene_present(const int buf[4]) {
    const uint8_t payload[16] = {1, 2, 3};
    return fg_present(31, buf, 0, 0, payload, sizeof payload);
}
