// Where presents put the picture in the window, and the timing records they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu_renderer_contexts.h"
#include "vk_internal.h"

namespace {
struct LetterboxCase {
    int W, H, num, den, height;   // height: a CPU frame's rows (0: a VRAM present)
    VkRect want;
};

TEST(VkLetterbox, PlacesThePictureByItsAspect) {
    const LetterboxCase cases[] = {
        {1920, 1080, 4, 3, 0, {240, 0, 1680, 1080}},    // pillarbox
        {1024, 1024, 4, 3, 0, {0, 128, 1024, 896}},     // letterbox
        {1920, 1080, 16, 9, 0, {0, 0, 1920, 1080}},     // the display aspect fills the window
        {1280, 960, 4, 3, 0, {0, 0, 1280, 960}},
        {1920, 1080, 0, 3, 0, {240, 0, 1680, 1080}},    // a bad aspect counts as 4:3
        {1920, 1080, 4, 3, 224, {240, 36, 1680, 1044}}, // short CPU frames keep their rows' height
        {1920, 1080, 4, 3, 240, {240, 0, 1680, 1080}},
        {1920, 1080, 4, 3, 480, {240, 0, 1680, 1080}},
        {640, 480, 4, 3, 1, {0, 239, 640, 241}},
    };
    for (const LetterboxCase &c : cases) {
        VkRect r = vk_letterbox(c.W, c.H, c.num, c.den);
        if (c.height) r = vk_letterbox_cpu(r, c.height);
        EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{c.want.x0, c.want.y0, c.want.x1, c.want.y1}))
            << c.W << "x" << c.H << " " << c.num << ":" << c.den << " rows " << c.height;
    }
}

TEST(VkLetterbox, WideSurfacesShowTheirCentreAtFourThree) {
    // 568 wide with margins of 124: the 320 centre columns at 4:3, the picture 568/320 as wide.
    VkRect r = vk_letterbox_wide(1920, 1080, 568, 124);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.x1, 1920);
    EXPECT_EQ(r.y1 - r.y0, 1920 * 3 * 320 / (4 * 568));
    EXPECT_EQ(r.y0, (1080 - (r.y1 - r.y0)) >> 1);
    // A wider window: full height, the width from the centre's aspect.
    r = vk_letterbox_wide(1920, 600, 424, 52);
    EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{430, 0, 1490, 600}));
}

std::string perf_json(unsigned max_records, int size = 1 << 16) {
    std::string buf((size_t)size, '\0');
    int n = vk_perf_json(buf.data(), size, max_records);
    buf.resize((size_t)n);
    return buf;
}

TEST(VkPerf, KeepsTheLast256PresentsOldestFirst) {
    vk_perf_reset();
    EXPECT_EQ(perf_json(1000), "[]");
    for (int i = 0; i < 300; i++) {
        g_vkr.c.perf.sync = (uint32_t)i;
        vk_perf_close_record();
    }
    const std::string all = perf_json(1000);
    EXPECT_EQ(all.rfind("[{\"f\":44,\"qpc\":", 0), 0u) << all.substr(0, 80);
    EXPECT_EQ(all.back(), ']');
    size_t records = 0;
    for (size_t at = all.find("{\"f\":"); at != std::string::npos; at = all.find("{\"f\":", at + 1)) records++;
    EXPECT_EQ(records, 256u);
    EXPECT_NE(all.find("\"sync\":299,\"pack\":0"), std::string::npos);
    EXPECT_EQ(perf_json(1).rfind("[{\"f\":299,", 0), 0u);
    EXPECT_EQ(g_vkr.c.perf.sync, 0u) << "the running counters start again";
    // A small buffer: records stop while 256 characters remain; the text never runs past it.
    const std::string small = perf_json(1000, 600);
    EXPECT_LT(small.size(), 600u);
    EXPECT_EQ(small.back(), ']');
    vk_perf_reset();
}
}  // namespace
