// The kit's projection scene run on the machine: the GTE transforms of every guest frame are
// captured, and a pass that runs the scene's drawing span again with projection replay at a
// fraction draws exactly what the span draws when the matrix it loads is the blend of the two
// frames' matrices; the guest itself never sees the passes.
#include <gtest/gtest.h>

#include <vector>

#include "gpu.h"
#include "gpu_backend.h"
#include "guest_paths.h"
#include "kit_abi.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"
#include "render_pass.h"
#include "render_pass_motion.h"
#include "render_pass_projection.h"

namespace {
// Boots a guest ROM and, from the VBlank callback, draws chosen frames again inside render passes.
// For each fraction the guest's drawing span runs twice: once with projection replay, once with
// the blended matrix written where the span loads it. Both pictures must be equal. The callbacks
// take no user pointer, so s_scene carries the history, the addresses and the counters between
// them and the test body. The guest ends the run by writing to its exit port, after which the test
// checks the totals.
constexpr uint32_t kFractions[] = {16384, 32768, 49152};
// These are compared with the number of finished captures. 8 to 11 inclusive is four frames, which
// at three fractions makes 12 comparisons.
constexpr uint32_t kFirstChecked = 8, kLastChecked = 11;   // VBlanks whose frames are compared

struct Scene {
    CPUState *cpu;
    PsxProjectionHistory *history;
    uint32_t start, stop, matrix;   // the span and the matrix, from the result block
    uint32_t captures;              // frames captured so far
    // Replaced only after compare_passes has run, because the blend needs the previous frame's
    // matrix.
    PsxMotionMatrix older;          // the matrix of the frame before the one just drawn
    int rect[4];
    uint32_t compared, replaced;
    bool exited;
} s_scene;

// VRAM rows are 1024 pixels apart, so each row of the rectangle is copied separately. The
// rectangle is not clipped here and must lie inside VRAM.
std::vector<uint16_t> picture(void) {
    const int *r = s_scene.rect;
    std::vector<uint16_t> out;
    for (int y = r[1]; y < r[1] + r[3]; y++)
        out.insert(out.end(), gpu_get_vram() + y * 1024 + r[0], gpu_get_vram() + y * 1024 + r[0] + r[2]);
    return out;
}

struct Pass {
    const PsxMotionMatrix *blended;   // null: projection replay instead
    std::vector<uint16_t> drawn;
};

// Runs inside render_transaction. The picture has to be read here, since the rollback takes the
// drawn pixels away before pass() gets control back.
int draw_span(CPUState *cpu, void *user, uint32_t alpha) {
    Pass *p = static_cast<Pass *>(user);
    // The write happens inside the transaction because the guest's own matrix must be back for the
    // next fraction. Replay replaces a transform only when the loaded matrix is the one captured,
    // so a blend left in place would stop it.
    if (p->blended) psx_motion_write_matrix(s_scene.matrix, p->blended, 1);
    else psx_projection_replay_begin(s_scene.history, alpha);
    const int ok = psx_mod_run_guest_span(cpu, s_scene.start, s_scene.stop);
    if (!p->blended) psx_projection_replay_end(s_scene.history);
    p->drawn = picture();
    return ok;
}

std::vector<uint16_t> pass(uint32_t alpha, const PsxMotionMatrix *blended) {
    Pass p{blended, {}};
    const int *r = s_scene.rect;
    const RenderPassRequest req{16, alpha, (uint16_t)r[0], (uint16_t)r[1], (uint16_t)r[2], (uint16_t)r[3]};
    EXPECT_EQ(render_transaction(s_scene.cpu, &req, draw_span, &p, RENDER_PASS_MODE_PLAIN), 1) << alpha;
    return p.drawn;
}

// The frame just drawn against its passes, at each fraction.
void compare_passes(const PsxMotionMatrix &newer) {
    int left = 0, top = 0, right = -1, bottom = -1;
    gr_get_draw_area(&left, &top, &right, &bottom);
    s_scene.rect[0] = left;
    s_scene.rect[1] = top;
    // The drawing area's right and bottom edges are inclusive: 0 to 319 is 320 pixels wide.
    s_scene.rect[2] = right - left + 1;
    s_scene.rect[3] = bottom - top + 1;
    const std::vector<uint16_t> live = picture();
    std::vector<uint16_t> previous;
    for (const uint32_t alpha : kFractions) {
        PsxMotionMatrix blended;
        ASSERT_EQ(psx_motion_blend_matrix(&s_scene.older, &newer, alpha / 65536.0, 1.2, &blended), 1);
        const std::vector<uint16_t> replayed = pass(alpha, nullptr);
        // Read before the reference pass, so the count belongs to the replay pass just run.
        PsxProjectionStats st;
        psx_projection_stats(s_scene.history, &st);
        s_scene.replaced += st.replaced;
        const std::vector<uint16_t> reference = pass(alpha, &blended);
        EXPECT_EQ(replayed, reference) << "fraction " << alpha;
        // Equality alone would also hold if neither pass changed anything. Differing from the live
        // frame and from the previous fraction shows that the blend took effect and follows alpha.
        // For the first fraction previous is empty, so that comparison holds trivially.
        EXPECT_NE(replayed, live) << "fraction " << alpha;
        EXPECT_NE(replayed, previous) << "fraction " << alpha;
        previous = replayed;
        s_scene.compared++;
    }
    EXPECT_EQ(picture(), live) << "the passes were rolled back";
}

void on_vblank(void) {
    // The mask turns the address into an offset within the 2 MiB of RAM.
    const uint32_t *result = reinterpret_cast<const uint32_t *>(memory_get_ram_ptr() + (KIT_RESULT_ADDR & 0x1FFFFF));
    if (result[0] != KIT_RESULT_MAGIC || result[2] < 3) return;   // the scene has not started
    // A matrix address of 0 marks the first call that sees the result block. No capture is open
    // yet, so this call only stores the addresses and opens one.
    if (!s_scene.matrix) {
        s_scene.start = result[3];
        s_scene.stop = result[4];
        s_scene.matrix = result[5];
        psx_projection_capture_begin(s_scene.history);
        return;
    }
    // The capture closes before any pass runs and reopens after the last one, so the transforms of
    // the passes never enter the history.
    psx_projection_capture_end(s_scene.history, 1, 64.0);
    s_scene.captures++;
    PsxMotionMatrix newer;
    psx_motion_read_matrix(s_scene.matrix, &newer);
    PsxProjectionStats st;
    psx_projection_stats(s_scene.history, &st);
    if (s_scene.captures >= kFirstChecked && s_scene.captures <= kLastChecked) {
        EXPECT_EQ(st.records, 3u);
        EXPECT_EQ(st.moving, 3u) << "the matrix changes every frame";
        compare_passes(newer);
    }
    s_scene.older = newer;
    psx_projection_capture_begin(s_scene.history);
}

// Width is in bits here. An exit value of 0 means success, but any value ends the run.
void on_exp2(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_scene.exited = value == 0;
        psx_request_return_to_lobby();
    }
}

