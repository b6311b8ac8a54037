// Guest programs built from source run by psxrun under the Vulkan renderer (no window, no X
// server) and the software rasteriser, under the validation layer: the VRAM a program leaves,
// dumped through the renderer's read-back, is the software run's word for word, shaded and
// semi-transparent primitives and lines included; a save state taken under one renderer and
// loaded under the other goes on with the picture it was taken with.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "vk_validation.h"

namespace {
std::vector<uint16_t> vram_of(const std::string &program, bool vulkan, std::vector<std::string> more = {}) {
    PsxTempDir dir;
    const std::string dump = (dir.path() / "vram.bin").string();
    std::vector<std::string> args = {"--exe", std::string(PSX_GUEST_DIR) + "/" + program + ".exe", "--dump-vram", dump};
    if (vulkan) args.insert(args.end(), {"--renderer", "vulkan"});
    args.insert(args.end(), more.begin(), more.end());
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
    EXPECT_EQ(r.status, 0) << program << (vulkan ? " under Vulkan" : " in software") << "\n" << r.out << r.err;
    std::ifstream f(dump, std::ios::binary);
    std::vector<uint16_t> words(1024 * 512);
    f.read(reinterpret_cast<char *>(words.data()), (std::streamsize)(words.size() * 2));
    return f.gcount() == (std::streamsize)(words.size() * 2) ? words : std::vector<uint16_t>{};
}

class VkGuestVram : public ::testing::TestWithParam<const char *> {};

TEST_P(VkGuestVram, EqualsTheSoftwareVramWordForWord) {
    const std::string program = GetParam();
    vk_validation_log_clear();
    const std::vector<uint16_t> ref = vram_of(program, false);
    const std::vector<uint16_t> out = vram_of(program, true);
    ASSERT_FALSE(ref.empty());
    ASSERT_FALSE(out.empty());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] != ref[i] && !differ++) first = i;
    EXPECT_EQ(differ, 0u) << "first at (" << first % 1024 << ", " << first / 1024 << ")";
    EXPECT_EQ(vk_validation_log(), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, VkGuestVram,
                         ::testing::Values("gpu_transfers", "gpu_random_exact", "gpu_draw", "gpu_random_shaded"),
                         [](const auto &i) { return std::string(i.param); });

size_t words_differing(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
    if (a.size() != b.size() || a.empty()) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

// gpu_restage draws every frame over what the earlier ones left. A state saved at VBlank 20 of a
// 40-VBlank run and loaded at VBlank 1 of a 21-VBlank run ends on the same frame; the loaded run
// must leave that run's VRAM whichever renderer saved and whichever loaded.
TEST(VkPsxrun, AStateSavedUnderOneRendererGoesOnUnderTheOtherWithItsPicture) {
    vk_validation_log_clear();
    PsxTempDir states;
    const std::string sw_dir = (states.path() / "software").string(), vk_dir = (states.path() / "vulkan").string();
    const std::vector<uint16_t> ref = vram_of("gpu_restage", false, {"--state-dir", sw_dir, "--save-slot", "0@20",
                                                                      "--frames", "40"});
    EXPECT_EQ(words_differing(vram_of("gpu_restage", true, {"--state-dir", vk_dir, "--save-slot", "0@20", "--frames",
                                                            "40"}), ref), 0u) << "the Vulkan run that saved";
    for (const bool vulkan_loads : {true, false}) {
        const std::vector<uint16_t> loaded = vram_of(
            "gpu_restage", vulkan_loads, {"--state-dir", vulkan_loads ? sw_dir : vk_dir, "--load-slot", "0", "--frames", "21"});
        EXPECT_EQ(words_differing(loaded, ref), 0u) << (vulkan_loads ? "saved in software, loaded under Vulkan"
                                                                     : "saved under Vulkan, loaded in software");
    }
    EXPECT_EQ(vk_validation_log(), "");
}

TEST(VkPsxrun, WithoutAVulkanDriverTheRunStopsWithOneLine) {
    PsxTempDir dir;
    const std::string none = (dir.path() / "none.json").string();
    setenv("VK_ICD_FILENAMES", none.c_str(), 1);
    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--exe", std::string(PSX_GUEST_DIR) + "/gpu_transfers.exe", "--renderer", "vulkan"});
    unsetenv("VK_ICD_FILENAMES");
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find("--renderer vulkan: no Vulkan device here"), std::string::npos) << r.out << r.err;
}
}  // namespace
