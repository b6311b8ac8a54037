// A guest program built from source plays eight pictures of grey cells as a movie (an MDEC
// decode at each change); a version-2 HD movie written here from the same generator (its own
// signatures, 640 x 480 frames with their number drawn) replaces them in psxrun's
// --png-fmv-hd picture, and without a movie folder that picture is the display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fmv_hd_fixture.h"
#include "fmv_hd_frames.h"
#include "hd_test_images.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

// The display's 8-bit value of a 5-bit grey.
uint8_t widen(unsigned c) { return (uint8_t)(c << 3 | c >> 2); }

// HD frame k: a colour of its own with k + 1 white bars across the top.
HdTestImage hd_frame(int k) {
    HdTestImage img;
    img.width = 640, img.height = 480;
    for (uint32_t y = 0; y < 480; y++)
        for (uint32_t x = 0; x < 640; x++) {
            const bool bar = y < 40 && x / 40 < (uint32_t)k + 1 && x % 40 < 30;
            const uint32_t c = fmv_hd_test_colour(k * 31);
            img.rgba.push_back(bar ? 255 : (uint8_t)(c >> 16)), img.rgba.push_back(bar ? 255 : (uint8_t)(c >> 8));
            img.rgba.push_back(bar ? 255 : (uint8_t)c), img.rgba.push_back(255);
        }
    return img;
}

class FmvHdGuest : public ::testing::Test {
protected:
    PsxTempDir dir;

    void write_movie(const fs::path &root) {
        FmvHdTestMovie m;
        m.version = 2, m.frames = FMV_FRAMES, m.grid_w = FMV_GRID_W, m.grid_h = FMV_GRID_H;
        for (unsigned k = 0; k < FMV_FRAMES; k++)
            for (unsigned j = 0; j < FMV_GRID_H; j++)
                for (unsigned i = 0; i < FMV_GRID_W; i++) m.signatures.push_back(widen(fmv_cell5(k, i, j)));
        fmv_hd_test_write_movie(root / "movie", m, {});
        for (int k = 0; k < FMV_FRAMES; k++) {
            char name[32];
            std::snprintf(name, sizeof name, "%06d.png", k);
            hd_test_write_file(root / "movie" / "frames" / name, hd_test_png(hd_frame(k)));
        }
        hd_test_write_file(root / "liste.txt", "movie\n");
    }
    PsxRunOutput run(const char *fmv_dir, const fs::path &png) {
        setenv("PSX_FMV_HD_DIR", fmv_dir, 1);
        setenv("PSX_FMV_HD_LEGACY", "1", 1);
        PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", PSX_GUEST_DIR "/fmv_hd_frames.exe", "--frames", "200",
                                                      "--png-fmv-hd", png.string(), "--png-display",
                                                      (dir.path() / "display.png").string(), "--hd-diag"});
        unsetenv("PSX_FMV_HD_DIR");
        unsetenv("PSX_FMV_HD_LEGACY");
        return r;
    }
};

TEST_F(FmvHdGuest, TheLastShownFrameComesOutInHd) {
    write_movie(dir.path() / "M");
    const PsxRunOutput r = run((dir.path() / "M").c_str(), dir.path() / "f.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const HdTestRgb got = hd_test_load_rgb(dir.path() / "f.png");
    ASSERT_EQ(got.w, 640);
    ASSERT_EQ(got.h, 480);
    const HdTestImage want = hd_frame(FMV_FRAMES - 1);
    size_t differ = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            for (int c = 0; c < 3; c++) differ += got.at(x, y)[c] != want.rgba[((size_t)y * 640 + x) * 4 + c];
    EXPECT_EQ(differ, 0u);
    // Every picture was found; only the black one before the display came on missed.
    EXPECT_NE(r.out.find("\"movies\":1,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"cur_src\":7,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"misses\":1,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"decode_serial\":8"), std::string::npos) << r.out;
}

TEST_F(FmvHdGuest, WithoutMoviesThePictureIsTheDisplay) {
    write_movie(dir.path() / "M");
    const PsxRunOutput r = run("0", dir.path() / "f.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const HdTestRgb got = hd_test_load_rgb(dir.path() / "f.png"), display = hd_test_load_rgb(dir.path() / "display.png");
    ASSERT_EQ(got.w, 320);
    ASSERT_EQ(got.h, 240);
    EXPECT_EQ(got.px, display.px);
    // The display is the last picture's cells.
    EXPECT_EQ(got.at(25, 30)[0], widen(fmv_cell5(FMV_FRAMES - 1, 1, 1)));
    EXPECT_NE(r.out.find("\"init\":1,\"enabled\":0"), std::string::npos) << r.out;
}

}  // namespace
