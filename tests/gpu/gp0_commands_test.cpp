// GP0 word streams and the back-end calls they produce: drawing environment, fill, every
// primitive family with its size limits and drawing-area rejection, polylines, transfers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu.h"
#include "gpu_fake_backend.h"
#include "gpu_internal.h"
#include "gpu_vram.h"

namespace {

using Calls = std::vector<std::string>;

// Draw calls only: the per-primitive state calls are checked on their own.
const std::vector<std::string> kDraws = {"draw_", "fill_rect", "copy_rect", "vram_", "set_color_modulation"};

// One table row: the words go to GP0 in order, and want is the exact ordered list of drawing calls
// expected back. An empty want asserts that the stream draws nothing, which is how the size and
// area rejections are expressed.
struct StreamCase {
    const char *name;
    std::vector<uint32_t> words;
    Calls want;
};

class Gp0Stream : public ::testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override {
        // The back end is installed before the area is written, and the log is emptied last, so
        // the two setup writes cannot show up in a case's result.
        fake_backend_install();
        // Drawing area 0..1023 x 0..511 unless a case sets its own.
        gpu_write_gp0(0xE3000000);
        // The corner word packs Y from bit 10 and X in the low ten bits, both inclusive, so 511
        // and 1023 cover the full 1024 by 512 VRAM.
        gpu_write_gp0(0xE4000000 | 511u << 10 | 1023u);
        g_fake_calls.clear();
    }
};

// Besides the calls, the parser must be back at state 0. A case with too few words would leave a
// command half collected and fail here, even if its call list happened to match.
TEST_P(Gp0Stream, ProducesBackEndCalls) {
    for (uint32_t w : GetParam().words) gpu_write_gp0(w);
    EXPECT_EQ(fake_calls_matching(kDraws), GetParam().want);
    EXPECT_EQ(g_gpu.gp0_state, 0u);
}

// Packs a vertex or a size as GP0 expects, X low and Y high. Masking X keeps the sign bits of a
// negative value out of the Y half: xy(-500, 0) is 0x0000FE0C.
uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

