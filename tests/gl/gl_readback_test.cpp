// VRAM authority and read-back on the EGL context: the CPU copy made current against the software
// rasteriser, dual raster never reading GL, exact peeks and their bounds, the full comparison's
// samples, high-resolution reads; and the option setters' clamps and the statistics readers.
#include "gl_fixture.h"
#include "gpu_services.h"

namespace {

class GlReadback : public GlTest {
protected:
    std::vector<uint16_t> draw_stream(uint32_t seed) {
        std::vector<uint16_t> ref(kVramWords, 0);
        GpuStreamSpec spec;
        spec.seed = seed;
        spec.count = 300;
        spec.exact_only = true;
        // A primitive sampling where it draws reads its texels from before it here: left out.
        for (const GpuOp &op : gpu_stream_make(spec))
            if (!op.feedback) gl_apply_both(op, ref, vram);
        return ref;
    }
};

TEST_F(GlReadback, SyncMakesTheCpuCopyTheSoftwareRunAndDualRasterNeverReadsGl) {
    ASSERT_TRUE(start());
    const std::vector<uint16_t> ref = draw_stream(77);
    gl_renderer_sync_cpu();
    EXPECT_EQ(g_glr.gpu_dirty, 0);
    const std::vector<uint16_t> cpu(vram, vram + kVramWords);
    EXPECT_EQ(vram_first_difference(ref, cpu), "");
    gl_renderer_shutdown();

    gl_renderer_set_cpu_auth_dual(1);
    ASSERT_TRUE(start());
    const uint64_t coh = gl_renderer_coh_total();
    const std::vector<uint16_t> ref2 = draw_stream(78);
    gl_renderer_sync_cpu();
    const std::vector<uint16_t> cpu2(vram, vram + kVramWords);
    EXPECT_EQ(vram_first_difference(ref2, cpu2), "") << "the software rasteriser drew the CPU copy";
    for (uint64_t n = coh; n < gl_renderer_coh_total(); n++) {
        uint8_t e[16];
        ASSERT_EQ(gl_renderer_coh_get(n, e), 1);
        EXPECT_NE(e[4], 7) << "no read-back event";
    }
    EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 1) << "the CPU copy is the authority";
    EXPECT_EQ(g_glr.gpu_dirty, 0);
}

// Dual raster on a stream of both classes: the CPU copy is the software run bit for bit, and
// the comparison's differences are GL's own allowance, found only where a tolerant-class call
// drew or where a later call read such words (blending, mask checks, copies, texels). A word
// planted in the CPU copy outside those places is counted as well.
TEST_F(GlReadback, UnderDualRasterTheComparisonCountsOnlyWhatTolerantCallsReached) {
    gl_renderer_set_cpu_auth_dual(1);
    ASSERT_TRUE(start());
    std::vector<uint16_t> ref(kVramWords, 0);
    std::vector<uint8_t> taint(kVramWords, 0);
    bool any_taint = false;
    auto tainted = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(y0, 0); y <= std::min(y1, 511); y++)
            for (int x = std::max(x0, 0); x <= std::min(x1, 1023); x++)
                if (taint[(size_t)y * 1024 + x]) return true;
        return false;
    };
    auto mark = [&](const GpuOp &op) {
        any_taint = true;
        for (int y = std::max(op.box[1] - 1, op.clip[1]); y <= std::min(op.box[3] + 1, op.clip[3]); y++)
            for (int x = std::max(op.box[0] - 1, op.clip[0]); x <= std::min(op.box[2] + 1, op.clip[2]); x++)
                taint[(size_t)y * 1024 + x] = 1;
    };
    GpuStreamSpec spec;
    spec.seed = gpu_stream_seed(9999);
    spec.count = 300;
    int tolerant = 0, exact = 0;
    for (const GpuOp &op : gpu_stream_make(spec)) {
        if (op.feedback) continue;
        gl_apply_both(op, ref, vram);
        if (op.cls == GCLASS_STATE) continue;
        const bool pure_write = op.kind == GOP_FILL || op.kind == GOP_TRANSFER || op.kind == GOP_POKE;
        if (op.cls != GCLASS_EXACT) {
            tolerant++;
            mark(op);
        } else {
            exact++;
            const bool source = op.kind == GOP_COPY && tainted(op.a[0], op.a[1], op.a[0] + op.a[4] - 1, op.a[1] + op.a[5] - 1);
            // Blending, mask checks and texels read what lies below or in the pages.
            if (any_taint && !pure_write && (source || tainted(op.box[0], op.box[1], op.box[2], op.box[3]) ||
                                             tainted(640, 0, 1023, 511)))
                mark(op);
        }
    }
    ASSERT_GT(tolerant, 0);
    ASSERT_GT(exact, 0);
    gl_renderer_sync_cpu();
    ASSERT_EQ(vram_first_difference(ref, std::vector<uint16_t>(vram, vram + kVramWords)), "");

    std::vector<uint16_t> gl(kVramWords, 0);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, gl.data()), 1);
    uint32_t expected = 0;
    size_t clean = kVramWords;
    for (size_t i = 0; i < kVramWords; i++) {
        if (gl[i] != vram[i]) {
            expected++;
            EXPECT_TRUE(taint[i]) << "(" << i % 1024 << ", " << i / 1024 << ") differs where only exact calls drew";
        }
        if (!taint[i] && clean == kVramWords) clean = i;
    }
    // On llvmpipe the tolerant calls usually leave GL bit-exact once the open batch is drawn
    // (the peek draws it); the planted word below gives the comparison a difference to count.
    uint32_t count = 0;
    GlDiffBox box{};
    GlDiffSample samples[8] = {};
    const int got = gl_renderer_vram_diff(&count, &box, samples);
    ASSERT_GE(got, 1);
    EXPECT_EQ(count, expected);
    for (int s = 0; s < got - 1; s++) EXPECT_TRUE(taint[(size_t)samples[s].y * 1024 + samples[s].x]);

    ASSERT_LT(clean, kVramWords) << "every word was reached by a tolerant call";
    vram[clean] ^= 0x0421;
    EXPECT_GE(gl_renderer_vram_diff(&count, &box, samples), 2);
    EXPECT_EQ(count, expected + 1) << "the planted word is counted";
    EXPECT_LE(box.x_min, (int)(clean % 1024));
    EXPECT_LE(box.y_min, (int)(clean / 1024));
    vram[clean] ^= 0x0421;
    gl_renderer_set_cpu_auth_dual(0);
}

