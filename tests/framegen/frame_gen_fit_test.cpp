#include "frame_gen_fit.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct V3 {
    double x, y, z;
};

constexpr float kH = 300.0f;

// Rotation about a unit axis by angle, applied as R p + t.
struct Motion {
    Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
    Eigen::Vector3d t = Eigen::Vector3d::Zero();
    V3 apply(const V3 &p) const {
        Eigen::Vector3d q = r * Eigen::Vector3d(p.x, p.y, p.z) + t;
        return {q.x(), q.y(), q.z()};
    }
};

Motion motion(double angle, Eigen::Vector3d axis, Eigen::Vector3d t) {
    Motion m;
    m.r = Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
    m.t = t;
    return m;
}

FgPrim prim(uint32_t view, const uint32_t ids[3], const V3 p[3], float area = 320) {
    FgPrim f;
    std::memset(&f, 0, sizeof f);
    f.view = view;
    f.key = view * 7 + ids[0];
    f.x1 = 0;
    f.y1 = 0;
    f.x2 = area - 1;
    f.y2 = area * 0.75f - 1;
    for (int k = 0; k < 3; ++k) {
        f.src[k] = ids[k];
        f.v[3 * k] = (float)p[k].x;
        f.v[3 * k + 1] = (float)p[k].y;
        f.v[3 * k + 2] = (float)p[k].z;
        f.h[k] = kH;
        f.sx[k] = f.v[3 * k] * kH / f.v[3 * k + 2] + 160;
        f.sy[k] = f.v[3 * k + 1] * kH / f.v[3 * k + 2] + 120;
    }
    return f;
}

// A scene of triangles and the same scene moved; outlier vertices move on their own.
struct Scene {
    std::vector<FgPrim> from, to;
    std::vector<V3> pin, qin;    // the true inliers, as stored (float)
    FgPrimList lf{}, lt{};
    std::vector<FgMark> marks;
    void lists() {
        lf = FgPrimList{from.data(), (uint32_t)from.size(), (uint32_t)from.size()};
        lt = FgPrimList{to.data(), (uint32_t)to.size(), (uint32_t)to.size()};
        marks.assign(3 * to.size(), FgMark{});
    }
};

Scene scene(const Motion &m, int tris, double outliers, uint32_t seed, bool round = false, uint32_t view = 1) {
    Scene s;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> xy(-400, 400), z(900, 3000), kick(60, 200), coin(0, 1);
    uint32_t next_id = 1000 * view;
    for (int i = 0; i < tris; ++i) {
        uint32_t ids[3];
        V3 a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            ids[k] = next_id++;
            a[k] = {xy(rng), xy(rng), z(rng)};
            if (round) a[k] = {std::round(a[k].x), std::round(a[k].y), std::round(a[k].z)};
            b[k] = m.apply(a[k]);
            bool out = coin(rng) < outliers;
            if (out) b[k] = {b[k].x + kick(rng), b[k].y - kick(rng), b[k].z + kick(rng)};
            if (round) b[k] = {std::round(b[k].x), std::round(b[k].y), std::round(b[k].z)};
            if (!out) {
                s.pin.push_back({(float)a[k].x, (float)a[k].y, (float)a[k].z});
                s.qin.push_back({(float)b[k].x, (float)b[k].y, (float)b[k].z});
            }
        }
        s.from.push_back(prim(view, ids, a));
        s.to.push_back(prim(view, ids, b));
    }
    s.lists();
    return s;
}

Eigen::Matrix4d umeyama(const std::vector<V3> &p, const std::vector<V3> &q) {
    Eigen::Matrix3Xd a(3, p.size()), b(3, q.size());
    for (size_t i = 0; i < p.size(); ++i) {
        a.col(i) << p[i].x, p[i].y, p[i].z;
        b.col(i) << q[i].x, q[i].y, q[i].z;
    }
    return Eigen::umeyama(a, b, false);
}

