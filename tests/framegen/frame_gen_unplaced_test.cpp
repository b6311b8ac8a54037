// The unplaced share a reprojected frame refuses to draw over: a table of lists, one case a row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_gen_internal.h"

namespace {

// Hand-made record lists check how much of the view large unsourced triangles cover, and how the
// limit for that share is read. Rows of triangles are turned into the byte, offset, map and
// primitive arrays a captured list points to, and the measured fraction is compared with pixel
// areas over the view size. The limit test resets the state for each value, because the limit is
// kept after its first read.
struct Tri {
    uint16_t type;
    int sourced;              // a 3-D source on its vertices
    float depth;              // every vertex's depth term
    float x, y, w, h;         // a right triangle over this box
};

// The list holds bare pointers into the vectors beside it, so it is usable only while this object
// lives and its vectors do not grow.
struct Built {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets, map;
    std::vector<FgPrim> prims;
    FgList list{};
};

void build(Built &b, const std::vector<Tri> &tris) {
    for (const Tri &t : tris) {
        b.offsets.push_back((uint32_t)b.bytes.size());
        uint8_t rec[8] = {};
        std::memcpy(rec, &t.type, 2);
        b.bytes.insert(b.bytes.end(), rec, rec + 8);
        FgPrim p{};
        const float sx[3] = {t.x, t.x + t.w, t.x}, sy[3] = {t.y, t.y, t.y + t.h};
        for (int k = 0; k < 3; ++k) {
            p.sx[k] = sx[k], p.sy[k] = sy[k], p.dz[k] = t.depth;
            // Nonzero ids mark a sourced vertex; 0 means it has no source.
            p.src[k] = t.sourced ? 0x100u + k : 0;
        }
        b.map.push_back((uint32_t)b.prims.size());
        b.prims.push_back(p);
    }
    // Pointers are taken only after the loop, since growing a vector may move its storage.
    b.list.bytes = b.bytes.data();
    b.list.offsets = b.offsets.data();
    b.list.count = (uint32_t)b.offsets.size();
    b.list.map = b.map.data();
    b.list.map_cap = (uint32_t)b.map.size();
    b.list.prims = FgPrimList{b.prims.data(), (uint32_t)b.prims.size(), (uint32_t)b.prims.size()};
}

FgFit fit_of(int views) {
    FgFit f{};
    f.ok = 1;
    f.views = (uint32_t)views;
    f.view[0] = FgFitView{1, 0, 0, 0, 1, 0, 0, 320, 240, {1, 0, 0, 0}, {}, ""};
    f.view[1] = FgFitView{2, 0, 0, 0, 1, 0, 0, 100, 100, {1, 0, 0, 0}, {}, ""};
    return f;
}

const Tri kScene{9, 1, 0, 0, 0, 50, 50};
constexpr double kView = 320.0 * 240.0;

}  // namespace

TEST(FgUnplaced, CountsLargeUnsourcedTrianglesWithoutDepthAfterTheScene) {
    // Areas are half the box: 100 by 100 gives 5000 pixels, over 76800 about 0.065. In the summed
    // row the second scene triangle does not restart the total: 5000 + 10000 = 15000, and a depth
    // of 0.5 still counts as none.
    struct Case {
        const char *what;
        std::vector<Tri> tris;
        double want;
    } cases[] = {
        {"after the scene", {kScene, {9, 0, 0, 0, 0, 100, 100}}, 5000 / kView},
        {"before the scene", {{9, 0, 0, 0, 0, 100, 100}, kScene}, 0},
        {"a usable depth", {kScene, {10, 0, 2.0f, 0, 0, 100, 100}}, 0},
        {"small and thin", {kScene, {11, 0, 0, 0, 0, 150, 20}}, 0},
        {"small but not thin", {kScene, {12, 0, 0, 0, 0, 150, 30}}, 2250 / kView},
        {"thin but too wide", {kScene, {28, 0, 0, 0, 0, 170, 20}}, 1700 / kView},
        {"not a triangle record", {kScene, {13, 0, 0, 0, 0, 100, 100}}, 0},
        {"summed", {kScene, {9, 0, 0, 0, 0, 100, 100}, kScene, {9, 0, 0.5f, 0, 0, 200, 100}}, 15000 / kView},
    };
    const FgFit fit = fit_of(2);   // the larger view is the divisor
    for (const Case &c : cases) {
        Built b;
        build(b, c.tris);
        EXPECT_NEAR(fg_unplaced_fraction(&b.list, &fit), c.want, 1e-9) << c.what;
    }
    Built b;
    // This row measures above zero with the accepted fit, so the zero below comes from ok alone.
    build(b, cases[0].tris);
    FgFit rejected = fit;
    rejected.ok = 0;
    EXPECT_EQ(fg_unplaced_fraction(&b.list, &rejected), 0) << "without an accepted fit nothing is measured";
}

TEST(FgUnplaced, TheLimitIsReadOnceFromTheEnvironment) {
    struct Case {
        const char *value;
        double want;
    } cases[] = {{nullptr, 0.02}, {"", 0.02}, {"0.25", 0.25}, {"0", 0}, {"-1", 0.02}, {"lots", 0.02}, {"0.1x", 0.02}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("PSX_FG_MAX_UNPLACED", c.value, 1);
        else
            unsetenv("PSX_FG_MAX_UNPLACED");
        fg_state_reset();
        EXPECT_DOUBLE_EQ(fg_unplaced_threshold(), c.want) << (c.value ? c.value : "unset");
        // No row expects 0.5, so a second read of the environment would show.
        setenv("PSX_FG_MAX_UNPLACED", "0.5", 1);
        EXPECT_DOUBLE_EQ(fg_unplaced_threshold(), c.want) << "read once";
    }
    unsetenv("PSX_FG_MAX_UNPLACED");
    fg_state_reset();
}
