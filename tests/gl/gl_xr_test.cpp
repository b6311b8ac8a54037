// The OpenXR callbacks on llvmpipe, fed by a stereo pair made here and a status filled as a
// runtime would fill it: the eye copy (flipped; a blit into an sRGB swapchain at gamma 1, else
// the colour program's gamma and sRGB decoding), the native copy of the window picture, the
// overlay surfaces where the projection puts them, the GL state left as it was. Without a GL
// context: the mod wrappers' refusals, the native surface settings and the desktop mirror.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "gl_present_internal.h"
#include "gl_recorder.h"
#include "gl_xr.h"
#include "psx_openxr_seam.h"

namespace {

constexpr int kEyeW = 32, kEyeH = 16;
// Stands for a linear swapchain in these tests; 64 bits wide to match the format parameter of
// session().
constexpr int64_t kRgba8 = 0x8058;   // GL_RGBA8

// What published() hands to the code under test. Both are globals because the pair source is a
// plain function pointer without a context argument; TearDown clears the valid flag so that one
// test's pair is not offered to the next.
GlXrStereoPair g_pair;
int g_pair_valid;
int published(GlXrStereoPair *out) {
    *out = g_pair;
    // The pair is copied out even when it is not valid, so the return value alone says whether it
    // may be used.
    return g_pair_valid;
}

// A status with a session and an open, tracked frame; eyes at the origin looking down -z with
// a 90-degree field of view.
PsxOpenXrStats session(int64_t format) {
    PsxOpenXrStats s{};
    s.compiled = s.enabled = s.initialized = s.running = s.tracking = s.frame_open = 1;
    s.swapchain_format = format;
    for (int e = 0; e < 2; e++) {
        s.eye[e].orientation_xyzw[3] = 1.0f;
        // Left, right, up and down angles in radians. Each is a quarter of pi in size, so its
        // tangent is 1 and project() can leave the field of view out of its arithmetic.
        const float fov[4] = {-0.785398f, 0.785398f, 0.785398f, -0.785398f};
        std::memcpy(s.fov_lrud[e], fov, sizeof fov);
    }
    return s;
}

uint8_t pattern(int eye, int x, int y, int c) {
    // Red follows the column, green the row, blue the eye, so a flip, a shift or swapped eyes each
    // change the bytes. The largest values are 31 * 7 + 3 = 220, 15 * 15 + 1 = 226 and 40 + 150 +
    // 31 = 221, so the cast to a byte does not wrap.
    const int v[4] = {x * 7 + 3, y * 15 + 1, 40 + eye * 150 + x, 255};
    return (uint8_t)v[c];
}

// The standard sRGB curve from encoded to linear, for values in 0..1: a straight line near black
// and a power above it. An encoded 0.5 becomes about 0.214.
double srgb_decode(double k) { return k <= 0.04045 ? k / 12.92 : std::pow((k + 0.055) / 1.055, 2.4); }

// Installs published() as the pair source and owns the GL objects that a test makes through
// texture() and framebuffer(). A test calls start() before it touches GL and returns early if that
// fails.
class GlXr : public GlTest {
  protected:
    void SetUp() override {
        gl_xr_set_pair_source(published);
        psx_openxr_enable(0);
    }
    void TearDown() override {
        gl_xr_set_pair_source(nullptr);
        g_pair_valid = 0;
        gl_renderer_set_post_gamma(1.0f);
        // The GL objects go before GlTest::TearDown runs. If a test made none, the lists are empty
        // and no GL entry is called.
        for (GLuint t : owned_tex) g_gl.DeleteTextures(1, &t);
        for (GLuint f : owned_fbo) g_gl.DeleteFramebuffers(1, &f);
        owned_tex.clear();
        owned_fbo.clear();
        psx_openxr_enable(0);
        GlTest::TearDown();
    }

    GLuint texture(int w, int h, GLenum format, const void *pixels) {
        GLuint t = 0;
        g_gl.GenTextures(1, &t);
        g_gl.BindTexture(GL_TEXTURE_2D, t);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, (GLint)format, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        // No mipmaps are uploaded, and GL's default minifying filter needs them; without this the
        // texture would be incomplete when sampled. Nearest filtering also keeps texel values
        // exact for the byte comparisons.
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
        owned_tex.push_back(t);
        return t;
    }
    // Returns with framebuffer 0 bound for both reading and drawing, so callers bind what they
    // need afterwards. An incomplete framebuffer fails the test but does not stop it.
    GLuint framebuffer(GLuint tex) {
        GLuint f = 0;
        g_gl.GenFramebuffers(1, &f);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, f);
        g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        EXPECT_EQ(g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        owned_fbo.push_back(f);
        return f;
    }
    // The published pair: two eye images of the test pattern.
    void publish_pair(uint64_t id) {
        // Row 0 of the pattern is uploaded first, which makes it the bottom row in GL's view; the
        // eye copy's expected flip is counted from there. A second call makes new textures and
        // leaves the earlier ones to TearDown.
        for (int e = 0; e < 2; e++) {
            std::vector<uint8_t> px(kEyeW * kEyeH * 4);
            for (int y = 0; y < kEyeH; y++)
                for (int x = 0; x < kEyeW; x++)
                    for (int c = 0; c < 4; c++) px[(y * kEyeW + x) * 4 + c] = pattern(e, x, y, c);
            g_pair.tex[e] = texture(kEyeW, kEyeH, GL_RGBA8, px.data());
            g_pair.fbo[e] = framebuffer(g_pair.tex[e]);
        }
        g_pair.id = id;
        g_pair.guest_cycle = 1000 * id;
        g_pair.w = kEyeW;
        g_pair.h = kEyeH;
        g_pair_valid = 1;
    }
    // RGBA rows, bottom row first, of a texture.
    std::vector<uint8_t> read(GLuint tex, int w, int h) {
        // framebuffer() resets both bindings to 0, so the read binding is set only after it. Each
        // call adds one framebuffer to the owned list, and the read binding is 0 again on return.
        GLuint f = framebuffer(tex);
        std::vector<uint8_t> out((size_t)w * h * 4);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, f);
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    }