Eigen::Matrix3d fit_rotation(const FgFitView &v) {
    double m[9];
    fg_q_to_m(v.q, m);
    Eigen::Matrix3d r;
    r << m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8];
    return r;
}

FgFitParams defaults() {
    FgFitParams p;
    fg_cam_defaults(&p);
    return p;
}

TEST(FgFit, ExactMotionsWithOutliersMatchUmeyamaOverTheTrueInliers) {
    const Motion motions[] = {
        motion(0.2, {0, 1, 0}, {15, -4, 30}),
        motion(0.3, {1, 2, -0.5}, {-40, 22, -60}),
        motion(0.05, {0.3, 0.1, 1}, {0, 0, 120}),
        motion(0.0, {0, 1, 0}, {8, 0, 0}),
    };
    uint32_t seed = 1;
    for (const Motion &m : motions) {
        Scene s = scene(m, 120, 0.30, seed++);
        FgFitParams p = defaults();
        FgFit fit;
        ASSERT_EQ(fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data()), 1) << fit.reason;
        ASSERT_EQ(fit.views, 1u);
        EXPECT_EQ(fit.view[0].inliers, s.pin.size());
        Eigen::Matrix4d oracle = umeyama(s.pin, s.qin);
        EXPECT_LT((fit_rotation(fit.view[0]) - oracle.block<3, 3>(0, 0)).cwiseAbs().maxCoeff(), 1e-6);
        Eigen::Vector3d t(fit.view[0].t[0], fit.view[0].t[1], fit.view[0].t[2]);
        EXPECT_LT((t - oracle.block<3, 1>(0, 3)).cwiseAbs().maxCoeff(), 1e-6 * 3000);
        EXPECT_LT((fit_rotation(fit.view[0]) - m.r).cwiseAbs().maxCoeff(), 1e-5);
        EXPECT_GE(fit.view[0].q[0], 0.0);
    }
}

// Identities are matched whatever their bits: spread over all 32 (each sorting pass used), the
// from list in reverse order and every vertex shared by a second triangle, the fit still
// recovers the motion over the true inliers and marks every vertex as with small identities.
TEST(FgFit, IdentitiesOverAllTheirBitsPairAsSmallOnesDo) {
    const Motion m = motion(0.15, {0.4, 1, 0.2}, {-20, 9, 45});
    Scene small = scene(m, 400, 0.30, 11);
    Scene wide = small;
    for (std::vector<FgPrim> *l : {&wide.from, &wide.to})
        for (FgPrim &f : *l)
            for (uint32_t &id : f.src) id = id * 0x9E3779B1u ^ 0xA5C3F00Fu;
    for (Scene *sc : {&small, &wide}) {
        const size_t n = sc->to.size();
        for (size_t i = 0; i < n; ++i) sc->to.push_back(sc->to[i]), sc->from.push_back(sc->from[i]);
    }
    std::reverse(wide.from.begin(), wide.from.end());
    small.lists();
    wide.lists();
    FgFitParams p = defaults();
    FgFit a, b;
    ASSERT_EQ(fg_cam_fit(&small.lf, &small.lt, &p, &a, small.marks.data()), 1) << a.reason;
    ASSERT_EQ(fg_cam_fit(&wide.lf, &wide.lt, &p, &b, wide.marks.data()), 1) << b.reason;
    EXPECT_EQ(b.view[0].pairs, a.view[0].pairs);
    EXPECT_EQ(b.view[0].inliers, small.pin.size());
    const Eigen::Matrix4d oracle = umeyama(small.pin, small.qin);
    EXPECT_LT((fit_rotation(b.view[0]) - oracle.block<3, 3>(0, 0)).cwiseAbs().maxCoeff(), 1e-6);
    for (size_t i = 0; i < small.marks.size(); ++i) {
        EXPECT_EQ(wide.marks[i].state, small.marks[i].state) << i;
        EXPECT_EQ(wide.marks[i].matched, small.marks[i].matched) << i;
    }
}