// Expected colours are 15-bit: 0x1F00 has green 0x1F, which is 3 in five bits, and 3 << 5 gives
// 96. Palette word 0x7FC1 splits into X 1 * 16 = 16 and Y 511. A polyline's terminator only counts
// after the second vertex: as second vertex, 0x55555555 decodes to 0x555 - 0x800 = -683 on both
// axes, and as second colour 0x50005000 gives green 10 << 5 = 320. Oversized quads are judged per
// half, so one triangle can survive.
INSTANTIATE_TEST_SUITE_P(
    Primitives, Gp0Stream,
    ::testing::Values(
        StreamCase{"fill_rounds_x_down_and_width_up", {0x020000FF, xy(19, 16), xy(17, 32)}, {"fill_rect(16,16,32,32,31)"}},
        StreamCase{"flat_triangle", {0x20001F00, xy(0, 0), xy(10, 0), xy(0, 10)},
                   {"draw_flat_triangle(0,0,10,0,0,10,96)"}},
        StreamCase{"flat_triangle_span_1000_drawn", {0x20000000, xy(-500, 0), xy(500, 0), xy(0, 10)},
                   {"draw_flat_triangle(-500,0,500,0,0,10,0)"}},
        StreamCase{"flat_triangle_span_1100_dropped", {0x20000000, xy(-600, 0), xy(500, 0), xy(0, 10)}, {}},
        StreamCase{"offset_applied", {0xE5000000 | 20u << 11 | 10u, 0x20000000, xy(0, 0), xy(4, 0), xy(0, 4)},
                   {"draw_flat_triangle(10,20,14,20,10,24,0)"}},
        StreamCase{"outside_area_dropped",
                   {0xE4000000 | 100u << 10 | 100u, 0x20000000, xy(200, 200), xy(210, 200), xy(200, 210)}, {}},
        StreamCase{"shaded_triangle", {0x300000FF, xy(0, 0), 0x0000FF00, xy(8, 0), 0x00FF0000, xy(0, 8)},
                   {"draw_gouraud_triangle(0,0,31,8,0,992,0,8,31744)"}},
        StreamCase{"textured_triangle",
                   {0x24808080, xy(0, 0), 0x7FC10000u | 0x0201, xy(16, 0), 0x00250000u | 0x0211, xy(0, 16), 0x1202},
                   {"set_color_modulation(128,128,128,0)",
                    "draw_textured_triangle(0,0,1,2,16,0,17,2,0,16,2,18,16,511,37)"}},
        StreamCase{"shaded_textured_triangle",
                   {0x34000010, xy(0, 0), 0x00000000, 0x00000020, xy(8, 0), 0x00000000, 0x00000030, xy(0, 8), 0},
                   {"draw_shaded_textured_triangle(0,0,0,0,16,8,0,0,0,32,0,8,0,0,48,0,0,0,0)"}},
        StreamCase{"shaded_quad_first_half_too_wide",
                   {0x38000000, xy(-600, 0), 0, xy(500, 0), 0, xy(-100, 10), 0, xy(500, 10)},
                   {"draw_gouraud_triangle(-100,10,0,500,0,0,500,10,0)"}},
        StreamCase{"flat_quad_two_halves", {0x28000000, xy(0, 0), xy(8, 0), xy(0, 8), xy(8, 8)},
                   {"draw_flat_triangle(0,0,8,0,0,8,0)", "draw_flat_triangle(0,8,8,0,8,8,0)"}},
        StreamCase{"semi_flat_square_is_one_rect", {0x2A000000, xy(0, 0), xy(8, 0), xy(0, 8), xy(8, 8)},
                   {"draw_flat_rect(0,0,8,8,0)"}},
        StreamCase{"sprite_quad_is_textured_rect",
                   {0x2C808080, xy(10, 20), 0, xy(42, 20), 0x00000020, xy(10, 52), 0x2000, xy(42, 52), 0x2020},
                   {"set_color_modulation(128,128,128,0)", "draw_textured_rect(10,20,32,32,0,0,0,0,0)"}},
        StreamCase{"mirrored_sprite_quad_is_scaled",
                   {0x2C808080, xy(10, 20), 0x20, xy(42, 20), 0, xy(10, 52), 0x2020, xy(42, 52), 0x2000},
                   {"set_color_modulation(128,128,128,0)", "draw_textured_rect_scaled(10,20,32,32,32,0,0,32,0,0,0)"}},
        StreamCase{"line_dx_1023_drawn", {0x40000000, xy(-512, 0), xy(511, 0)}, {"draw_line(-512,0,511,0,0)"}},
        StreamCase{"line_dx_1024_dropped", {0x40000000, xy(-512, 0), xy(512, 0)}, {}},
        StreamCase{"shaded_line", {0x500000FF, xy(0, 0), 0x0000FF00, xy(5, 5)}, {"draw_shaded_line(0,0,31,5,5,992)"}},
        StreamCase{"rect_width_0x400_is_1023", {0x60000000, xy(0, 0), 0x00100400}, {"draw_flat_rect(0,0,1023,16,0)"}},
        StreamCase{"rect_height_0x200_is_511", {0x60000000, xy(0, 0), 0x02000010}, {"draw_flat_rect(0,0,16,511,0)"}},
        StreamCase{"textured_rect_width_1024_draws_nothing", {0x64808080, xy(0, 0), 0, 0x00100400}, {}},
        StreamCase{"textured_rect", {0x65000000, xy(4, 4), 0x7FC00000u | 0x0403, 0x00080010},
                   {"set_color_modulation(0,0,0,1)", "draw_textured_rect(4,4,16,8,3,4,0,511,0)"}},
        StreamCase{"dot_outside_area_dropped", {0xE4000000 | 100u << 10 | 100u, 0x68000000, xy(200, 200)}, {}},
        StreamCase{"textured_dot_outside_area_drawn", {0xE4000000 | 100u << 10 | 100u, 0x6C000000, xy(200, 200), 0},
                   {"set_color_modulation(0,0,0,0)", "draw_textured_rect(200,200,1,1,0,0,0,0,0)"}},
        StreamCase{"rect8_outside_area_dropped", {0xE4000000 | 100u << 10 | 100u, 0x70000000, xy(200, 200)}, {}},
        StreamCase{"rect16_never_rejected", {0xE4000000 | 100u << 10 | 100u, 0x78000000, xy(200, 200)},
                   {"draw_flat_rect(200,200,16,16,0)"}},
        StreamCase{"textured_rect8", {0x74000000, xy(1, 2), 0x0000}, {"set_color_modulation(0,0,0,0)",
                                                                       "draw_textured_rect(1,2,8,8,0,0,0,0,0)"}},
        StreamCase{"copy", {0x80000000, xy(1, 2), xy(3, 4), 0}, {"copy_rect(1,2,3,4,1024,512)"}},
        StreamCase{"nops", {0x00000000, 0x01000000, 0x03000000, 0xE0000000, 0xE7000000, 0xFF000000}, {}},
        StreamCase{"flat_polyline_second_vertex_not_terminator",
                   {0x48000000, xy(-600, -400), 0x55555555, xy(-600, -600), 0x55555555},
                   {"draw_line(-600,-400,-683,-683,0)", "draw_line(-683,-683,-600,-600,0)"}},
        StreamCase{"shaded_polyline_terminator_as_second_colour", {0x580000FF, xy(0, 0), 0x50005000, xy(4, 4), 0x50005000},
                   {"draw_shaded_line(0,0,31,4,4,320)"}},
        StreamCase{"polyline_long_segment_skipped", {0x48000000, xy(-600, 0), xy(600, 0), xy(600, 10), 0x55555555},
                   {"draw_line(600,0,600,10,0)"}}),
    [](const auto &i) { return std::string(i.param.name); });