TEST(ProjectionScene, PassesReplayTheBlendOfTheTwoFramesMatrices) {
    static CPUState cpu;
    const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/proj_scene.rom");
    ASSERT_EQ(rom.size(), size_t(PSX_BIOS_SIZE));
    ASSERT_TRUE(psx_test_boot_kit_rom(&cpu, rom));
    render_pass_set_renderer(nullptr);
    render_pass_reset_session();
    s_scene = Scene{&cpu, psx_projection_create(16), 0, 0, 0, 0, {}, {}, 0, 0, false};
    ASSERT_NE(s_scene.history, nullptr);
    memory_set_exp2_write_hook(on_exp2);
    gpu_set_vblank_callback(on_vblank);
    psx_clear_return_to_lobby();
    psx_scheduler_run(&cpu);
    // Both hooks go before the history is destroyed, because on_vblank uses it.
    gpu_set_vblank_callback(nullptr);
    memory_set_exp2_write_hook(nullptr);
    psx_projection_destroy(s_scene.history);
    RenderPassStats st;
    render_pass_get_stats(&st);
    render_pass_reset_session();

    EXPECT_TRUE(s_scene.exited);
    const uint32_t *result = reinterpret_cast<const uint32_t *>(memory_get_ram_ptr() + (KIT_RESULT_ADDR & 0x1FFFFF));
    EXPECT_EQ(result[1], (uint32_t)KIT_RESULT_PASS) << "the guest drew every triangle of its frames, and only those";
    // With 12 comparisons, 36 transforms are replaced and 24 passes run, two for each comparison.
    // A scene that exits before capture 11 fails here.
    EXPECT_EQ(s_scene.compared, (kLastChecked - kFirstChecked + 1) * 3);
    EXPECT_EQ(s_scene.replaced, 3 * s_scene.compared) << "each pass replaced the three transforms";
    EXPECT_EQ(st.passes, 2 * s_scene.compared);
    EXPECT_EQ(st.spans, 2 * s_scene.compared);
}
}  // namespace