TEST(FgFit, IntegerRoundedCoordinatesRecoverTheRotationToAMilliradian) {
    const Motion m = motion(0.25, {0.2, 1, 0.1}, {12, -6, 40});
    Scene s = scene(m, 150, 0.30, 7, true);
    FgFitParams p = defaults();
    FgFit fit;
    ASSERT_EQ(fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data()), 1) << fit.reason;
    Eigen::AngleAxisd err(fit_rotation(fit.view[0]).transpose() * m.r);
    EXPECT_LT(std::fabs(err.angle()), 1e-3);
}

TEST(FgFit, VerdictsAtTheirLimits) {
    struct Case {
        const char *name;
        Motion m;
        int ok;
        const char *reason;
    } cases[] = {
        {"0.35 rad turns", motion(0.35, {0, 1, 0}, {0, 0, 0}), 1, ""},
        {"0.36 rad turns too far", motion(0.36, {0, 1, 0}, {0, 0, 0}), 0, "camera turned too far"},
        {"0.6 x median depth moves too far", motion(0, {0, 1, 0}, {0.6 * 1950, 0, 0}), 0, "camera moved too far"},
        {"0.4 x median depth", motion(0, {0, 1, 0}, {0.4 * 1950, 0, 0}), 1, ""},
    };
    for (const Case &c : cases) {
        Scene s = scene(c.m, 60, 0.0, 3);
        FgFitParams p = defaults();
        FgFit fit;
        EXPECT_EQ(fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data()), c.ok) << c.name;
        EXPECT_STREQ(fit.view[0].reason, c.reason) << c.name;
        if (!c.ok) {
            EXPECT_STREQ(fit.reason, c.reason) << c.name;
            EXPECT_EQ(fit.place_camera + fit.place_object + fit.place_neighbour, 0u) << c.name;
        }
    }
}

TEST(FgFit, ViewsCountAndOnlySignificantViewsDecide) {
    const Motion m = motion(0.1, {0, 1, 0}, {5, 0, 10});
    // Five distinct source-bearing views fail before any fitting.
    Scene five = scene(m, 30, 0, 1);
    for (int i = 0; i < 5; ++i) five.to[i].view = 100 + i;
    five.lists();
    FgFitParams p = defaults();
    FgFit fit;
    EXPECT_EQ(fg_cam_fit(&five.lf, &five.lt, &p, &fit, five.marks.data()), 0);
    EXPECT_STREQ(fit.reason, "too many views");
    EXPECT_EQ(fit.view[0].pairs, 0u);

    // A second view of random pairs: 10 primitives are ignored, 24 fail the fit.
    for (int n : {10, 24}) {
        Scene s = scene(m, 60, 0, 2);
        Scene junk = scene(motion(0, {0, 1, 0}, {0, 0, 0}), n, 1.0, 9, false, 2);
        s.from.insert(s.from.end(), junk.from.begin(), junk.from.end());
        s.to.insert(s.to.end(), junk.to.begin(), junk.to.end());
        s.lists();
        int ok = fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data());
        EXPECT_EQ(ok, n < 24) << n;
        EXPECT_EQ(fit.views, 2u);
        EXPECT_EQ(fit.view[0].ok, 1u);
        EXPECT_EQ(fit.view[1].ok, 0u);
        if (n >= 24) {
            EXPECT_STRNE(fit.reason, "");
        }
        // With partial_ok the fitted view keeps its marks and the other none.
        p.partial_ok = 1;
        EXPECT_EQ(fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data()), 1);
        for (size_t i = 3 * 60; i < s.marks.size(); ++i) EXPECT_NE(s.marks[i].view, 1);
        p.partial_ok = 0;
    }

    // Nothing with a source: no projections.
    Scene flat = scene(m, 30, 0, 4);
    for (FgPrim &f : flat.to) std::memset(f.src, 0, sizeof f.src);
    flat.lists();
    EXPECT_EQ(fg_cam_fit(&flat.lf, &flat.lt, &p, &fit, flat.marks.data()), 0);
    EXPECT_STREQ(fit.reason, "no projections");
}