// Unlike Gp0Stream, this fixture leaves the drawing area unset and the log uncleared. Tests that
// draw must write 0xE3 and 0xE4 themselves, and those that compare the whole log rely on the
// install leaving it empty.
class Gp0 : public ::testing::Test {
protected:
    void SetUp() override { fake_backend_install(); }
};

// Compares the complete log, so each command must produce exactly one back-end call, in the order
// written.
TEST_F(Gp0, EnvironmentCommandsSetStateAndBackEnd) {
    gpu_write_gp0(0xE1000000 | 0x7FF);
    // Only the low 20 bits are the window: 0xABCDEF becomes 0xBCDEF, which is 773615.
    gpu_write_gp0(0xE2ABCDEF);
    // A top of 600 lies below the last VRAM row, yet it is kept unclamped. The back end hears
    // about this corner at once, with the other corner still 0, hence the two area calls in the
    // expected list.
    gpu_write_gp0(0xE3000000 | 600u << 10 | 5u);
    gpu_write_gp0(0xE4000000 | 239u << 10 | 319u);
    // Both offsets are signed 11-bit fields: 0x7FF is -1 and 0x400, the sign bit alone, is -1024.
    gpu_write_gp0(0xE5000000 | 0x400u << 11 | 0x7FFu);
    gpu_write_gp0(0xE6000003);
    EXPECT_EQ(g_gpu.draw_area_left, 5u);
    EXPECT_EQ(g_gpu.draw_area_top, 600u);
    EXPECT_EQ(g_gpu.draw_offset_x, -1);
    EXPECT_EQ(g_gpu.draw_offset_y, -1024);
    // The mask skips status bits 13 and 14. Bits 0 to 10 come from the 0xE1 word and bits 11 and
    // 12 from the 0xE6 word, while bit 15 is compared and must be clear.
    EXPECT_EQ(gpu_read_gpustat() & 0x9FFF, 0x1FFFu);   // page, blend, depth, dither, display, masks
    const Calls want = {"set_dither(1)",
                        "set_texture_window(773615)",
                        "set_draw_area(5,600,0,0)",
                        "set_draw_area(5,600,319,239)",
                        "set_draw_offset(-1,-1024)",
                        "set_mask_bits(1,1)"};
    EXPECT_EQ(g_fake_calls, want);
    uint64_t env = 0;
    gpu_get_gp0_stats(nullptr, nullptr, nullptr, &env, nullptr);
    // A lower bound is used because the counter may already hold commands from earlier tests in
    // the same process. The null pointers show that a caller can ask for a single counter.
    EXPECT_GE(env, 6u);
}

