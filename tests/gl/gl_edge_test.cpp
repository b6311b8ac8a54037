// Edge cases of the draw, upload, read-back and copy paths, against the renderer's own records
// (batches, the upload list, the coherence ring) and against the software rasteriser.
#include "gl_fixture.h"
#include "gl_pass.h"
#include "render_pass.h"

namespace {

class GlEdge : public GlTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(1));
        (void)read_vram();   // the set-up's upload of the whole VRAM lands
    }

    // The last coherence event: kind and rectangle.
    std::vector<int> last_event(void) {
        uint8_t e[16];
        if (!gl_renderer_coh_get(gl_renderer_coh_total() - 1, e)) return {};
        int16_t v[4];
        std::memcpy(v, e + 6, 8);
        return {e[4], v[0], v[1], v[2], v[3]};
    }
};

// Three flat triangles of one key are one buffer upload; a semi-transparency change between them
// cuts the batch; the 2731st triangle of one key finds the batch full (8190 vertices) and flushes
// it before it is added.
TEST_F(GlEdge, FlatBatchKeysAndTheFullBatch) {
    uint64_t before = g_glr.uploads;
    for (int i = 0; i < 3; i++) GL_BACKEND.draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x1F);
    EXPECT_EQ(s_fb_n, 9);
    flush_batches(SITE_FRAME);
    EXPECT_EQ(g_glr.uploads - before, 1u);

    before = g_glr.uploads;
    GL_BACKEND.draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x1F);
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x1F);
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x1F);
    flush_batches(SITE_FRAME);
    EXPECT_EQ(g_glr.uploads - before, 3u);

    before = g_glr.uploads;
    for (int i = 0; i < 2730; i++) GL_BACKEND.draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1F);
    EXPECT_EQ(s_fb_n, 8190);
    EXPECT_EQ(g_glr.uploads, before);
    GL_BACKEND.draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1F);
    EXPECT_EQ(s_fb_n, 3);
    EXPECT_EQ(g_glr.uploads - before, 1u);
}

// With mask checking off, an opaque and a mode-0 textured triangle share the dual-source class;
// a mode-2 triangle needs its own blend equation and starts a new batch (reason 1, semi class).
TEST_F(GlEdge, TexturedClassesFourAndTwo) {
    EXPECT_EQ(gl_batch_classify(-1, 0, 1).semi_class, 4);
    EXPECT_EQ(gl_batch_classify(0, 0, 1).semi_class, 4);
    EXPECT_EQ(gl_batch_classify(2, 0, 1).semi_class, 2);
    EXPECT_EQ(gl_batch_classify(1, 1, 1).semi_class, 1);
    EXPECT_EQ(gl_batch_classify(-1, 1, 0).semi_class, -1);
    EXPECT_EQ(gl_batch_classify(3, 1, 0).alone, 1);
    EXPECT_EQ(gl_batch_policy_lle(0, 0, 0).alone, 1);
    EXPECT_EQ(gl_batch_policy_hle(0, 0, 0).alone, 0);

    const uint64_t reason1 = g_glr.batch_reason[1];
    GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, 11 | 2 << 7);
    GL_BACKEND.set_semi_transparency(1, 0);
    GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, 11 | 2 << 7);
    EXPECT_EQ(s_tb_n, 6);
    EXPECT_EQ(s_tb_key.semi_class, 4);
    GL_BACKEND.set_semi_transparency(1, 2);
    GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, 11 | 2 << 7);
    EXPECT_EQ(s_tb_n, 3);
    EXPECT_EQ(s_tb_key.semi_class, 2);
    EXPECT_EQ(g_glr.batch_reason[1], reason1 + 1);
    GL_BACKEND.set_semi_transparency(0, 0);
}

struct Rect {
    int x0, y0, x1, y1;
};

std::vector<Rect> upload_list(void) {
    std::vector<Rect> out;
    for (int i = 0; i < g_glr.up_nrects; i++)
        out.push_back(Rect{g_glr.up_rects[i][0], g_glr.up_rects[i][1], g_glr.up_rects[i][2], g_glr.up_rects[i][3]});
    return out;
}