TEST_F(GlReadback, PeeksStayInsideVramAndTheComparisonSamplesEvery977thDifference) {
    ASSERT_TRUE(start());
    GL_BACKEND.fill_rect(1008, 496, 16, 16, 0x1234 & 0x7FFF);
    uint16_t one[2] = {};
    ASSERT_EQ(gl_renderer_fbo_peek(1023, 511, 1, 1, one), 1);
    EXPECT_EQ(one[0], 0x1234 & 0x7FFF);
    EXPECT_EQ(gl_renderer_fbo_peek(1023, 511, 2, 1, one), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(-1, 0, 1, 1, one), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 0, 1, one), 0);

    gl_renderer_sync_cpu();
    uint32_t count = 99;
    GlDiffBox box{};
    GlDiffSample samples[8] = {};
    EXPECT_EQ(gl_renderer_vram_diff(&count, &box, samples), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(box.x_min, 1024);
    EXPECT_EQ(box.y_min, 512);
    EXPECT_EQ(box.x_max, -1);
    EXPECT_EQ(box.y_max, -1);
    // 2000 words changed in the CPU copy only: samples at differences 0, 977 and 1954.
    for (int i = 0; i < 2000; i++) vram[i] ^= 0x0001;
    EXPECT_EQ(gl_renderer_vram_diff(&count, &box, samples), 4);
    EXPECT_EQ(count, 2000u);
    EXPECT_EQ(box.x_min, 0);
    EXPECT_EQ(box.y_max, 1);
    EXPECT_EQ(samples[1].x, 977);
    EXPECT_EQ(samples[2].x, 1954 - 1024);
    EXPECT_EQ(samples[2].y, 1);
    EXPECT_EQ(samples[0].value, (uint32_t)vram[0] << 16 | (vram[0] ^ 1));
}

// A peek or comparison while a batch is open draws the batch first: the triangle is in what
// they read, and the CPU copy made current afterwards holds it too.
TEST_F(GlReadback, PeekAndComparisonWithAnOpenBatchLeaveNoPackBehind) {
    for (int scale : {1, 4}) {
        ASSERT_TRUE(start(scale));
        GL_BACKEND.fill_rect(0, 0, 64, 64, 0x0421);
        gl_renderer_sync_cpu();
        GL_BACKEND.draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x1F);
        uint16_t peek[4] = {};
        ASSERT_EQ(gl_renderer_fbo_peek(2, 2, 4, 1, peek), 1);
        EXPECT_EQ(peek[0], 0x1F) << "scale " << scale;
        gl_renderer_sync_cpu();
        EXPECT_EQ(vram[2 * 1024 + 2], 0x1F) << "scale " << scale;
        GL_BACKEND.draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x3E0);
        uint32_t count = 99;
        GlDiffBox box{};
        ASSERT_GE(gl_renderer_vram_diff(&count, &box, nullptr), 1);
        EXPECT_GT(count, 0u) << "the CPU copy is behind the drawn batch";
        gl_renderer_sync_cpu();
        EXPECT_EQ(vram[2 * 1024 + 2], 0x3E0) << "scale " << scale;
        ASSERT_EQ(gl_renderer_vram_diff(&count, &box, nullptr), 1);
        EXPECT_EQ(count, 0u) << "scale " << scale;
        gl_renderer_shutdown();
    }
}

