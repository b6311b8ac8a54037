// What the GPU front end tells the mod runtime through the table the mod layer fills: each
// VBlank before its interrupt is raised, every completed CPU-to-VRAM transfer with its
// rectangle, and the texture bank a shaded textured triangle packet names, which keeps the
// triangle off every renderer but OpenGL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu.h"
#include "gpu_fake_backend.h"
#include "gpu_mod_hooks.h"
#include "psx_irq.h"
#include "psx_test_irq.h"

namespace {

struct Seen {
    std::vector<std::string> calls;
    uint16_t bank = 0;
} s_seen;

void on_vblank(void) { s_seen.calls.push_back(i_stat & 1 ? "vblank(irq raised)" : "vblank"); }
void on_upload(int x, int y, int w, int h) {
    s_seen.calls.push_back("upload(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                           std::to_string(h) + ")");
}
uint16_t on_bank(uint32_t packet, const uint32_t *words, int count) {
    s_seen.calls.push_back("bank(" + std::to_string(packet) + "," + std::to_string(words[0] >> 24) + "," +
                           std::to_string(count) + ")");
    return s_seen.bank;
}

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

class GpuModHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_backend_install();
        gpu_write_gp0(0xE3000000);
        gpu_write_gp0(0xE4000000 | 511u << 10 | 1023u);
        const GpuModHooks hooks = {.vblank = on_vblank, .vram_upload = on_upload, .texture_bank = on_bank};
        gpu_set_mod_hooks(&hooks);
        s_seen = Seen{};
        g_fake_calls.clear();
    }
    void TearDown() override { gpu_set_mod_hooks(nullptr); }
    void triangle() {
        const uint32_t words[] = {0x34000010, xy(0, 0), 0, 0x00000020, xy(8, 0), 0, 0x00000030, xy(0, 8), 0};
        for (int i = 0; i < 9; i++) {
            gpu_set_gp0_source(0x00040000 + 4 * (uint32_t)i);
            gpu_write_gp0(words[i]);
        }
        gpu_set_gp0_source(0xFFFFFFFF);
    }
};

TEST_F(GpuModHooksTest, VblankComesBeforeItsInterruptAndUploadsAfterTheirLastWord) {
    psx_irq_set_stat(0);
    gpu_vblank_tick();
    EXPECT_EQ(i_stat & 1, 1u);
    for (uint32_t w : {0xA0000000u, xy(8, 16), xy(4, 2), 1u, 2u, 3u}) gpu_write_gp0(w);
    EXPECT_EQ(s_seen.calls, (std::vector<std::string>{"vblank"})) << "an unfinished upload is not told";
    gpu_write_gp0(4);
    EXPECT_EQ(s_seen.calls, (std::vector<std::string>{"vblank", "upload(8,16,4,2)"}));
}

TEST_F(GpuModHooksTest, ANamedBankKeepsTheTriangleOffOtherRenderers) {
    triangle();
    EXPECT_EQ(s_seen.calls, (std::vector<std::string>{"bank(262144,52,9)"}));
    EXPECT_EQ(fake_calls_matching({"draw_"}).size(), 1u) << "no bank: drawn as usual";
    s_seen.bank = 7;
    g_fake_calls.clear();
    triangle();
    EXPECT_TRUE(fake_calls_matching({"draw_"}).empty());
}

}  // namespace