bool operator==(const Rect &a, const Rect &b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }
std::ostream &operator<<(std::ostream &o, const Rect &r) {
    return o << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
}

struct MergeCase {
    const char *name;
    std::vector<Rect> added;
    std::vector<Rect> list;
};

class GlUploadMerge : public GlEdge, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(GlUploadMerge, QueuesTheMergedRectangles) {
    up_reset();
    for (const Rect &r : GetParam().added) up_add(r.x0, r.y0, r.x1, r.y1);
    EXPECT_EQ(upload_list(), GetParam().list);
    up_reset();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlUploadMerge,
    ::testing::Values(MergeCase{"rows_touch", {{0, 0, 63, 0}, {0, 1, 63, 1}, {10, 0, 20, 0}}, {{0, 0, 63, 1}}},
                      MergeCase{"gap_of_one", {{0, 0, 9, 9}, {11, 0, 20, 9}}, {{0, 0, 9, 9}, {11, 0, 20, 9}}},
                      MergeCase{"touching_columns", {{0, 0, 9, 9}, {10, 0, 20, 9}}, {{0, 0, 20, 9}}},
                      MergeCase{"covering", {{4, 4, 5, 5}, {0, 0, 9, 9}}, {{0, 0, 9, 9}}},
                      MergeCase{"clamped_and_empty", {{1000, 500, 1100, 600}, {5, 5, 4, 4}}, {{1000, 500, 1023, 511}}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(GlEdge, TransferWrapsIntoFourRectanglesAndAFullListUploads) {
    up_reset();
    up_add_transfer(1000, 500, 100, 20);
    EXPECT_EQ(upload_list(), (std::vector<Rect>{{1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}}));
    up_reset();
    for (int i = 0; i < 16; i++) up_add(i * 32, 0, i * 32 + 15, 15);
    const uint64_t flushes = gl_renderer_coh_total();
    up_add(0, 100, 15, 115);   // the 17th: the 16 are uploaded first
    EXPECT_EQ(upload_list(), (std::vector<Rect>{{0, 100, 15, 115}}));
    EXPECT_EQ(gl_renderer_coh_total() - flushes, 16u);
    up_reset();
    // A poke wraps into VRAM.
    GL_BACKEND.vram_write(1030, 515, 0x1234);
    EXPECT_EQ(upload_list(), (std::vector<Rect>{{6, 3, 6, 3}}));
    EXPECT_EQ(vram[3 * 1024 + 6], 0x1234);
}

// Read-back covers what GL drew and nothing else, once.
TEST_F(GlEdge, ReadBackOfThe64By32AreaGLDrewIn) {
    GL_BACKEND.fill_rect(100, 50, 64, 32, 0x7FFF);
    const uint64_t n = gl_renderer_coh_total();
    EXPECT_EQ(GL_BACKEND.vram_read(120, 60), 0x7FFF);
    EXPECT_EQ(gl_renderer_coh_total(), n + 2) << "the pack, then the read-back";
    EXPECT_EQ(last_event(), (std::vector<int>{7, 100, 50, 163, 81}));
    EXPECT_EQ(GL_BACKEND.vram_read(0, 0), 0);
    EXPECT_EQ(gl_renderer_coh_total(), n + 2) << "nothing to read back again";
}

// Under dual raster and HD-native authority reads never touch the GPU; a dirty state is dropped.
TEST_F(GlEdge, CpuAuthorityModesNeverReadBack) {
    GL_BACKEND.fill_rect(0, 0, 16, 16, 0x7FFF);
    gl_renderer_set_cpu_auth_dual(1);
    const uint64_t n = gl_renderer_coh_total();
    (void)GL_BACKEND.vram_read(0, 0);
    EXPECT_EQ(gl_renderer_coh_total(), n);
    EXPECT_EQ(g_glr.gpu_dirty, 0);
    gl_renderer_set_cpu_auth_dual(0);
}

TEST_F(GlEdge, CoherenceRingWindowAndTileMarks) {
    for (uint64_t &row : g_glr.present_dirty) row = 0;
    coh_record(5, -20, 500, 1100, 520);   // clamped to the VRAM
    EXPECT_EQ(g_glr.present_dirty[31], ~0ull);
    coh_record(3, 0, 0, 15, 15);          // a copy source marks nothing
    EXPECT_EQ(g_glr.present_dirty[0], 0ull);
    while (gl_renderer_coh_total() < 135536) coh_record(9, 0, 0, 0, 0);
    uint8_t e[16];
    EXPECT_EQ(gl_renderer_coh_get(70000, e), 1);
    coh_record(9, 0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_coh_get(70000, e), 0) << "overwritten";
    EXPECT_EQ(gl_renderer_coh_get(gl_renderer_coh_total(), e), 0) << "not yet written";
}

// A fill at (1000, 500) of the whole VRAM's size clears four segments; width 2000 is 1024.
TEST_F(GlEdge, FillSegmentsWrapAtTheVramEdges) {
    std::vector<uint16_t> ref(kVramWords, 0);
    GpuOp fill{};
    fill.kind = GOP_FILL;
    fill.cls = GCLASS_EXACT;
    const int cases[2][5] = {{1000, 500, 1024, 512, 0x1234}, {1020, 10, 2000, 4, 0x4321}};
    for (const auto &c : cases) {
        for (int i = 0; i < 5; i++) fill.a[i] = c[i];
        gl_apply_both(fill, ref, vram);
        EXPECT_EQ(vram_first_difference(ref, read_vram()), "") << c[0] << "," << c[1];
    }
}

// An opaque textured batch whose texels carry STP drawn without set-mask leaves stencil bit 0
// behind the alpha; turning mask checking on rebuilds it, so those pixels then refuse a draw.
TEST_F(GlEdge, MaskCheckAfterStpTexelsRebuildsTheStencil) {
    std::vector<uint16_t> ref(kVramWords, 0);
    auto op = [](GpuOpKind kind, std::initializer_list<int> args, std::vector<uint16_t> px = {}) {
        GpuOp o{};
        o.kind = kind;
        o.cls = kind <= GOP_OFFSET ? GCLASS_STATE : GCLASS_EXACT;
        int i = 0;
        for (int v : args) o.a[i++] = v;
        o.pixels = std::move(px);
        return o;
    };
    const std::vector<uint16_t> tex(16, 0x801F);
    gl_apply_both(op(GOP_TRANSFER, {704, 0, 16, 1}, tex), ref, vram);
    gl_apply_both(op(GOP_SPRITE, {0, 0, 16, 1, 0, 0, 0, 0, 11 | 2 << 7}), ref, vram);
    flush_batches(SITE_FRAME);
    EXPECT_EQ(g_glr.stencil_valid, 0);
    gl_apply_both(op(GOP_MASK, {0, 1}), ref, vram);
    EXPECT_EQ(g_glr.stencil_valid, 1);
    gl_apply_both(op(GOP_FLAT_RECT, {0, 0, 32, 1, 0x03E0}), ref, vram);
    gl_apply_both(op(GOP_MASK, {0, 0}), ref, vram);
    const std::vector<uint16_t> out = read_vram();
    EXPECT_EQ(vram_first_difference(ref, out), "");
    EXPECT_EQ(out[5], 0x801F);
    EXPECT_EQ(out[20], 0x03E0);
}

// Arguments far outside VRAM clip or wrap as the software rasteriser does and touch nothing
// outside VRAM and the staging images (the sanitizer build watches the memory).
TEST_F(GlEdge, OutOfRangeArgumentsStayInsideVram) {
    std::vector<uint16_t> ref(kVramWords, 0);
    std::vector<uint16_t> px(3000, 0x7ABC);
    std::vector<GpuOp> ops;
    auto add = [&](GpuOpKind kind, std::initializer_list<int> args, std::vector<uint16_t> pixels = {}) {
        GpuOp o{};
        o.kind = kind;
        o.cls = GCLASS_EXACT;
        int i = 0;
        for (int v : args) o.a[i++] = v;
        o.pixels = std::move(pixels);
        ops.push_back(o);
    };
    add(GOP_FILL, {-5000, 70001, 100000, 9000, 0x1F});
    add(GOP_COPY, {2000, -3, 1020, 509, 5000, 600});
    add(GOP_TRANSFER, {2047, 1023, 3000, 1}, px);
    add(GOP_POKE, {-1, -1, 0x7FFF});
    add(GOP_SPRITE, {1020, 508, 40, 40, 250, 250, 1008, 511, 15 | 1 << 4 | 1 << 7});
    add(GOP_FLAT_RECT, {-30000, -30000, 40, 40, 0x3E0});
    for (const GpuOp &op : ops) {
        gl_apply_both(op, ref, vram);
        EXPECT_EQ(vram_first_difference(ref, read_vram()), "") << gpu_op_text(op);
    }
}

}  // namespace

namespace {

// While the display shows 24-bit colour, a frame-sized transfer over the displayed band reaches
// only the console copy; smaller ones (at most 256 on both sides) go up as usual. Leaving the
// mode gives the GPU the band back from the console copy, so the frames stay in VRAM.
TEST_F(GlEdge, TwentyFourBitFramesAreWithheldAndComeBack) {
    gpu_write_gp1(0x08000011);   // 320 wide, 24-bit colour
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1u);
    const int w = (3 * (int)info.width + 1) / 2, h = (int)info.visible_height;
    ASSERT_GT(w, 256);
    std::vector<uint16_t> frame((size_t)w * h, 0x5A5A);
    (void)GL_BACKEND.vram_read(0, 0);   // enters the mode
    ASSERT_EQ(g_glr.depth24_skip_up, 1);
    up_reset();
    GL_BACKEND.vram_transfer_in((int)info.x, (int)info.y, w, h, frame.data());
    EXPECT_EQ(g_glr.up_nrects, 0) << "withheld";
    EXPECT_EQ(g_glr.d24_skip_fb.valid, 1);
    GL_BACKEND.vram_transfer_in((int)info.x, (int)info.y, 64, 64, frame.data());
    EXPECT_EQ(g_glr.up_nrects, 1) << "uploaded as usual";
    GL_BACKEND.vram_transfer_in((int)info.x + 64, (int)info.y, 256, 256, frame.data());
    EXPECT_EQ(g_glr.up_nrects, 2) << "neither side above 256: uploaded as usual";
    GL_BACKEND.vram_transfer_in((int)info.x, (int)info.y, w, h, frame.data());
    gpu_write_gp1(0x08000001);   // back to 15-bit
    GL_BACKEND.draw_flat_rect(900, 500, 4, 4, 0x1F);   // any GL operation leaves the mode
    EXPECT_EQ(g_glr.depth24_skip_up, 0);
    const std::vector<uint16_t> out = read_vram();
    EXPECT_EQ(out[(size_t)(info.y + h - 1) * 1024 + info.x + w - 1], 0x5A5A);
    EXPECT_EQ(out[500 * 1024 + 900], 0x1F);
    gpu_write_gp1(0x08000000);
}

}  // namespace

namespace {

// A render-pass runner's stand-in that answers the renderer's backup questions from a script.
struct FakeRunner {
    int verdict = 0;
    int entries = 0;
    int blits = 0;
};
FakeRunner s_runner;

int fake_policy(RenderPassJournal *, int, int, int, int, int, int, int, int *, int *, int *, int *) { return s_runner.verdict; }
int fake_count(const RenderPassJournal *) { return s_runner.entries; }
int fake_add(RenderPassJournal *, const uint16_t *, int, int, int, int, int) { return s_runner.entries++; }
int fake_fbo(int, int, int, int, unsigned *fbo) {
    *fbo = 1;
    return 1;
}
void fake_blit(unsigned, unsigned, int, int, int, int, int, int, unsigned) { s_runner.blits++; }
const GlPassOps kFakeRunner = {fake_policy, fake_count, fake_add, fake_fbo, fake_blit};

class GlRenderPass : public GlEdge {
protected:
    void SetUp() override {
        GlEdge::SetUp();
        s_runner = FakeRunner{};
        gl_pass_ops_set(&kFakeRunner);
        g_glr.pass_active = 1;
        g_glr.pass_x = g_glr.pass_y = 0;
        g_glr.pass_w = g_glr.pass_h = 64;
        g_glr.pass_leaks = g_glr.pj_total = 0;
    }
    void TearDown() override {
        g_glr.pass_active = 0;
        gl_pass_ops_set(nullptr);
        GlEdge::TearDown();
    }
};

// A write the runner wants journaled is backed up (the CPU copy into the journal, the scaled
// surface and the raw words into the entry's framebuffers), then made.
TEST_F(GlRenderPass, JournaledWritesAreBackedUpFirst) {
    s_runner.verdict = 1;
    GL_BACKEND.fill_rect(100, 100, 8, 8, 0x7C00);
    EXPECT_EQ(s_runner.entries, 1);
    EXPECT_EQ(s_runner.blits, 2);
    EXPECT_EQ(g_glr.pj_total, 1u);
    EXPECT_EQ(read_vram()[104 * 1024 + 104], 0x7C00);
}

// A refused write touches neither the CPU copy nor the GPU; the first eight refusals print a
// line each, every one is counted.
TEST_F(GlRenderPass, RefusedWritesAreDroppedAndCounted) {
    s_runner.verdict = 2;
    std::vector<uint16_t> px(16, 0x1234);
    ::testing::internal::CaptureStderr();
    GL_BACKEND.fill_rect(100, 100, 8, 4, 0x7C00);
    GL_BACKEND.vram_write(200, 200, 0x7FFF);
    GL_BACKEND.vram_transfer_in(300, 10, 4, 4, px.data());
    GL_BACKEND.copy_rect(0, 0, 400, 0, 8, 8);
    for (int i = 0; i < 5; i++) GL_BACKEND.fill_rect(100, 100, 8, 4, 0x7C00);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_glr.pass_leaks, 9u);
    for (const char *line : {"psxzorvek: render pass refused fill 100,100 8x4 outside 0,0 64x64\n",
                             "psxzorvek: render pass refused poke 200,200 1x1 outside 0,0 64x64\n",
                             "psxzorvek: render pass refused upload 300,10 4x4 outside 0,0 64x64\n",
                             "psxzorvek: render pass refused copy 400,0 8x8 outside 0,0 64x64\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << err;
    size_t lines = 0;
    for (char c : err) lines += c == '\n';
    EXPECT_EQ(lines, 8u) << "the ninth refusal prints nothing";
    g_glr.pass_active = 0;
    const std::vector<uint16_t> out = read_vram();
    EXPECT_EQ(out[102 * 1024 + 102], 0);
    EXPECT_EQ(out[200 * 1024 + 200], 0);
    EXPECT_EQ(out[10 * 1024 + 300], 0);
    EXPECT_EQ(vram[200 * 1024 + 200], 0);
}

// With the runner's own journal, a write outside the pass is saved before it lands: the CPU
// copy in the journal, the scaled pixels and the raw words in the entry's framebuffers, which
// the next entry of that size reuses.
TEST_F(GlRenderPass, TheRunnersJournalKeepsThePixelsAWriteReplaces) {
    gl_pass_ops_set(nullptr);
    g_glr.pass_active = 0;
    GL_BACKEND.fill_rect(96, 96, 16, 16, 0x001F);
    ensure_cpu();   // the raw words and the CPU copy catch up with the scaled surface
    g_glr.pass_active = 1;
    RenderPassJournal journal{};
    g_glr.pj_cpu = &journal;
    const uint64_t allocs = g_glr.pass_allocs;
    GL_BACKEND.fill_rect(100, 100, 8, 8, 0x7C00);
    ASSERT_EQ(render_pass_journal_count(&journal), 1);
    EXPECT_EQ(journal.pixels[0][0], 0x001F);
    EXPECT_EQ(g_glr.pass_allocs, allocs + 2);
    unsigned scaled = 0, raw = 0;
    ASSERT_EQ(pass_make_color_fbo(0, 0, 8, 8, &scaled), 1);
    ASSERT_EQ(pass_make_color_fbo(0, 1, 8, 8, &raw), 1);
    EXPECT_EQ(g_glr.pass_allocs, allocs + 2) << "same size: kept";
    uint32_t words[4 * 64] = {};
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, raw);
    g_gl.ReadPixels(0, 0, 8, 8, GL_RGBA_INTEGER, GL_UNSIGNED_INT, words);
    uint8_t colour[4 * 64] = {};
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, scaled);
    g_gl.ReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(words[4 * i], 0x001Fu) << i;
        EXPECT_GT(colour[4 * i], 0xF0) << i;
        EXPECT_EQ(colour[4 * i + 2], 0) << i;
    }
    g_glr.pass_active = 0;
    g_glr.pj_cpu = nullptr;
    render_pass_journal_free(&journal);
    EXPECT_EQ(read_vram()[104 * 1024 + 104], 0x7C00);
}