TEST(FgFit, AnAmbiguousIdentityMakesNoPair) {
    const Motion m = motion(0.1, {0, 1, 0}, {0, 0, 0});
    Scene s = scene(m, 30, 0, 5);
    FgFitParams p = defaults();
    FgFit fit;
    ASSERT_EQ(fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data()), 1);
    const uint32_t pairs = fit.view[0].pairs;
    // A second vertex of the same identity in the from frame, 1.5 x as far as the true one:
    // the pair is refused. At 3 x it is kept.
    for (double factor : {1.5, 3.0}) {
        Scene t = s;
        FgPrim extra = t.from[0];
        V3 q = {t.to[0].v[0], t.to[0].v[1], t.to[0].v[2]};
        V3 truth = {t.from[0].v[0], t.from[0].v[1], t.from[0].v[2]};
        double d = std::sqrt((truth.x - q.x) * (truth.x - q.x) + (truth.y - q.y) * (truth.y - q.y) +
                             (truth.z - q.z) * (truth.z - q.z));
        extra.v[0] = (float)(q.x + factor * d);
        extra.v[1] = (float)q.y;
        extra.v[2] = (float)q.z;
        extra.src[1] = extra.src[2] = 0;
        t.from.push_back(extra);
        t.lists();
        ASSERT_EQ(fg_cam_fit(&t.lf, &t.lt, &p, &fit, t.marks.data()), 1);
        EXPECT_EQ(fit.view[0].pairs, factor < 2 ? pairs - 1 : pairs) << factor;
        EXPECT_EQ(t.marks[0].matched, factor < 2 ? 0 : 1) << factor;
    }
}

TEST(FgFit, HashWithNoWordsIsItsSeed) {
    uint32_t w[2] = {1, 2};
    EXPECT_EQ(fg_hash(0x1234u, w, 0), 0x1234u);
    // FNV-1a over the word's four little-endian bytes.
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : {uint8_t('a'), uint8_t(0), uint8_t(0), uint8_t(0)}) h = (h ^ b) * 0x01000193u;
    EXPECT_EQ(fg_hash(0x811C9DC5u, "a\0\0\0", 1), h);
}

}  // namespace

namespace {

V3 project(const V3 &p) { return {p.x * kH / p.z + 160, p.y * kH / p.z + 120, p.z}; }

TEST(FgPlace, CameraVerticesFollowAFractionOfTheMotion) {
    const Motion m = motion(0.2, {0.1, 1, 0}, {30, -10, 50});
    Scene s = scene(m, 40, 0, 11);
    FgFitParams p = defaults();
    FgFit fit;
    ASSERT_EQ(fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data()), 1);
    EXPECT_EQ(fit.place_camera, 120u);
    std::vector<float> px(120), py(120);
    for (double t : {0.0, 0.5}) {
        fg_cam_place(&s.lt, &fit, s.marks.data(), t, px.data(), py.data(), nullptr);
        Motion part = motion(0.2 * t, {0.1, 1, 0}, {30 * t, -10 * t, 50 * t});
        for (size_t i = 0; i < 120; ++i) {
            const FgPrim &f = s.from[i / 3];
            V3 want = project(part.apply({f.v[3 * (i % 3)], f.v[3 * (i % 3) + 1], f.v[3 * (i % 3) + 2]}));
            EXPECT_NEAR(px[i], want.x, 2e-3) << t << " " << i;
            EXPECT_NEAR(py[i], want.y, 2e-3) << t << " " << i;
        }
        EXPECT_EQ(fit.clamped, 0u);
    }
    // At t = 1, and with a rejected fit, every vertex stays where it is.
    for (int ok : {1, 0}) {
        fit.ok = ok;
        fg_cam_place(&s.lt, &fit, s.marks.data(), ok ? 1.0 : 0.5, px.data(), py.data(), nullptr);
        for (size_t i = 0; i < 120; ++i) {
            EXPECT_EQ(px[i], s.to[i / 3].sx[i % 3]);
            EXPECT_EQ(py[i], s.to[i / 3].sy[i % 3]);
        }
    }
}

