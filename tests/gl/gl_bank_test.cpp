// Texture banks: selection by the low 16 bits of the id, refusals (no pixels, dual raster
// outside a netplay profile that needs banks), forgetting ranges, and a shaded textured packet
// naming a bank drawing the same picture as the packet without one over VRAM that holds the
// bank's words.
#include <algorithm>

#include "gl_fixture.h"
#include "gl_recorder.h"
#include "gl_rth_internal.h"
#include "gpu_backend.h"
#include "gpu_mod_hooks.h"
#include "gpu_services.h"
#include "cpu_state.h"
#include "frame_gen_internal.h"
#include "psx_loadstore.h"
#include "psx_test_machine.h"
#include "ws_bg2d.h"

namespace {

constexpr int kBankW = 256, kBankH = 256;
std::vector<uint16_t> s_bank_words;
int s_netplay = 0, s_needs_banks = 0;
uint16_t s_packet_bank = 0;

// Every odd bank has pixels; even ones have none.
const uint16_t *fake_pixels(int bank, int *w, int *h) {
    if (!(bank & 1)) return nullptr;
    *w = kBankW;
    *h = kBankH;
    return s_bank_words.data();
}
int fake_netplay(void) { return s_netplay; }
int fake_needs_banks(void) { return s_needs_banks; }
uint16_t fake_packet_bank(uint32_t, const uint32_t *, int) { return s_packet_bank; }
// The precision record a bank packet carries while s_precise is set: the vertices of the two
// triangles of gp0_sprite(400, 300), in turn, moved to (50.5, 40) before the drawing offset.
bool s_precise = false;
int s_precision_asked;
int fake_precision(uint32_t, float *q3, float *xy6) {
    const int triangle = s_precision_asked++ & 1;
    if (!s_precise) return 0;
    const float first[6] = {0, 0, 64, 0, 0, 64}, second[6] = {64, 0, 0, 64, 64, 64};
    for (int k = 0; k < 6; k++) xy6[k] = (triangle ? second : first)[k] + (k & 1 ? 40.0f : 50.5f);
    for (int k = 0; k < 3; k++) q3[k] = 1.0f;
    return 1;
}

const GlRendererHooks kHooks = {fake_netplay, nullptr, nullptr, nullptr, nullptr, nullptr, fake_pixels,
                                fake_needs_banks};

class GlBank : public GlTest {
protected:
    void SetUp() override {
        s_bank_words.resize((size_t)kBankW * kBankH);
        uint32_t x = 0x9E3779B9u;
        for (uint16_t &w : s_bank_words) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            w = (uint16_t)x;
        }
        s_netplay = s_needs_banks = 0;
        s_packet_bank = 0;
        gl_renderer_set_hooks(&kHooks);
    }
    // A machine a test started on its own CPU forgets it: the next test must not reach it.
    void TearDown() override {
        gl_renderer_set_hooks(nullptr);
        gpu_set_mod_hooks(nullptr);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gl_renderer_set_hd_texture_mode(0);
        rth_state().upload_open = 0;
        GlTest::TearDown();
        gr_set_backend(0);
        psx_machine_reset();
    }
};

TEST_F(GlBank, SelectionAndForgettingFollowTheIdsLowBits) {
    ASSERT_TRUE(start());
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(5), 1);
    const GLuint five = bank_texture(5);
    EXPECT_NE(five, 0u);
    EXPECT_EQ(bank_selected_texture(), five);
    EXPECT_EQ(gl_renderer_select_texture_bank(6), 0) << "no pixels";
    EXPECT_EQ(bank_selected_texture(), five) << "a refusal keeps the selection";
    EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1) << "0x10000 is bank 0";
    EXPECT_EQ(bank_selected_texture(), 0u);
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(0x10005), 1);
    EXPECT_EQ(bank_selected_texture(), five) << "the same texture, made once";
    EXPECT_EQ(bank_selected_live_clut(), 1);

    ASSERT_EQ(gl_renderer_select_texture_bank(65535), 1);
    struct Forget {
        unsigned first, count;
        bool forgotten;
    };
    for (const Forget &f : {Forget{65535, 2, false}, Forget{65535, 0xFFFFFFFFu, false}, Forget{0, 65535, false},
                            Forget{65535, 0, false}, Forget{65535, 1, true}}) {
        gl_renderer_forget_texture_bank_range(f.first, f.count);
        EXPECT_EQ(bank_texture(65535) == 0, f.forgotten) << f.first << " + " << f.count;
    }
    EXPECT_EQ(bank_selected_texture(), 0u) << "the selected bank was forgotten";
    EXPECT_NE(bank_texture(5), 0u);
    gl_renderer_forget_texture_bank_range(1, 65535);
    EXPECT_EQ(bank_texture(5), 0u);
}