    std::vector<GLuint> owned_tex, owned_fbo;
};

// One row of the table below: the swapchain format and gamma go in, and decode tells the test
// whether to expect linear values.
struct EyeCase {
    const char *name;
    int64_t format;
    float gamma;
    bool decode;   // sRGB decoding (a linear swapchain)
};

class GlXrEyeCopy : public GlXr, public ::testing::WithParamInterface<EyeCase> {};

TEST_P(GlXrEyeCopy, EachEyeIsFlippedAndConvertedAsTheSwapchainWants) {
    const EyeCase &c = GetParam();
    if (!start()) return;
    publish_pair(1);
    const PsxOpenXrStats st = session(c.format);
    psx_openxr_set_status_for_test(&st);
    gl_renderer_set_post_gamma(c.gamma);
    for (uint32_t eye = 0; eye < 2; eye++) {
        // The target's storage has to agree with the format named in the status, as the copy
        // chooses its conversion by that format.
        const GLuint target = texture(kEyeW, kEyeH, c.format == kOpenXrSrgb8Alpha8 ? GL_SRGB8_ALPHA8 : GL_RGBA8, nullptr);
        ASSERT_EQ(openxr_copy_eye(eye, target, kEyeW, kEyeH), 1);
        const std::vector<uint8_t> got = read(target, kEyeW, kEyeH);
        int worst = 0;
        for (int y = 0; y < kEyeH; y++)
            for (int x = 0; x < kEyeW; x++)
                for (int ch = 0; ch < 4; ch++) {
                    double k = pattern((int)eye, x, kEyeH - 1 - y, ch) / 255.0;   // flipped
                    // Gamma comes first and decoding second; the other order gives different
                    // bytes. Alpha skips both. With gamma 1.5, a red byte of 73 is 0.286, becomes
                    // 0.434 after the power of 1 / 1.5, decodes to 0.158, and 40 is expected.
                    if (ch < 3 && c.gamma != 1.0f) k = std::pow(k, 1.0 / c.gamma);
                    if (ch < 3 && c.decode) k = srgb_decode(k);
                    const int want = (int)std::lround(k * 255.0);
                    const int diff = std::abs(got[(y * kEyeW + x) * 4 + ch] - want);
                    worst = std::max(worst, diff);
                    // One step of rounding is allowed where the colour program computes the value.
                    // The first larger error ends the test, so a wrong flip does not print a line
                    // for almost every pixel.
                    if (diff > 1) {
                        ADD_FAILURE() << "eye " << eye << " (" << x << ", " << y << ") channel " << ch << ": "
                                      << (int)got[(y * kEyeW + x) * 4 + ch] << ", want " << want;
                        return;
                    }
                }
        // Only this combination is a plain blit with no arithmetic in it, so here even a single
        // step of difference is an error.
        if (c.format == kOpenXrSrgb8Alpha8 && c.gamma == 1.0f) {
            EXPECT_EQ(worst, 0) << "the blit copies exactly";
        }
    }
    EXPECT_EQ(g_gl.GetError(), (GLenum)GL_NO_ERROR);
}

// The four rows cross both kinds of swapchain with gamma 1 and another gamma. The lambda turns
// each name into the test's suffix, and googletest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Cases, GlXrEyeCopy, ::testing::Values(
    EyeCase{"srgb_swapchain_gamma_1_blits", kOpenXrSrgb8Alpha8, 1.0f, false},
    EyeCase{"linear_swapchain_decodes_srgb", kRgba8, 1.0f, true},
    EyeCase{"srgb_swapchain_gamma_2_applies_gamma", kOpenXrSrgb8Alpha8, 2.0f, false},
    EyeCase{"linear_swapchain_gamma_1_5", kRgba8, 1.5f, true}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(GlXr, WithoutAPairOrWithAnIncompleteTargetTheEyeCopyFails) {
    if (!start()) return;
    const PsxOpenXrStats st = session(kOpenXrSrgb8Alpha8);
    psx_openxr_set_status_for_test(&st);
    const GLuint target = texture(kEyeW, kEyeH, GL_RGBA8, nullptr);
    // This has to come before publish_pair. From then on a pair exists, so the next two refusals
    // can only come from the argument that is wrong.
    EXPECT_EQ(openxr_copy_eye(0, target, kEyeW, kEyeH), 0) << "no published pair";
    publish_pair(1);
    EXPECT_EQ(openxr_copy_eye(0, 0, kEyeW, kEyeH), 0) << "no target image";
    EXPECT_EQ(openxr_copy_eye(2, target, kEyeW, kEyeH), 0) << "eye 2";
    EXPECT_EQ(g_gl.GetError(), (GLenum)GL_NO_ERROR);
}