// Begin, draw and restore on the real surfaces at 2x: every surface comes back byte for byte.
class GlPassSurfaces : public GlTest {
protected:
    RenderPassJournal journal{};
    void SetUp() override {
        ASSERT_TRUE(start(2));
        for (int i = 0; i < 8; i++)
            GL_BACKEND.fill_rect(i * 128, (i * 37) & 255, 128, 256, (uint16_t)(0x1234 * (i + 1) & 0x7FFF));
        ensure_cpu();
        g_glr.pj_cpu = &journal;
    }
    void TearDown() override {
        g_glr.pass_active = 0;
        g_glr.pj_cpu = nullptr;
        render_pass_journal_free(&journal);
        GlTest::TearDown();
    }
    struct Surfaces {
        std::vector<uint8_t> scaled, stencil;
        std::vector<uint32_t> raw;
        std::vector<uint16_t> cpu;
    };
    Surfaces surfaces(void) {
        Surfaces out;
        out.scaled.resize(2048 * 1024 * 4);
        out.stencil.resize(2048 * 1024);
        out.raw.resize(1024 * 512 * 4);
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
        g_gl.ReadPixels(0, 0, 2048, 1024, GL_RGBA, GL_UNSIGNED_BYTE, out.scaled.data());
        g_gl.ReadPixels(0, 0, 2048, 1024, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.stencil.data());
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.raw_fbo);
        g_gl.ReadPixels(0, 0, 1024, 512, GL_RGBA_INTEGER, GL_UNSIGNED_INT, out.raw.data());
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        out.cpu.assign(vram, vram + kVramWords);
        return out;
    }
    void draw_inside_and_out(void) {
        std::vector<uint16_t> px(16 * 16, 0x7FFF);
        GL_BACKEND.fill_rect(80, 80, 32, 32, 0x7C00);          // inside the pass
        GL_BACKEND.vram_transfer_in(100, 100, 16, 16, px.data());
        GL_BACKEND.fill_rect(300, 300, 16, 16, 0x03E0);        // outside: journaled
        GL_BACKEND.vram_write(700, 20, 0x001F);
        GL_BACKEND.copy_rect(64, 64, 500, 400, 32, 32);
    }
};