TEST_F(GlBank, DualRasterRefusesBanksUnlessNetplayNeedsThem) {
    ASSERT_TRUE(start());
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    s_netplay = 1;
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0) << "netplay without a profile needing banks";
    s_needs_banks = 1;
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 1);
    gl_renderer_set_cpu_auth_dual(0);
    g_glr.hd_native_authority = 1;
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
}

// Switching HD-native authority on makes the CPU copy current and drops the bank selection (banks
// are refused under it); while the render thread's VRAM upload is open the switch waits for its
// close. Switching off sends the CPU copy to GL again.
TEST_F(GlBank, HdNativeAuthorityDropsTheSelectionAndWaitsForAnOpenUpload) {
    ASSERT_TRUE(start());
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(5), 1);
    GL_BACKEND.fill_rect(0, 0, 16, 16, 0x7C00);   // drawn by GL only
    rth_state().upload_open = 1;
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(g_glr.hd_native_authority, 0) << "waits for the upload to close";
    EXPECT_NE(bank_selected_texture(), 0u);
    GL_RT_BACKEND.vram_upload_open(0);
    EXPECT_EQ(g_glr.hd_native_authority, 1);
    EXPECT_EQ(bank_selected_texture(), 0u);
    EXPECT_EQ(bank_selected_live_clut(), 0);
    EXPECT_EQ(vram[8 * 1024 + 8], 0x7C00) << "GL's drawing came back to the CPU copy";
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 0);

    vram[100 * 1024 + 100] = 0x1111;   // the software rasteriser's word
    fg_state().on.store(1);
    fg_state().have_last = 1;
    gl_renderer_set_hd_texture_mode(0);
    fg_capture_check_broken();
    EXPECT_EQ(fg_state().have_last, 0) << "frame generation's captures from before the switch are dropped";
    fg_state_reset();
    EXPECT_EQ(g_glr.hd_native_authority, 0);
    EXPECT_EQ(read_vram()[100 * 1024 + 100], 0x1111) << "restaged into GL";
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 1);
}

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

// A 64 x 64 sprite of 4-bit texels of page 0 with the CLUT at (32, 250), as two shaded textured
// triangles at (x, y).
void gp0_sprite(int x, int y) {
    const uint32_t clut = 250u << 6 | 32u >> 4, page = 0;
    const uint32_t first[9] = {0x34808080, xy(x, y),      clut << 16,          0x808080, xy(x + 64, y),
                               page << 16 | 64,          0x808080, xy(x, y + 64), 64u << 8};
    const uint32_t second[9] = {0x34808080, xy(x + 64, y), clut << 16 | 64, 0x808080, xy(x, y + 64),
                                page << 16 | 64u << 8,    0x808080, xy(x + 64, y + 64), 64u << 8 | 64};
    for (uint32_t w : first) gpu_write_gp0(w);
    for (uint32_t w : second) gpu_write_gp0(w);
}

// The bank's words into VRAM's top-left 256 x 256 through a GP0 upload.
void gp0_upload_bank(void) {
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(xy(0, 0));
    gpu_write_gp0(xy(kBankW, kBankH));
    for (size_t i = 0; i < s_bank_words.size(); i += 2)
        gpu_write_gp0((uint32_t)s_bank_words[i] | (uint32_t)s_bank_words[i + 1] << 16);
}

TEST_F(GlBank, APacketFromABankDrawsWhatVramHoldingTheBankDraws) {
    ASSERT_TRUE(start());
    gr_set_backend(1);
    const GpuModHooks mods = {.vblank = nullptr, .vram_upload = nullptr, .texture_bank = fake_packet_bank};
    gpu_set_mod_hooks(&mods);
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 511u << 10 | 1023u);
    gpu_write_gp0(0xE5000000);
    GL_BACKEND.fill_rect(0, 0, 256, 256, 0x1234);   // VRAM's own texels differ from the bank's

    s_packet_bank = 9;
    gp0_sprite(400, 300);
    EXPECT_EQ(bank_selected_texture(), 0u) << "the packet deselects its bank";
    s_packet_bank = 0;
    gp0_upload_bank();
    gp0_sprite(600, 300);

    const std::vector<uint16_t> out = read_vram();
    int differ = 0, drawn = 0;
    for (int y = 300; y < 364; y++)
        for (int x = 0; x < 64; x++) {
            const uint16_t a = out[(size_t)y * 1024 + 400 + x], b = out[(size_t)y * 1024 + 600 + x];
            differ += a != b;
            drawn += a != 0;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(drawn, 64 * 64 / 2) << "the sprite has texels";
}

