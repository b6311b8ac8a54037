// Cars: the primitives an objects-only replay draws again because they move on their own, and
// where they stand at t.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "frame_gen_fit.h"

namespace {

// One view that did not move; an opener (a camera vertex) then a 20 x 10 textured triangle at
// depth 100 (projection 100) whose from position lies 60 units to the right.
struct CarScene {
    FgFit fit{};
    FgPrim p[2]{};
    FgMark m[6]{};
    FgPrimList list{p, 2, 2};
    CarScene() {
        fit.ok = 1;
        fit.views = 1;
        fit.view[0].q[0] = 1;
        m[0] = m[1] = m[2] = FgMark{FG_MARK_CAMERA, 0, 1, 0, 0, 0};
        const float sx[3] = {10, 30, 10}, sy[3] = {10, 10, 20};
        for (int k = 0; k < 3; ++k) {
            p[1].sx[k] = sx[k];
            p[1].sy[k] = sy[k];
            p[1].v[3 * k] = sx[k];
            p[1].v[3 * k + 1] = sy[k];
            p[1].v[3 * k + 2] = 100;
            p[1].h[k] = 100;
            m[3 + k] = FgMark{FG_MARK_OBJECT, 0, 1, sx[k] + 60, sy[k], 100};
        }
    }
    // Scans the opener, then the car; 1 when the car is drawn again.
    int scan(int textured, float t, float x[3], float y[3]) {
        FgCarScan s{};
        EXPECT_EQ(fg_car_position(&s, &list, m, &fit, 0, 1, t, x, y), 0);   // opens the view only
        return fg_car_position(&s, &list, m, &fit, 1, textured, t, x, y);
    }
};

TEST(FrameGenCars, AMovingTexturedTriangleIsDrawnWhereItStandsAtT) {
    CarScene c;
    EXPECT_EQ(rp_is_car(&c.list, c.m, &c.fit, 1), 1);
    float x[3], y[3];
    ASSERT_EQ(c.scan(1, 0.5f, x, y), 1);
    for (int k = 0; k < 3; ++k) {   // halfway back toward its from position
        EXPECT_FLOAT_EQ(x[k], c.p[1].sx[k] + 30) << k;
        EXPECT_FLOAT_EQ(y[k], c.p[1].sy[k]) << k;
    }
}

TEST(FrameGenCars, TheCarTestsRefuseInTheirOrder) {
    struct Case {
        const char *what;
        std::function<void(CarScene &)> change;
        int textured;
        float t;
        int car;   // rp_is_car's answer
    } cases[] = {
        {"untextured", [](CarScene &) {}, 0, 0.5f, 1},
        {"97 pixels wide", [](CarScene &c) { c.p[1].sx[1] = 107; }, 1, 0.5f, 1},
        {"65 pixels tall", [](CarScene &c) { c.p[1].sy[2] = 75; }, 1, 0.5f, 1},
        {"a vertex nearer than 1", [](CarScene &c) { c.p[1].v[5] = 0.5f; }, 1, 0.5f, 1},
        {"behind the camera at t", [](CarScene &c) { c.m[4].z = -200; }, 1, 0.5f, 1},
        {"where the camera puts it", [](CarScene &c) { for (int k = 0; k < 3; ++k) c.m[3 + k].x = c.p[1].v[3 * k] + 3; }, 1, 0.5f, 0},
        {"a camera vertex", [](CarScene &c) { c.m[5].state = FG_MARK_CAMERA; }, 1, 0.5f, 0},
        {"no view", [](CarScene &c) { c.m[3].view = -1; }, 1, 0.5f, 0},
        {"a view the fit lacks", [](CarScene &c) { c.m[3].view = c.m[4].view = c.m[5].view = 2; }, 1, 0.5f, 0},
    };
    for (const Case &k : cases) {
        CarScene c;
        k.change(c);
        float x[3], y[3];
        EXPECT_EQ(rp_is_car(&c.list, c.m, &c.fit, 1), k.car) << k.what;
        EXPECT_EQ(c.scan(k.textured, k.t, x, y), 0) << k.what;
    }
    CarScene wide;   // 96 by 64 is still a car
    wide.p[1].sx[1] = 106;
    wide.p[1].sy[2] = 74;
    float x[3], y[3];
    EXPECT_EQ(wide.scan(1, 0.5f, x, y), 1);
}

TEST(FrameGenCars, OnlyPrimitivesAfterTheFirstMatchedOneInTheirViewCanBeCars) {
    CarScene c;
    float x[3], y[3];
    FgCarScan s{};
    EXPECT_EQ(fg_car_position(&s, &c.list, c.m, &c.fit, 1, 1, 0.5f, x, y), 0);   // before the opener
    EXPECT_EQ(s.views_open, 0u);                                                    // object vertices open nothing
    EXPECT_EQ(fg_car_position(&s, &c.list, c.m, &c.fit, 0, 1, 0.5f, x, y), 0);   // the opener, never a car
    EXPECT_EQ(s.views_open, 1u);
    EXPECT_EQ(fg_car_position(&s, &c.list, c.m, &c.fit, 1, 1, 0.5f, x, y), 1);
    // Without a view index the primitive belongs to view 4, which this scan has not opened.
    for (int k = 0; k < 3; ++k) c.m[3 + k].view = -1;
    EXPECT_EQ(fg_car_position(&s, &c.list, c.m, &c.fit, 1, 1, 0.5f, x, y), 0);
    EXPECT_EQ(s.views_open, 1u);
}

}  // namespace