// The perspective and precise calls are expected even though this triangle has no such data.
// Sending zeros ahead of the draw stops values from an earlier primitive applying to this one, so
// the order matters as much as the content.
TEST_F(Gp0, PrimitiveStateCallsPrecedeTheDraw) {
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 511u << 10 | 1023u);
    gpu_write_gp0(0xE1000040);   // blend mode 2
    g_fake_calls.clear();
    // 0x22 is the flat triangle with the semi-transparency bit set. The call therefore reads
    // (1,2): enabled, with mode 2 taken from bits 5 and 6 of the 0xE1 word above.
    gpu_write_gp0(0x22000000);
    gpu_write_gp0(xy(0, 0));
    gpu_write_gp0(xy(1, 0));
    gpu_write_gp0(xy(0, 1));
    const Calls want = {"set_semi_transparency(1,2)", "set_perspective_triangle(0,0,0,0)",
                        "set_precise_triangle(0,0,0,0,0,0,0)", "draw_flat_triangle(0,0,1,0,0,1,0)"};
    EXPECT_EQ(g_fake_calls, want);
}

// A textured polygon carries its page in the high half of the second texture word, and it stays in
// force afterwards. Here 0x1A5 gives page X 5, blend mode 1 and colour depth 3.
TEST_F(Gp0, TexturedTriangleSetsPageForFollowingRectangle) {
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 511u << 10 | 1023u);
    for (uint32_t w : {0x24000000u, xy(0, 0), 0u, xy(4, 0), 0x01A50000u, xy(0, 4), 0u}) gpu_write_gp0(w);
    EXPECT_EQ(g_gpu.texpage_x, 5u);
    EXPECT_EQ(g_gpu.semi_transparency, 1u);
    EXPECT_EQ(g_gpu.texpage_colors, 3u);
    g_fake_calls.clear();
    // A rectangle has no page field of its own, so it must be drawn with the polygon's page: 0x1A5
    // is 421.
    for (uint32_t w : {0x7C000000u, xy(0, 0), 0u}) gpu_write_gp0(w);
    EXPECT_EQ(fake_calls_matching({"draw_"}), Calls{"draw_textured_rect(0,0,16,16,0,0,0,0,421)"});
}

// Three pixels need two data words, since each word holds two pixels, low half first. State 2 is
// the data phase, during which GP0 words are pixels and not commands.
TEST_F(Gp0, UploadStreamsIntoVramAndCommitsOnce) {
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(xy(10, 20));
    gpu_write_gp0(xy(3, 1));
    EXPECT_EQ(g_gpu.gp0_state, 2u);
    gpu_write_gp0(0x22221111);
    // The first word is already in VRAM before the transfer ends, so pixels are stored as they
    // arrive.
    EXPECT_EQ(vram[20 * 1024 + 11], 0x2222);
    gpu_write_gp0(0x44443333);   // high half beyond the last pixel is dropped
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(vram[20 * 1024 + 12], 0x3333);
    EXPECT_EQ(vram[20 * 1024 + 13], 0);
    // The back end is told of the rectangle once, between the open and close calls, however many
    // words were needed.
    const Calls want = {"vram_upload_open(1)", "vram_transfer_in(10,20,3,1)", "vram_upload_open(0)"};
    EXPECT_EQ(g_fake_calls, want);
}

// A size word of 0 means the maximum, 1024 by 512. That is 524288 pixels, or 262144 words at two
// per word.
TEST_F(Gp0, WholeVramUploadTakes262144Words) {
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(0);
    gpu_write_gp0(0);
    // Stops one word short, so that the state check proves the transfer ends on exactly the last
    // word and not before.
    for (int i = 0; i < 262143; i++) gpu_write_gp0(0x00010001);
    EXPECT_EQ(g_gpu.gp0_state, 2u);
    gpu_write_gp0(0x00010001);
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(vram[511 * 1024 + 1023], 1);
}

TEST_F(Gp0, UploadMaskBits) {
    vram[0] = 0x8000;
    // Value 3 turns on both bits: new pixels get bit 15 set, and pixels that already have it are
    // left alone.
    gpu_write_gp0(0xE6000003);
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(0);
    gpu_write_gp0(xy(2, 1));
    // The low half, 4, aims at the protected pixel and is discarded. The high half, 5, lands on a
    // clear pixel and becomes 0x8005.
    gpu_write_gp0(0x00050004);
    EXPECT_EQ(vram[0], 0x8000);       // protected by the mask check
    EXPECT_EQ(vram[1], 0x8005);       // stored with the mask bit
}

// The upload is abandoned before its first data word. The reset must still send the close call, or
// the back end would stay in its upload state, and it must not report a transfer.
TEST_F(Gp0, Gp1ClearClosesAnOpenUpload) {
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(0);
    gpu_write_gp0(xy(4, 4));
    g_fake_calls.clear();
    gpu_write_gp1(0x01000000);
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(g_fake_calls, Calls{"vram_upload_open(0)"});
}