// The window picture: four blocks of colour, so a flip or an offset shows.
void fill_window_blocks(int ww, int wh) {
    // The ASSERT macros return from this helper only, not from the test that calls it, and they
    // need a function returning void.
    GLuint window = 0;
    int w = 0, h = 0;
    ASSERT_EQ(gl_present_window(&window, &w, &h), 1);
    ASSERT_EQ(w, ww);
    ASSERT_EQ(h, wh);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, window);
    // Clear honours the scissor box, which is how one colour is confined to one block.
    g_gl.Enable(GL_SCISSOR_TEST);
    const float colours[4][3] = {{0.2f, 0.4f, 0.6f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.8f, 0.8f, 0.1f}};
    for (int q = 0; q < 4; q++) {
        // Bit 0 of q picks the column and bit 1 the row. In a 64 x 32 window q = 3 gives the box
        // at (32, 16), 32 x 16 in size: the top right block in GL coordinates.
        g_gl.Scissor((q & 1) * ww / 2, (q >> 1) * wh / 2, ww / 2, wh / 2);
        g_gl.ClearColor(colours[q][0], colours[q][1], colours[q][2], 1.0f);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GlXr, TheNativeCopyTakesThePresentedRectangleUnflipped) {
    if (!start()) return;
    // The rectangle spans columns 8..39 and rows 4..19 of the window. The blocks meet at column 32
    // and row 16, so the copy contains parts of all four, and it is off centre, so a wrong offset
    // moves the seams.
    constexpr int kWinW = 64, kWinH = 32, kX = 8, kY = 4, kW = 32, kH = 16;
    ASSERT_EQ(gl_present_offscreen_window(kWinW, kWinH), 1);
    fill_window_blocks(kWinW, kWinH);
    GLuint window = 0;
    int ww = 0, wh = 0;
    gl_present_window(&window, &ww, &wh);
    // The expected values are read back from the window instead of computed from the clear
    // colours, so the rounding of 0.2 or 0.4 to a byte cannot disturb the comparison.
    std::vector<uint8_t> win((size_t)kWinW * kWinH * 4);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, window);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.ReadPixels(0, 0, kWinW, kWinH, GL_RGBA, GL_UNSIGNED_BYTE, win.data());
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // openxr_copy_native takes no source rectangle; it uses the one noted here, so this must
    // precede the copies. The target has the same size as the rectangle, which keeps the copy
    // unscaled.
    gl_xr_note_present(0, kX, kY, kW, kH);
    for (int64_t format : {kOpenXrSrgb8Alpha8, kRgba8}) {
        const PsxOpenXrStats st = session(format);
        psx_openxr_set_status_for_test(&st);
        const GLuint target = texture(kW, kH, format == kOpenXrSrgb8Alpha8 ? GL_SRGB8_ALPHA8 : GL_RGBA8, nullptr);
        ASSERT_EQ(openxr_copy_native(1, target, kW, kH), 1) << format;
        const std::vector<uint8_t> got = read(target, kW, kH);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                for (int ch = 0; ch < 3; ch++) {
                    // Row y of the target is row kY + y of the window: the same direction, unlike
                    // the eye copy. Target pixel (0, 0) is window pixel (8, 4).
                    double k = win[((kY + y) * kWinW + kX + x) * 4 + ch] / 255.0;
                    if (format != kOpenXrSrgb8Alpha8) k = srgb_decode(k);
                    const int want = (int)std::lround(k * 255.0), have = got[(y * kW + x) * 4 + ch];
                    // An sRGB target takes the bytes unchanged, so no difference is allowed. A
                    // linear one goes through the decoding curve and may be one step off.
                    if (std::abs(have - want) > (format == kOpenXrSrgb8Alpha8 ? 0 : 1)) {
                        ADD_FAILURE() << "format " << format << " (" << x << ", " << y << ") channel " << ch << ": "
                                      << have << ", want " << want;
                        return;
                    }
                }
    }
}