TEST_F(GlPassSurfaces, BeginDrawAndRestoreLeaveEverySurfaceAsItWas) {
    const Surfaces before = surfaces();
    const char *reason = nullptr;
    for (int round = 0; round < 2; round++) {   // the second pass reuses the backup
        ASSERT_EQ(pass_backup_take(64, 64, 128, 128, round, &reason), 1) << reason;
        draw_inside_and_out();
        EXPECT_EQ(render_pass_journal_count(&journal), 3) << round;
        EXPECT_NE(read_vram()[300 * 1024 + 300], before.cpu[300 * 1024 + 300]) << "the pass did draw";
        transaction_restore_ex(0);
        const Surfaces after = surfaces();
        EXPECT_TRUE(after.scaled == before.scaled) << round;
        EXPECT_TRUE(after.stencil == before.stencil) << round;
        EXPECT_TRUE(after.raw == before.raw) << round;
        EXPECT_TRUE(after.cpu == before.cpu) << round;
    }
    EXPECT_EQ(gl_renderer_pass_backups_reused(), 1u);
}

// A pass over a displayed framebuffer with a native-wide surface puts that surface's rows back
// too, colour and stencil, byte for byte.
TEST_F(GlPassSurfaces, TheWideSurfaceRowsUnderThePassComeBack) {
    GL_BACKEND.wide_configure(448, 64);
    ASSERT_EQ(GL_BACKEND.wide_set_target(0), 1);
    GL_BACKEND.draw_flat_rect(0, 0, 320, 240, 0x2108);
    int w = 0, h = 0;
    const GLuint wide = wide_surface_framebuffer(0, &w, &h);
    ASSERT_NE(wide, 0u);
    auto read_wide = [&](std::vector<uint8_t> &colour, std::vector<uint8_t> &stencil) {
        colour.resize((size_t)w * h * 4);
        stencil.resize((size_t)w * h);
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, wide);
        g_gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
        g_gl.ReadPixels(0, 0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    };
    std::vector<uint8_t> colour0, stencil0, colour1, stencil1;
    read_wide(colour0, stencil0);
    const char *reason = nullptr;
    ASSERT_EQ(pass_backup_take(0, 0, 320, 240, 0, &reason), 1) << reason;
    GL_BACKEND.set_mask_bits(1, 0);
    GL_BACKEND.draw_flat_rect(-40, 20, 400, 100, 0x7C00);   // into the margins as well
    GL_BACKEND.set_mask_bits(0, 0);
    read_wide(colour1, stencil1);
    EXPECT_FALSE(colour1 == colour0) << "the pass drew into the wide surface";
    transaction_restore_ex(0);
    read_wide(colour1, stencil1);
    EXPECT_TRUE(colour1 == colour0);
    EXPECT_TRUE(stencil1 == stencil0);
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
}

