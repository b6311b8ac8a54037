// A frame-generation capture list made by hand, record by record, for the replay's tests and
// benchmark: triangles get a primitive record at their recorded positions.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame_gen.h"
#include "gl_recorder.h"
struct FgListMaker {
    int disp[4] = {0, 0, 64, 64};   // the display rectangle
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets, map;
    std::vector<FgPrim> prims;
    FgList list{};

    void rec(int op, std::vector<uint32_t> w, uint32_t prim = 0xFFFFFFFFu) {
        offsets.push_back((uint32_t)bytes.size());
        const uint16_t head[2] = {(uint16_t)op, 0};
        const uint32_t n = (uint32_t)w.size() * 4;
        bytes.insert(bytes.end(), (const uint8_t *)head, (const uint8_t *)head + 4);
        bytes.insert(bytes.end(), (const uint8_t *)&n, (const uint8_t *)&n + 4);
        bytes.insert(bytes.end(), (const uint8_t *)w.data(), (const uint8_t *)w.data() + n);
        map.push_back(prim);
    }
    // A triangle of the given kind; the words after the three vertices follow the positions.
    void tri(int op, const int x[3], const int y[3], std::vector<uint32_t> per_vertex, std::vector<uint32_t> tail) {
        FgPrim p{};
        std::vector<uint32_t> w;
        for (int k = 0; k < 3; ++k) {
            p.sx[k] = (float)(x[k] - disp[0]);
            p.sy[k] = (float)(y[k] - disp[1]);
            w.push_back((uint32_t)x[k]);
            w.push_back((uint32_t)y[k]);
            w.insert(w.end(), per_vertex.begin() + 0, per_vertex.end());
        }
        w.insert(w.end(), tail.begin(), tail.end());
        rec(op, w, (uint32_t)prims.size());
        prims.push_back(p);
    }
    void flat(const int x[3], const int y[3], uint16_t c) { tri(RTH_FLAT_TRIANGLE, x, y, {}, {c}); }
    const FgList &done(void) {
        list.bytes = bytes.data();
        list.used = list.cap = bytes.size();
        list.offsets = offsets.data();
        list.count = list.ocap = (uint32_t)offsets.size();
        list.prims = FgPrimList{prims.data(), (uint32_t)prims.size(), (uint32_t)prims.size()};
        list.map = map.data();
        list.map_cap = (uint32_t)map.size();
        const int32_t state[FG_STATE_WORDS] = {0, 0, 0, 0, 0, 0, 0, 0, 128, 128, 128, 1, disp[0], disp[1],
                                               disp[0] + disp[2] - 1, disp[1] + disp[3] - 1};
        std::memcpy(list.state, state, sizeof state);
        list.valid = 1;
        list.x = disp[0], list.y = disp[1], list.w = disp[2], list.h = disp[3];
        return list;
    }
};