// An overlay surface of one colour, 1 m wide and 0.5 m high, at position p.
PsxOpenXrSurface solid_surface(uint32_t index, const std::array<float, 3> &p, const std::array<float, 4> &q,
                               uint32_t flags, std::vector<uint8_t> &pixels) {
    // The caller owns the pixels and the surface only points into them, so the vector has to
    // outlive the surface's use. Surfaces that are in use together need a vector each.
    pixels.assign(4 * 4 * 4, 0);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // expect_footprint recognises the surface by this red and the green below, so the values
        // must change together with it.
        pixels[i] = 250;
        pixels[i + 1] = 20;
        pixels[i + 2] = 90;
        pixels[i + 3] = 255;
    }
    PsxOpenXrSurface s{};
    s.struct_size = sizeof s;
    s.index = index;
    s.width = s.height = 4;
    s.flags = flags;
    std::memcpy(s.position, p.data(), sizeof s.position);
    std::memcpy(s.orientation, q.data(), sizeof s.orientation);
    s.width_m = 1.0f;
    s.height_m = 0.5f;
    s.pixels = pixels.data();
    return s;
}

// Which pixels of an eye image of the pair the surface covers: columns of the middle row and
// rows of the middle column whose centres lie inside the projected edges (tangents of 45
// degrees, y negated by the surface program), with edges taken from where the surface's
// horizontal and vertical centre lines land.
struct Footprint {
    // Edges are fractions of a pixel, with y0 <= y1 and y growing upwards.
    double x0, x1, y0, y1;   // in pixels, GL coordinates of the eye image
};
// Takes the middles of the four edges as points in eye space, each with a negative z.
Footprint project(const double left[3], const double right[3], const double bottom[3], const double top[3]) {
    // Divides by the distance, then maps -1..1 to 0..32. A point at x = 0.5, z = -2 gives 0.25 and
    // lands at 20; x = -0.5 lands at 12.
    auto px = [](const double p[3]) { return (p[0] / -p[2] + 1.0) * 0.5 * kEyeW; };
    // The negated y puts a point above the centre at a low row: y = 0.55, z = -2 gives 0.725 * 8 =
    // 5.8.
    auto py = [](const double p[3]) { return (-(p[1] / -p[2]) + 1.0) * 0.5 * kEyeH; };
    // Because y is negated, the top edge usually has the smaller row; min and max put the two in
    // order whichever way they fall.
    return {px(left), px(right), std::min(py(bottom), py(top)), std::max(py(bottom), py(top))};
}

void expect_footprint(const std::vector<uint8_t> &img, const Footprint &f, const char *what) {
    auto covered = [&](int x, int y) { return img[(y * kEyeW + x) * 4] == 250 && img[(y * kEyeW + x) * 4 + 1] == 20; };
    // Black is the background that GlXrSurface::draw gives the pair, so this holds only for images
    // made there.
    auto clear = [&](int x, int y) { return img[(y * kEyeW + x) * 4] == 0 && img[(y * kEyeW + x) * 4 + 1] == 0; };
    // One row and one column through the middle are enough to find all four edges.
    const int my = (int)((f.y0 + f.y1) / 2), mx = (int)((f.x0 + f.x1) / 2);
    for (int x = 0; x < kEyeW; x++) {
        const double c = x + 0.5;
        // Pixels whose centres lie within half a pixel of an edge are left unchecked, since
        // rounding may put them on either side. For edges at 12 and 20, columns 13..18 must be
        // covered, 0..10 and 21..31 clear, and 11, 12, 19 and 20 may be either.
        if (c > f.x0 + 0.5 && c < f.x1 - 0.5) {
            EXPECT_TRUE(covered(x, my)) << what << ": column " << x;
        }
        if (c < f.x0 - 0.5 || c > f.x1 + 0.5) {
            EXPECT_TRUE(clear(x, my)) << what << ": column " << x;
        }
    }
    for (int y = 0; y < kEyeH; y++) {
        const double c = y + 0.5;
        if (c > f.y0 + 0.5 && c < f.y1 - 0.5) {
            EXPECT_TRUE(covered(mx, y)) << what << ": row " << y;
        }
        if (c < f.y0 - 0.5 || c > f.y1 + 0.5) {
            EXPECT_TRUE(clear(mx, y)) << what << ": row " << y;
        }
    }
}

class GlXrSurface : public GlXr {
  protected:
    // A black pair, a session, the surfaces stored; returns eye 0's image after drawing.
    std::vector<uint8_t> draw(const std::vector<PsxOpenXrSurface> &surfaces) {
        // A new black pair for each call, so a second draw in one test starts without the first
        // one's pixels.
        std::vector<uint8_t> black(kEyeW * kEyeH * 4, 0);
        for (int e = 0; e < 2; e++) {
            g_pair.tex[e] = texture(kEyeW, kEyeH, GL_RGBA8, black.data());
            g_pair.fbo[e] = framebuffer(g_pair.tex[e]);
        }
        g_pair.w = kEyeW;
        g_pair.h = kEyeH;
        g_pair_valid = 1;
        // The surfaces are drawn into the pair's own texture, not into a swapchain image, so their
        // colours come back unconverted although the status names a linear format.
        const PsxOpenXrStats st = session(kRgba8);
        psx_openxr_set_status_for_test(&st);
        for (const PsxOpenXrSurface &s : surfaces) EXPECT_EQ(psx_openxr_surface(&s), 1);
        EXPECT_EQ(openxr_surface_draw(0), 1);
        // Rows come back bottom row first, which is the order project() counts in.
        return read(g_pair.tex[0], kEyeW, kEyeH);
    }
};