TEST_F(Gp0, PacketKeyIsTheFirstWordsAddressAndSurvivesPolylines) {
    gpu_set_gp0_source(0x80010000);
    gpu_write_gp0(0x20000000);
    // The source moves on with each word, but the key has to stay at the command word's address,
    // because lookups of per-packet data depend on it.
    gpu_set_gp0_source(0x80010004);
    gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80010000u);
    gpu_write_gp0(0);
    gpu_write_gp0(0);
    // The polyline comes from another address and still leaves the previous packet's key in place.
    gpu_set_gp0_source(0x80020000);
    for (uint32_t w : {0x48000000u, 0u, 0u, 0x55555555u}) gpu_write_gp0(w);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80010000u);
}

// The counters run on across tests, so differences are compared, not totals.
TEST_F(Gp0, CountersFollowCommands) {
    uint64_t before[5], after[5];
    gpu_get_gp0_stats(&before[0], &before[1], &before[2], &before[3], &before[4]);
    const uint64_t writes = gpu_get_gp0_count();
    // The baseline for opcode 0x02 is read through 0x102, which relies on the lookup using only
    // the low eight bits of the number.
    const uint32_t fills = gpu_get_opcode_count(0x102);
    // One no-op, one fill, one triangle, one environment command and one copy, so each of the five
    // counters moves by 1. The words add up to 1 + 3 + 4 + 1 + 4 = 13.
    for (uint32_t w : {0x00000000u, 0x02000000u, 0u, 0u, 0x20000000u, 0u, 0u, 0u, 0xE1000000u, 0x80000000u, 0u, 0u, 0u})
        gpu_write_gp0(w);
    gpu_get_gp0_stats(&after[0], &after[1], &after[2], &after[3], &after[4]);
    for (int i = 0; i < 5; i++) EXPECT_EQ(after[i] - before[i], 1u) << "counter " << i;
    EXPECT_EQ(gpu_get_gp0_count() - writes, 13u);
    EXPECT_EQ(gpu_get_opcode_count(0x02) - fills, 1u);
    // A shaded textured quad has four vertices of colour, position and texture word, so 12. A
    // polyline has no fixed length and reports -1, and an unknown command reports 0.
    EXPECT_EQ(gpu_gp0_command_word_count(0x3C), 12);
    EXPECT_EQ(gpu_gp0_command_word_count(0x5A), -1);
    EXPECT_EQ(gpu_gp0_command_word_count(0xF5), 0);
}

// Count of the lines of text that contain needle.
int lines_with(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

// Logging is once per command number, not per word, so the second 0xF5 and the second 0x1F stay
// silent although their parameters differ.
TEST_F(Gp0, UnknownAndUnimplementedCommandsAreLoggedOnceAndIgnored) {
    ::testing::internal::CaptureStderr();
    for (uint32_t w : {0xF5000000u, 0xF5123456u, 0x1F000001u, 0xFE000000u, 0x1F000002u}) gpu_write_gp0(w);
    // If an ignored command had claimed parameter words, this word would be swallowed and the page
    // would not change.
    gpu_write_gp0(0xE1000000 | 0x25);   // the next word is a command of its own
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(g_gpu.texpage_x, 5u);
    EXPECT_EQ(g_gpu.semi_transparency, 1u);
    EXPECT_EQ(lines_with(err, "GPU GP0 unknown command 0xF5 (word 0xF5000000) ignored"), 1) << err;
    EXPECT_EQ(lines_with(err, "0xF5123456"), 0) << err;
    EXPECT_EQ(lines_with(err, "GPU GP0 unknown command 0xFE (word 0xFE000000) ignored"), 1) << err;
    EXPECT_EQ(lines_with(err, "GPU GP0 unimplemented command 0x1F (word 0x1F000001) ignored"), 1) << err;
    // The total guards against extra messages that the specific checks above would miss.
    EXPECT_EQ(lines_with(err, "GPU GP0"), 3) << err;

    ::testing::internal::CaptureStderr();
    fake_backend_install();   // a machine reset logs a command number again
    gpu_write_gp0(0xF5000000);
    EXPECT_EQ(lines_with(::testing::internal::GetCapturedStderr(), "GPU GP0 unknown command 0xF5"), 1);
}

}  // namespace