// A pass whose picture stays on screen (keep) marks for the next present only the tiles its
// rectangle touches; the rest of the presentation's clean tiles stay clean.
TEST_F(GlPassSurfaces, KeptPicturesMarkOnlyTheirTilesForPresentation) {
    std::memset(g_glr.present_dirty, 0, sizeof g_glr.present_dirty);
    const uint16_t under = read_vram()[28 * 1024 + 50];
    const char *reason = nullptr;
    ASSERT_EQ(pass_backup_take(40, 20, 30, 16, 0, &reason), 1) << reason;
    GL_BACKEND.fill_rect(40, 20, 30, 16, 0x7C00);
    transaction_restore_ex(1);
    for (int row = 0; row < 32; row++) {
        const uint64_t want = row == 1 || row == 2 ? 0x1Cull : 0;   // x 40..69, y 20..35
        EXPECT_EQ(g_glr.present_dirty[row], want) << "tile row " << row;
    }
    EXPECT_EQ(vram[28 * 1024 + 50], under) << "the CPU copy is back to the pre-pass state";
}

TEST_F(GlPassSurfaces, RectanglesOutsideVramAndSecondBeginsAreRefused) {
    const char *reason = nullptr;
    struct Case {
        int x, y, w, h, ok;
    };
    for (const Case c : {Case{1, 0, 1024, 512, 0}, Case{-1, 0, 8, 8, 0}, Case{0, 0, 0, 8, 0}, Case{0, 505, 8, 8, 0},
                         Case{0, 0, 1024, 512, 1}}) {
        EXPECT_EQ(pass_backup_take(c.x, c.y, c.w, c.h, 0, &reason), c.ok) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_STREQ(reason, c.ok ? "" : "rect_range");
    }
    EXPECT_EQ(pass_backup_take(0, 0, 8, 8, 0, &reason), 0);
    EXPECT_STREQ(reason, "gl_active");
    transaction_restore_ex(0);
    EXPECT_EQ(g_glr.pass_active, 0);
}

}  // namespace