TEST_F(GlXrSurface, AFlatSurfaceAboveCentreLandsInTheUpperRowsOfTheStoredImage) {
    if (!start()) return;
    std::vector<uint8_t> px;
    const std::vector<uint8_t> img = draw({solid_surface(0, {0.0f, 0.3f, -2.0f}, {0, 0, 0, 1}, 0, px)});
    // The centre is 0.3 m up and the height 0.5 m, so the edges lie at 0.05 and 0.55. They project
    // to rows 7.8 and 5.8, both below the middle row 8.
    const double l[3] = {-0.5, 0.3, -2}, r[3] = {0.5, 0.3, -2}, b[3] = {0, 0.05, -2}, t[3] = {0, 0.55, -2};
    const Footprint f = project(l, r, b, t);
    EXPECT_LT(f.y1, kEyeH / 2.0) << "above the centre: the low GL rows, the image's top rows";
    expect_footprint(img, f, "flat");
}

TEST_F(GlXrSurface, ABillboardFacesTheViewerWhateverItsOrientation) {
    if (!start()) return;
    std::vector<uint8_t> px;
    // Yawed 70 degrees: as a flat surface it would be seen nearly edge on; the billboard turns
    // about the vertical to face the eyes' midpoint at the origin.
    const float half = 0.6108652f;   // 35 degrees
    // A quaternion holds the sine and cosine of half the angle, hence 35 degrees for a yaw of 70.
    const std::array<float, 4> yaw = {0.0f, std::sin(half), 0.0f, std::cos(half)};
    const std::array<float, 3> p = {0.5f, 0.0f, -2.0f};
    const std::vector<uint8_t> img = draw({solid_surface(1, p, yaw, kOpenXrSurfaceBillboard, px)});
    // n = (-p) / |p|; right = (nz, 0, -nx) / sqrt(nx^2 + nz^2); up = n x right = (0, 1, 0) here.
    const double len = std::sqrt(0.25 + 4.0), nx = -0.5 / len, nz = 2.0 / len, h = std::sqrt(nx * nx + nz * nz);
    // The normal has no vertical part here, so h is 1 and the right vector is about (0.970, 0,
    // 0.243).
    const double rx = nz / h, rz = -nx / h;
    // Half the width along the right vector to each side of the centre. The right end comes
    // nearer, to z = -1.88, and the left end recedes to -2.12, so the edges land at about columns
    // 16.1 and 24.4, not evenly about the centre.
    const double l[3] = {0.5 - 0.5 * rx, 0, -2 - 0.5 * rz}, r[3] = {0.5 + 0.5 * rx, 0, -2 + 0.5 * rz};
    const double b[3] = {0.5, -0.25, -2}, t[3] = {0.5, 0.25, -2};
    expect_footprint(img, project(l, r, b, t), "billboard");

    // The same surface without the flag: its yaw narrows it to a sliver well inside that width.
    psx_openxr_shutdown();
    // Turned by 70 degrees, the 1 m width spans less than one pixel, from about 19.4 to 20.4,
    // against 8 covered columns for the billboard.
    const std::vector<uint8_t> flat = draw({solid_surface(1, p, yaw, 0, px)});
    int billboard_cols = 0, flat_cols = 0;
    for (int x = 0; x < kEyeW; x++) {
        billboard_cols += img[(kEyeH / 2 * kEyeW + x) * 4] == 250;
        flat_cols += flat[(kEyeH / 2 * kEyeW + x) * 4] == 250;
    }
    EXPECT_LT(flat_cols, billboard_cols / 2) << billboard_cols;
}

TEST_F(GlXrSurface, SurfacesBehindOrTooCloseToTheEyeAreSkipped) {
    if (!start()) return;
    std::vector<uint8_t> a, b;
    // The eyes look down -z, so z = 1 is behind them, while z = -0.01 is in front but only 1 cm
    // away.
    const std::vector<uint8_t> img = draw({solid_surface(0, {0.0f, 0.0f, 1.0f}, {0, 0, 0, 1}, 0, a),
                                           solid_surface(1, {0.0f, 0.0f, -0.01f}, {0, 0, 0, 1}, 0, b)});
    // Red alone decides: it is 250 in each surface and 0 in the background.
    for (size_t i = 0; i < img.size(); i += 4) ASSERT_EQ(img[i], 0) << "pixel " << i / 4;
}

// The entries of two state lists that differ, as "index: before -> after".
std::string state_diff(const std::vector<GLint> &a, const std::vector<GLint> &b) {
    // gl_state returns its entries in a fixed order, so an index in the message names a setting:
    // 0..17 are the single values in the order listed there, 18..21 the viewport, 22..25 the
    // colour mask, 26..31 the switches, 32 and 33 the textures of units 0 and 3.
    std::string out;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) out += std::to_string(i) + ": " + std::to_string(a[i]) + " -> " + std::to_string(b[i]) + "; ";
    return out;
}