TEST(FgPlace, AVertexThatWouldComeTooNearIsClampedAndCounted) {
    // The camera moved back 800 units: at t = 0 a vertex 900 deep would stand 100 deep, below
    // a quarter of its depth.
    const Motion m = motion(0, {0, 1, 0}, {0, 0, 800});
    Scene s = scene(m, 40, 0, 12);
    s.to[0].v[2] = 900;
    s.from[0].v[2] = 100;
    s.lists();
    FgFitParams p = defaults();
    FgFit fit;
    ASSERT_EQ(fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data()), 1);
    uint32_t want = 0;
    for (const FgPrim &f : s.to)
        for (int k = 0; k < 3; ++k) want += f.v[3 * k + 2] - 800 < std::fmax(0.25 * f.v[3 * k + 2], 16.0);
    ASSERT_GT(want, 0u);
    std::vector<float> px(120), py(120);
    fg_cam_place(&s.lt, &fit, s.marks.data(), 0.0, px.data(), py.data(), nullptr);
    EXPECT_EQ(fit.clamped, want);
    const float *v = s.to[0].v;
    EXPECT_NEAR(px[0], s.to[0].sx[0] + v[0] * kH / 225.0f - v[0] * kH / 900.0f, 1e-2);   // held at a quarter
}

TEST(FgPlace, NeighboursTakeTheirEdgeOrTheirPrimitivesMotion) {
    const Motion m = motion(0, {0, 1, 0}, {40, 0, 0});
    Scene s = scene(m, 40, 0, 13);
    // A primitive of two sourceless corners and one source vertex of triangle 0: its first
    // corner lies on the middle of triangle 0's first edge, its second nowhere near an edge.
    FgPrim n = s.to[0];
    n.src[0] = n.src[1] = 0;
    n.sx[0] = (s.to[0].sx[0] + s.to[0].sx[1]) / 2;
    n.sy[0] = (s.to[0].sy[0] + s.to[0].sy[1]) / 2;
    n.sx[1] = -500;
    n.sy[1] = -500;
    n.sx[2] = s.to[0].sx[2];
    n.sy[2] = s.to[0].sy[2];
    n.v[6] = s.to[0].v[6];
    n.v[7] = s.to[0].v[7];
    n.v[8] = s.to[0].v[8];
    n.src[2] = s.to[0].src[2];
    s.to.push_back(n);
    s.lists();
    FgFitParams p = defaults();
    FgFit fit;
    ASSERT_EQ(fg_cam_fit(&s.lf, &s.lt, &p, &fit, s.marks.data()), 1);
    const size_t b = 3 * 40;
    EXPECT_EQ(s.marks[b].state, FG_MARK_NEIGHBOUR);
    EXPECT_EQ(s.marks[b + 1].state, FG_MARK_NEIGHBOUR);
    std::vector<float> px(s.marks.size()), py(s.marks.size());
    fg_cam_place(&s.lt, &fit, s.marks.data(), 0.25, px.data(), py.data(), nullptr);
    auto moved = [&](size_t i) { return px[i] - s.to[i / 3].sx[i % 3]; };
    EXPECT_NEAR(moved(b), (moved(0) + moved(1)) / 2, 1e-3);
    EXPECT_NEAR(moved(b + 1), moved(b + 2), 1e-3);
    EXPECT_NE(moved(b + 1), 0.0f);
}

}  // namespace