TEST_F(GlReadback, AHighResolutionReadAt4xIsFourTimesTheAreaWithOpaqueAlpha) {
    ASSERT_TRUE(start(4));
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x7C00);
    std::vector<uint32_t> px(1280 * 960, 0);
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), 1280 * 960 - 1, &w, &h), 0) << "capacity";
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), 1280 * 960, &w, &h), 1280 * 960);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    int opaque = 0, blue = 0;
    for (uint32_t p : px) {
        opaque += (p >> 24) == 0xFF;
        blue += (p & 0xF8) == 0xF8 && ((p >> 8) & 0xFF) == 0;
    }
    EXPECT_EQ(opaque, 1280 * 960);
    EXPECT_EQ(blue, 1280 * 960);
    std::vector<uint32_t> cap(256 * 64, 0);
    EXPECT_EQ(gl_renderer_capture_display_hires(cap.data(), 64 * 4, 0, 0, 64, 16), 0) << "stride below 4x the width";
    ASSERT_EQ(gl_renderer_capture_display_hires(cap.data(), 256 * 4, 0, 0, 64, 16), 256 * 64);
    EXPECT_EQ(cap[0] | 0xFF000000u, cap[0]);
    GlScaleInfo info{};
    EXPECT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.output, 4);
    EXPECT_EQ(info.surface_w, 4096);
    EXPECT_EQ(info.surface_h, 2048);
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
    // Without GL the capture is the software rasteriser's picture of the CPU copy.
    gl_renderer_shutdown();
    ASSERT_EQ(gl_renderer_capture_display_hires(cap.data(), 64 * 4, 0, 0, 64, 16), 64 * 16);
    EXPECT_EQ(cap[0], 0xFF0000FFu) << "the fill, read back at shutdown";
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 64, 16, px.data(), 1280 * 960, &w, &h), 0) << "no GL: refused";
}

TEST_F(GlReadback, OptionSettersClampAndTheStatisticsReadersAnswerTheirRecords) {
    gl_renderer_set_texture_lod(1, 0);
    EXPECT_EQ(gl_renderer_anisotropy(), 1);
    gl_renderer_set_texture_lod(1, 40);
    EXPECT_EQ(gl_renderer_anisotropy(), 16);
    gl_renderer_set_texture_lod(0, 1);
    gl_renderer_set_dithering(3);
    EXPECT_EQ(gl_renderer_dithering(), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-5), 0);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(7), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 2);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(0), 0);
    gl_renderer_set_fmv_filter(2);
    gl_renderer_set_fmv_filter(9);
    EXPECT_EQ(gl_renderer_fmv_filter(), 2) << "a value past 3 leaves the filter";
    gl_renderer_set_fmv_filter(0);
    EXPECT_EQ(gl_renderer_set_ws_ablate(9), 0);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
    double share = 5;
    g_glr.scene_prims = g_glr.scene_prims_tex = 0;
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 0u);
    EXPECT_EQ(share, 0.0);

    // Options reach the programs after the batched primitives are flushed.
    ASSERT_TRUE(start());
    GL_BACKEND.draw_flat_triangle(0, 0, 20, 0, 0, 20, 0x1F);
    const uint64_t flushes = s_batch_sites[1][SITE_OPTION % 128].count;
    gl_renderer_set_dithering(1);
    EXPECT_EQ(s_batch_sites[1][SITE_OPTION % 128].code, SITE_OPTION);
    EXPECT_EQ(s_batch_sites[1][SITE_OPTION % 128].count, flushes + 1);
    gl_renderer_set_dithering(1);
    EXPECT_EQ(s_batch_sites[1][SITE_OPTION % 128].count, flushes + 1) << "the same mode flushes nothing";
    int codes[4];
    uint64_t counts[4];
    EXPECT_EQ(gl_renderer_batch_sites(1, codes, counts, 0), 0);
    EXPECT_GE(gl_renderer_batch_sites(1, codes, counts, 4), 1);
    int dirty = -1;
    GlUploadDiag up{};
    GlPackDiag pack{};
    gl_renderer_diag(&dirty, &up, &pack);
    EXPECT_EQ(dirty, 1) << "GL drew since the last read-back";
    gl_renderer_set_dithering(0);
}

}  // namespace