// GL state the callbacks touch, as queried.
std::vector<GLint> gl_state(void) {
    std::vector<GLint> v;
    auto ints = [&](GLenum name, int n) {
        // GL writes as many values as the name has, whatever n says, so the buffer holds the four
        // that the viewport and the colour mask need.
        GLint buf[4] = {};
        g_gl.GetIntegerv(name, buf);
        v.insert(v.end(), buf, buf + n);
    };
    for (GLenum name : {GL_CURRENT_PROGRAM, GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING, GL_ACTIVE_TEXTURE,
                        GL_READ_FRAMEBUFFER_BINDING, GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_BUFFER, GL_BLEND_SRC_RGB,
                        GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA, GL_BLEND_EQUATION_RGB,
                        GL_BLEND_EQUATION_ALPHA, GL_UNPACK_ALIGNMENT, GL_PIXEL_UNPACK_BUFFER_BINDING,
                        GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS})
        ints(name, 1);
    ints(GL_VIEWPORT, 4);
    ints(GL_COLOR_WRITEMASK, 4);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB})
        v.push_back(g_gl.IsEnabled(cap));
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE3}) {
        // A texture binding can only be queried for the active unit. The unit is put back each
        // time, because this function must not itself change the state it compares.
        GLint active = 0;
        g_gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
        g_gl.ActiveTexture(unit);
        ints(GL_TEXTURE_BINDING_2D, 1);
        g_gl.ActiveTexture((GLenum)active);
    }
    return v;
}

TEST_F(GlXr, EveryCallbackLeavesTheGlStateAsItFoundIt) {
    if (!start()) return;
    ASSERT_EQ(gl_present_offscreen_window(64, 32), 1);
    publish_pair(3);
    // Textures and framebuffers are made before the state is set up, as texture() and
    // framebuffer() reset the bindings they use.
    const GLuint targets[2] = {texture(kEyeW, kEyeH, GL_SRGB8_ALPHA8, nullptr), texture(kEyeW, kEyeH, GL_RGBA8, nullptr)};
    // Unusual state everywhere the callbacks reach.
    const GLuint mine = texture(4, 4, GL_RGBA8, nullptr), other = texture(4, 4, GL_RGBA8, nullptr);
    const GLuint fb = framebuffer(texture(8, 8, GL_RGBA8, nullptr));
    GLuint buf = 0;
    g_gl.GenBuffers(1, &buf);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, buf);
    g_gl.BindVertexArray(g_glr.present_vao);
    g_gl.UseProgram(g_glr.present_prog);
    // Units 0 and 3 hold different textures and unit 3 stays active, so a callback that assumes
    // unit 0 is active, or restores the wrong unit, shows up.
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, mine);
    g_gl.ActiveTexture(GL_TEXTURE3);
    g_gl.BindTexture(GL_TEXTURE_2D, other);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
    // Neither the viewport nor the values below are GL's defaults, so a callback that resets to
    // the defaults instead of restoring what it found is caught.
    g_gl.Viewport(3, 4, 5, 6);
    g_gl.ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    g_gl.BlendFuncSeparate(GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_SRC_COLOR);
    g_gl.BlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    g_gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    g_gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    for (GLenum cap : {GL_BLEND, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB, GL_CULL_FACE}) g_gl.Enable(cap);
    // Taken once, after the last change of state. Later lists are all compared with this one, so a
    // leak from an early callback also appears in the checks after it.
    const std::vector<GLint> before = gl_state();

    std::vector<uint8_t> px;
    const PsxOpenXrSurface s = solid_surface(0, {0.0f, 0.0f, -2.0f}, {0, 0, 0, 1}, 0, px);
    // The native copy needs a noted rectangle; this one lies inside the 64 x 32 window and has the
    // size of the targets.
    gl_xr_note_present(0, 8, 4, 32, 16);
    // Both formats are run because the eye and native copies take a different path for each.
    for (int64_t format : {kOpenXrSrgb8Alpha8, kRgba8}) {
        const PsxOpenXrStats st = session(format);
        psx_openxr_set_status_for_test(&st);
        ASSERT_EQ(psx_openxr_surface(&s), 1);
        const GLuint target = targets[format == kOpenXrSrgb8Alpha8 ? 0 : 1];
        EXPECT_EQ(openxr_copy_eye(1, target, kEyeW, kEyeH), 1);
        EXPECT_EQ(state_diff(before, gl_state()), "") << "eye copy, format " << format;
        EXPECT_EQ(openxr_copy_native(0, target, kEyeW, kEyeH), 1);
        EXPECT_EQ(state_diff(before, gl_state()), "") << "native copy, format " << format;
        EXPECT_EQ(openxr_surface_draw(0), 1);
        EXPECT_EQ(state_diff(before, gl_state()), "") << "surfaces";
        // Target 0 is refused, and a refusal too must leave the state alone.
        EXPECT_EQ(openxr_copy_eye(0, 0, kEyeW, kEyeH), 0);
        EXPECT_EQ(state_diff(before, gl_state()), "") << "a failed copy";
    }
    g_gl.DeleteBuffers(1, &buf);
    for (GLenum cap : {GL_BLEND, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB, GL_CULL_FACE}) g_gl.Disable(cap);
}