// Pixels drawn (non-zero) in a rectangle of VRAM as read back.
int drawn_in(const std::vector<uint16_t> &vram, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += vram[(size_t)y * 1024 + x] != 0;
    return n;
}

TEST_F(GlBank, OnlyBankPacketsAskForTheirPrecisionRecordAndTheRecordMovesTheirTriangles) {
    ASSERT_TRUE(start());
    gr_set_backend(1);
    const GpuModHooks mods = {.vblank = nullptr, .vram_upload = nullptr, .texture_bank = fake_packet_bank,
                              .texture_precision = fake_precision};
    gpu_set_mod_hooks(&mods);
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 511u << 10 | 1023u);
    gpu_write_gp0(0xE5000000 | 8u << 11 | 4u);   // drawing offset (4, 8)
    s_packet_bank = 9;
    s_precise = true;
    s_precision_asked = 0;
    gp0_sprite(400, 300);
    EXPECT_EQ(s_precision_asked, 2) << "asked for each bank triangle";
    EXPECT_EQ(drawn_in(read_vram(), 400, 300, 480, 380), 0) << "not drawn at the packet's own vertices";

    s_precise = false;
    gp0_sprite(400, 300);
    EXPECT_GT(drawn_in(read_vram(), 404, 308, 468, 372), 64 * 64 / 2) << "without the record: the packet's vertices";
    s_packet_bank = 0;
    s_precision_asked = 0;
    gp0_sprite(600, 300);
    EXPECT_EQ(s_precision_asked, 0) << "a packet naming no bank carries no record";
}

// A 16x16 sprite of a 2D-background host packet whose slot names a bank: texels from the bank,
// CLUT entries from live VRAM (outside the 256 x 256 bank, where the bank has none); the same
// sprite drawn plainly over VRAM holding the bank's words is the picture, and the marker's bit 31
// mirrors it.
TEST_F(GlBank, AHostPacketSpriteReadsItsBankThroughTheLiveClut) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    ASSERT_TRUE(start());
    gr_set_backend(1);
    gpu_write_gp0(0xE1000000);   // page 0, 4-bit texels
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 511u << 10 | 1023u);
    gpu_write_gp0(0xE5000000);
    GL_BACKEND.fill_rect(0, 0, 256, 256, 0x1234);   // VRAM's own texels differ from the bank's
    for (int i = 0; i < 16; i++) GL_BACKEND.fill_rect(i, 400, 1, 1, (uint16_t)(0x0421 * (i + 1)));
    const uint32_t clut = 400u << 6, uv = 24u << 8 | 40u;
    gpu_ws_bg2d_set_host_arena(0x80100000, 4096);
    auto host_sprite = [&](int x, uint32_t mirror) {
        psx_write_word(0x80100030, 9u << 16);                    // bank 9, view x 0
        psx_write_word(0x8010003C, mirror | 0x51544248u);        // the marker that carries a bank
        const uint32_t words[3] = {0x7C808080, xy(x, 300), clut << 16 | uv};
        for (int i = 0; i < 3; i++) {
            gpu_set_gp0_source(0x00100024 + 4 * i);
            gpu_write_gp0(words[i]);
        }
        gpu_set_gp0_source(0xFFFFFFFFu);
    };
    host_sprite(400, 0);
    host_sprite(450, 0x80000000u);
    EXPECT_EQ(bank_selected_texture(), 0u) << "the packet deselects its bank";
    gp0_upload_bank();
    for (uint32_t w : {0x7C808080u, xy(600, 300), clut << 16 | uv}) gpu_write_gp0(w);

    const std::vector<uint16_t> out = read_vram();
    int differ = 0, mirrored = 0, drawn = 0;
    for (int y = 300; y < 316; y++)
        for (int x = 0; x < 16; x++) {
            const uint16_t a = out[(size_t)y * 1024 + 400 + x], b = out[(size_t)y * 1024 + 600 + x];
            differ += a != b;
            mirrored += out[(size_t)y * 1024 + 450 + x] != out[(size_t)y * 1024 + 400 + 15 - x];
            drawn += a != 0;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(mirrored, 0);
    EXPECT_GT(drawn, 16 * 16 / 2) << "the sprite has texels";
}

}  // namespace
