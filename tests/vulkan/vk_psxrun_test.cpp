// Guest programs built from source run by psxrun under the Vulkan renderer (no window, no X
// server) and the software rasteriser, under the validation layer: the VRAM a program leaves,
// dumped through the renderer's read-back, is the software run's word for word, shaded and
// semi-transparent primitives and lines included.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "vk_validation.h"

namespace {
std::vector<uint16_t> vram_of(const std::string &program, bool vulkan) {
    PsxTempDir dir;
    const std::string dump = (dir.path() / "vram.bin").string();
    std::vector<std::string> args = {"--exe", std::string(PSX_GUEST_DIR) + "/" + program + ".exe", "--dump-vram", dump};
    if (vulkan) args.insert(args.end(), {"--renderer", "vulkan"});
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