TEST_F(GlXr, TheRenderThreadStandsAsideWhileASessionRuns) {
    if (!start()) return;
    gr_set_backend(1);
    // Eligibility is established first, so the 0 that follows can only come from the session's
    // status.
    ASSERT_EQ(gl_rth_eligible(), 1);
    PsxOpenXrStats st = session(kRgba8);
    psx_openxr_set_status_for_test(&st);
    EXPECT_EQ(gl_rth_eligible(), 0);
    // Only running changes; tracking and the open frame stay set, so neither of them alone keeps
    // the render thread away.
    st.running = 0;
    psx_openxr_set_status_for_test(&st);
    EXPECT_EQ(gl_rth_eligible(), 1);
    gr_set_backend(0);
}

// Without a context: the wrappers' refusals, the native surface, the mirror.
class GlXrWrappers : public ::testing::Test {
  protected:
    void SetUp() override { psx_openxr_enable(0); }
    void TearDown() override {
        // The status and the renderer's flags are globals that outlive a test; left set, they
        // would decide the results of the next one.
        psx_openxr_set_status_for_test(nullptr);
        gl_xr_release(0);
        g_glr.pass_active = 0;
    }
};

TEST_F(GlXrWrappers, EnableIsRefusedWhileAFrameIsOpenOrAPassRuns) {
    // With no frame open and no pass running, switching off succeeds even without a runtime, so
    // the refusals below come from the state set up for them.
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    EXPECT_EQ(psx_mod_openxr_enable(1), 0) << "no runtime";
    PsxOpenXrStats open{};
    open.frame_open = 1;
    psx_openxr_set_status_for_test(&open);
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    PsxOpenXrStats st{};
    // Stored through the status and read back later: if the wrapper passed the call on during a
    // pass, the bridge would have replaced it.
    st.stage = "marker";
    psx_openxr_set_status_for_test(&st);
    g_glr.pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    PsxOpenXrStats now;
    psx_openxr_stats(&now);
    EXPECT_STREQ(now.stage, "marker") << "the bridge was not called";
    PsxOpenXrInput in{};
    in.struct_size = 96;
    EXPECT_EQ(psx_mod_openxr_input(&in), 0);
    // A refused call leaves the caller's structure unfilled.
    EXPECT_EQ(in.sequence, 0u);
    g_glr.pass_active = 0;
    EXPECT_EQ(psx_mod_openxr_input(&in), 1);
    // Each call returns the next count, and the hands report the same count as their sequence, so
    // a reader can tell that a recentre took place.
    const uint64_t n = psx_mod_openxr_recenter();
    EXPECT_EQ(psx_mod_openxr_recenter(), n + 1);
    PsxOpenXrHands h{};
    h.struct_size = 240;
    EXPECT_EQ(psx_mod_openxr_hands(&h), 1);
    EXPECT_EQ(h.sequence, n + 1);
}

TEST_F(GlXrWrappers, SurfacesAndQuadsAreRefusedWhileAPassRuns) {
    PsxOpenXrStats st{};
    // With tracking and an open frame the surface is acceptable, which leaves the running pass as
    // the only reason for the first refusal. The same surface is taken once the flag is cleared.
    st.tracking = st.frame_open = 1;
    psx_openxr_set_status_for_test(&st);
    std::vector<uint8_t> px(4 * 4 * 4, 200);
    PsxOpenXrSurface s{};
    s.struct_size = sizeof s;
    s.width = s.height = 4;
    s.position[2] = -1.0f;
    s.orientation[3] = 1.0f;
    s.width_m = s.height_m = 0.5f;
    s.pixels = px.data();
    g_glr.pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_surface(&s), 0);
    EXPECT_EQ(psx_mod_openxr_quad(1.0, 1.0, 0.75), 0);
    PsxOpenXrSurface out{};
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0) << "nothing reached the bridge";
    g_glr.pass_active = 0;
    EXPECT_EQ(psx_mod_openxr_surface(&s), 1);
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 1);
    EXPECT_EQ(psx_mod_openxr_quad(1.0, 1.0, 0.75), 0) << "no runtime to take a quad";
    PsxOpenXrView v{};
    EXPECT_EQ(psx_mod_openxr_view(0, &v), 0);
}

TEST_F(GlXrWrappers, BeginRefusesSizesBeyondTheEyeLimits) {
    // The first four break one limit each: 1024 for the width, 512 for the height, and zero for
    // either. The last pair is the largest allowed size and is refused as well, since no session
    // runs here.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1025, 240}, {512, 513}, {0, 240}, {512, 0}, {1024, 512}})
        EXPECT_EQ(psx_mod_openxr_begin(w, h, 1000.0), 0) << w << "x" << h;
    // Nothing was begun, so there is no frame to end.
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
}

struct NativeCase {
    // Distance and width are in metres; a distance of 0 switches the native surface off.
    double distance, width, units;
    int ok;
};

TEST_F(GlXrWrappers, NativeSurfaceSettingsNeedARuntimeAndKeepTheirLimits) {
    EXPECT_EQ(psx_mod_openxr_native_surface(1.0, 1.0, 1000.0), 0) << "not compiled";
    PsxOpenXrStats st{};
    st.compiled = 1;
    psx_openxr_set_status_for_test(&st);
    // The rows sit on both sides of the limits: 0.2 is too near and 0.25 allowed, a width of 10
    // passes and 10.5 does not, 65536 units pass and 65537 do not. All zeros means off and is
    // accepted, but a distance of 0 does not excuse an infinite width.
    const NativeCase cases[] = {{0, 0, 0, 1},        {0.2, 1, 1000, 0},     {0.25, 10, 1000, 1}, {20, 10.5, 1000, 0},
                                {20.5, 1, 1000, 0},  {1, 0, 1000, 0},       {1, 1, 0.5, 0},      {1, 1, 65536, 1},
                                {1, 1, 65537, 0},    {NAN, 0, 0, 0},        {0, INFINITY, 0, 0}};
    for (const NativeCase &c : cases) {
        GlXrNativeSurface before, after;
        gl_xr_native_surface(&before);
        EXPECT_EQ(psx_mod_openxr_native_surface(c.distance, c.width, c.units), c.ok)
            << c.distance << " " << c.width << " " << c.units;
        gl_xr_native_surface(&after);
        if (c.ok) {
            EXPECT_EQ(after.enabled, c.distance != 0 ? 1 : 0);
            EXPECT_EQ(after.distance_m, c.distance);
        } else {
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a refusal changes nothing";
        }
    }
    // On: presents of paths 0..3 mark a picture pending, others clear it; the swap step takes it.
    ASSERT_EQ(psx_mod_openxr_native_surface(2.0, 1.5, 1000.0), 1);
    GlXrNativeSurface ns;
    // Paths that mark a picture alternate with paths that clear it, so each step has to change the
    // flag. The last one is 2, which leaves a picture pending for the swap step to take.
    for (int path : {0, 4, 3, 5, 2}) {
        gl_xr_note_present(path, 1, 2, 3, 4);
        gl_xr_native_surface(&ns);
        EXPECT_EQ(ns.pending, path <= 3 ? 1 : 0) << path;
    }
    // The size is within the limits of an eye image, so it cannot be the cause of this refusal.
    EXPECT_EQ(psx_mod_openxr_begin(512, 240, 1000.0), 0) << "the native surface is on";
    gl_xr_swap_step();
    gl_xr_native_surface(&ns);
    EXPECT_EQ(ns.pending, 0);
    st.frame_open = 1;
    psx_openxr_set_status_for_test(&st);
    // The values are those that switch the surface off, accepted earlier; while a frame is open
    // even that is refused.
    EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 0) << "a frame is open";
    gl_xr_release(0);
    gl_xr_native_surface(&ns);
    EXPECT_EQ(ns.enabled, 0);
}

TEST(GlXrMirror, TheVariableChoosesTheModeAndASessionSwitchesItOn) {
    struct {
        const char *value;
        // A leading 0 is enough for off, as "0x" shows, while the other names must match whole and
        // in lower case: "22" and "R" fall back to 1, like an unset variable.
        int mode;
    } cases[] = {{nullptr, 1}, {"", 1},     {"0", 0},     {"0x", 0}, {"sbs", 2},  {"both", 2}, {"2", 2},
                 {"right", 3}, {"r", 3},    {"3", 3},     {"R", 1},  {"22", 1},   {"left", 1}};
    for (const auto &c : cases) EXPECT_EQ(xr_mirror_parse(c.value), c.mode) << (c.value ? c.value : "unset");
    psx_openxr_enable(0);
    const char *env = std::getenv("PSX_VR_DESKTOP_MIRROR");
    EXPECT_EQ(xr_mirror_mode(), xr_mirror_parse(env));
    EXPECT_EQ(xr_mirror_active(), 0) << "no session";
    PsxOpenXrStats st{};
    st.running = 1;
    psx_openxr_set_status_for_test(&st);
    // A running session is needed but not sufficient: with mode 0 the mirror stays off.
    EXPECT_EQ(xr_mirror_active(), xr_mirror_mode() != 0 ? 1 : 0);
    // The new value always parses to a mode other than the current one, so a second reading of the
    // environment would be noticed.
    setenv("PSX_VR_DESKTOP_MIRROR", xr_mirror_mode() == 0 ? "sbs" : "0", 1);
    EXPECT_EQ(xr_mirror_mode(), xr_mirror_parse(env)) << "read once a process";
    if (env) setenv("PSX_VR_DESKTOP_MIRROR", env, 1);
    else unsetenv("PSX_VR_DESKTOP_MIRROR");
    // This test has no fixture to clear the status after it.
    psx_openxr_set_status_for_test(nullptr);
}

}  // namespace
