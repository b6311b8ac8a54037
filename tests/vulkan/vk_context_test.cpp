// The Vulkan context on a fake driver: which adapter and family are chosen, the swapchain's
// format, mode and image count, and every failure's one line with nothing left alive after it.
#include <gtest/gtest.h>

#include <string>

#include "gpu_renderer_contexts.h"
#include "vk_fake_driver.h"

namespace {
// Stands for a family that can do all the work the context needs. Each adapter pairs the flags
// with a separate present flag, so drawing and presenting can be varied one without the other.
constexpr VkQueueFlags kDraw = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
const FakeAdapter kIntegrated{VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, "integrated", {{kDraw, true}}};
const FakeAdapter kDiscrete{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "discrete", {{kDraw, true}}};

struct Opened {
    int ok;
    std::string out;
};

// The driver is set before the open because every fake entry point reads its settings through that
// pointer. Stdout is captured around the open alone, so what is returned was printed by that call.
// When ok is 1 the context stays open, and the test or TearDown has to close it.
Opened open_on(FakeDriver &drv, bool with_surface = true) {
    fake_driver_use(&drv);
    testing::internal::CaptureStdout();
    int ok = vk_context_open(fake_loader(with_surface));
    return {ok, testing::internal::GetCapturedStdout()};
}

// Lines of the context other than the chosen device's.
int failure_lines(const std::string &out) {
    int n = 0;
    // The prefix is 19 characters and "device = " adds 9, which gives the 28 passed to compare;
    // the number has to change with the text. A device line compares equal and adds 0, another
    // line with the prefix adds 1.
    for (size_t at = out.find("psxzorvek: vulkan: "); at != std::string::npos; at = out.find("psxzorvek: vulkan: ", at + 1))
        n += out.compare(at, 28, "psxzorvek: vulkan: device = ") != 0;
    return n;
}

// gtest builds a new fixture for each test, so drv starts from its defaults, while g_vkr and the
// renderer settings outlive the test and have to be put back.
class VkContextFake : public testing::Test {
  protected:
    void TearDown() override {
        // Closing comes before the count because the context still holds its objects until then.
        // This also runs after an ASSERT has ended a test halfway with the context open.
        vk_context_close();
        EXPECT_EQ(drv.alive, 0) << "objects left alive after close";
        // A swapchain case with interval 0 that stops early would otherwise leave that interval to
        // the next test.
        vk_renderer_set_present_mode(1);
    }
    FakeDriver drv;
};

TEST_F(VkContextFake, TheDeviceWithTheBestScoreThatCanPresentIsChosenTheFirstOnATie) {
    // Family 0 presents but cannot draw, family 1 draws but cannot present, and family 2 does
    // both, so index 2 is expected. Testing only one of the two abilities would give 0 or 1.
    const FakeAdapter first_cannot_present{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "later family",
                                           {{VK_QUEUE_COMPUTE_BIT, true}, {kDraw, false}, {kDraw, true}}};
    // Its type would beat the integrated adapter, but with no graphics family it must be passed
    // over whatever its score.
    const FakeAdapter compute_only{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "compute", {{VK_QUEUE_COMPUTE_BIT, true}}};
    struct Case {
        std::vector<FakeAdapter> adapters;
        const char *chosen;
        uint32_t family;
    } cases[] = {
        {{kIntegrated, kDiscrete}, "discrete", 0},
        {{kDiscrete, FakeAdapter{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "second", {{kDraw, true}}}}, "discrete", 0},
        {{kIntegrated, FakeAdapter{VK_PHYSICAL_DEVICE_TYPE_CPU, "cpu", {{kDraw, true}}}}, "integrated", 0},
        {{compute_only, kIntegrated}, "integrated", 0},
        {{first_cannot_present}, "later family", 2},
    };
    for (const Case &c : cases) {
        // Assignment clears counts and settings but keeps the address the fake points to. The
        // previous context must be closed by now, or its releases would be counted against the new
        // record.
        drv = FakeDriver{};
        drv.adapters = c.adapters;
        Opened o = open_on(drv);
        ASSERT_EQ(o.ok, 1) << o.out;
        // The whole output is compared, so a successful open may print the device line and nothing
        // else.
        EXPECT_EQ(o.out, std::string("psxzorvek: vulkan: device = ") + c.chosen + "\n");
        EXPECT_EQ(g_vkr.c.qfam, c.family) << c.chosen;
        vk_context_close();
        EXPECT_EQ(drv.alive, 0);
    }
}

TEST_F(VkContextFake, WithoutASurfaceTheFirstGraphicsFamilyIsUsedAndNoSwapchainIsMade) {
    // Neither family presents, and the first has no graphics, so index 1 shows that present
    // support is not asked for when there is no surface.
    drv.adapters = {{VK_PHYSICAL_DEVICE_TYPE_CPU, "cpu", {{VK_QUEUE_TRANSFER_BIT, false}, {kDraw, false}}}};
    Opened o = open_on(drv, false);
    ASSERT_EQ(o.ok, 1) << o.out;
    EXPECT_EQ(g_vkr.c.qfam, 1u);
    EXPECT_EQ(g_vkr.c.swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(drv.calls["vkCreateSwapchainKHR"], 0);
    // The VRAM image does not depend on the swapchain: it is made here too, and open leaves it in
    // the transfer source layout.
    EXPECT_NE(g_vkr.c.vram_img, VK_NULL_HANDLE);
    EXPECT_EQ(g_vkr.c.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
}

TEST_F(VkContextFake, TheSwapchainTakesTheListedFormatTheWantedModeOrFifoAndBoundedImages) {
    constexpr VkSurfaceFormatKHR kSrgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    constexpr VkSurfaceFormatKHR kUnorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    struct Case {
        std::vector<VkSurfaceFormatKHR> formats;
        std::vector<VkPresentModeKHR> modes;
        int interval;
        // min and max are the surface's limits, where a max of 0 means no upper limit in Vulkan.
        // made is how many images the fake swapchain really has, whatever was asked for.
        uint32_t min, max, made;
        VkExtent2D current;
        VkFormat format;
        VkPresentModeKHR mode;
        // asked is one more than min, cut to max when there is one: min 2 with max 0 gives 3, min
        // 2 with max 2 gives 2. kept is what the context stores after the driver's answer.
        uint32_t asked, kept;
        VkExtent2D extent;
    } cases[] = {
        {{kSrgb}, {VK_PRESENT_MODE_FIFO_KHR}, 1, 2, 0, 3, {640, 480}, VK_FORMAT_B8G8R8A8_SRGB, VK_PRESENT_MODE_FIFO_KHR,
         3, 3, {640, 480}},
        {{kSrgb, kUnorm}, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, 1, 2, 2, 2, {640, 480},
         VK_FORMAT_B8G8R8A8_UNORM, VK_PRESENT_MODE_MAILBOX_KHR, 2, 2, {640, 480}},
        {{kUnorm}, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, 0, 2, 0, 3, {640, 480},
         VK_FORMAT_B8G8R8A8_UNORM, VK_PRESENT_MODE_FIFO_KHR, 3, 3, {640, 480}},
        {{kUnorm}, {VK_PRESENT_MODE_IMMEDIATE_KHR}, 0, 2, 0, 3, {640, 480}, VK_FORMAT_B8G8R8A8_UNORM,
         VK_PRESENT_MODE_IMMEDIATE_KHR, 3, 3, {640, 480}},
        // A driver making more images than asked for: eight are kept.
        {{kUnorm}, {VK_PRESENT_MODE_FIFO_KHR}, 1, 9, 0, 12, {0xFFFFFFFFu, 0xFFFFFFFFu}, VK_FORMAT_B8G8R8A8_UNORM,
         VK_PRESENT_MODE_FIFO_KHR, 10, 8, {1280, 960}},
    };
    // Between them the rows show that UNORM wins over an sRGB format listed before it, that
    // interval 1 takes mailbox when offered, and that interval 0 takes immediate or else FIFO,
    // even with mailbox on offer. The all-ones extent in the last row means the surface sets no
    // size, so the window's 1280x960 is used.
    for (const Case &c : cases) {
        drv = FakeDriver{};
        drv.adapters = {kDiscrete};
        drv.formats = c.formats, drv.modes = c.modes;
        drv.min_images = c.min, drv.max_images = c.max, drv.swapchain_images = c.made;
        drv.current_extent = c.current;
        // Has to come before the open, which is where the swapchain is made and its mode picked.
        vk_renderer_set_present_mode(c.interval);
        Opened o = open_on(drv);
        ASSERT_EQ(o.ok, 1) << o.out;
        EXPECT_EQ(g_vkr.c.sc_format.format, c.format);
        EXPECT_EQ(drv.swapchain.presentMode, c.mode);
        EXPECT_EQ(drv.swapchain.minImageCount, c.asked);
        EXPECT_EQ(g_vkr.c.sc_count, c.kept);
        EXPECT_EQ(g_vkr.c.sc_extent.width, c.extent.width);
        EXPECT_EQ(g_vkr.c.sc_extent.height, c.extent.height);
        vk_context_close();
    }
}

TEST_F(VkContextFake, EveryFailurePrintsItsOneLineReleasesWhatWasMadeAndASecondOpenSucceeds) {
    struct Case {
        const char *text;
        // The lambdas capture nothing, so they convert to plain function pointers. A number in
        // failing says which call of that name fails: 3 for vkCreateSemaphore lets two semaphores
        // be made first, and those must then be released.
        void (*arrange)(FakeDriver &);
    } cases[] = {
        {"missing vkEnumerateInstanceLayerProperties", [](FakeDriver &d) { d.missing = {"vkEnumerateInstanceLayerProperties"}; }},
        {"vkCreateInstance failed", [](FakeDriver &d) { d.failing = {{"vkCreateInstance", 1}}; }},
        {"missing vkGetPhysicalDeviceSurfaceFormatsKHR", [](FakeDriver &d) { d.missing = {"vkGetPhysicalDeviceSurfaceFormatsKHR"}; }},
        {"SDL_Vulkan_CreateSurface failed", [](FakeDriver &d) { d.surface_fails = true; }},
        {"no Vulkan physical devices", [](FakeDriver &d) { d.adapters.clear(); }},
        {"no graphics+present queue family", [](FakeDriver &d) { d.adapters[0].families[0].presents = false; }},
        {"vkCreateDevice failed", [](FakeDriver &d) { d.failing = {{"vkCreateDevice", 1}}; }},
        {"missing vkCmdClearAttachments", [](FakeDriver &d) { d.missing = {"vkCmdClearAttachments"}; }},
        {"missing vkQueuePresentKHR", [](FakeDriver &d) { d.missing = {"vkQueuePresentKHR"}; }},
        {"vkCreateCommandPool failed", [](FakeDriver &d) { d.failing = {{"vkCreateCommandPool", 1}}; }},
        {"vkCreateCommandPool(work) failed", [](FakeDriver &d) { d.failing = {{"vkCreateCommandPool", 2}}; }},
        {"vkCreateSwapchainKHR failed", [](FakeDriver &d) { d.failing = {{"vkCreateSwapchainKHR", 1}}; }},
        {"vkAllocateCommandBuffers failed", [](FakeDriver &d) { d.failing = {{"vkAllocateCommandBuffers", 1}}; }},
        {"sync object creation failed", [](FakeDriver &d) { d.failing = {{"vkCreateSemaphore", 3}}; }},
        {"sync object creation failed", [](FakeDriver &d) { d.failing = {{"vkCreateFence", 2}}; }},
        {"vram image create failed", [](FakeDriver &d) { d.failing = {{"vkCreateImage", 1}}; }},
        {"vram memory alloc failed", [](FakeDriver &d) { d.failing = {{"vkAllocateMemory", 1}}; }},
    };
    for (const Case &c : cases) {
        drv = FakeDriver{};
        // The adapter is set before arrange runs, because some rows clear the list or edit its
        // first entry.
        drv.adapters = {kDiscrete};
        c.arrange(drv);
        Opened o = open_on(drv);
        EXPECT_EQ(o.ok, 0) << c.text;
        std::string line = std::string("psxzorvek: vulkan: ") + c.text + "\n";
        // Without this check a shorter output would make the subtraction below wrap around, and
        // substr would throw instead of the test reporting a mismatch.
        ASSERT_GE(o.out.size(), line.size()) << c.text;
        EXPECT_EQ(o.out.substr(o.out.size() - line.size()), line);
        // The text is matched at the end of the output, since a failure after the device was
        // chosen comes behind the device line. The count then shows that no second failure line
        // was printed.
        EXPECT_EQ(failure_lines(o.out), 1) << o.out;
        // Nothing has called vk_context_close yet, so the failed open itself must have released
        // what it made.
        EXPECT_EQ(drv.alive, 0) << c.text << ": objects left alive";
        EXPECT_EQ(g_vkr.c.dev, VK_NULL_HANDLE);
        EXPECT_EQ(g_vkr.c.instance, VK_NULL_HANDLE);

        FakeDriver healthy;
        healthy.adapters = {kDiscrete};
        Opened again = open_on(healthy);
        EXPECT_EQ(again.ok, 1) << c.text << ": " << again.out;
        vk_context_close();
        EXPECT_EQ(healthy.alive, 0);
        // healthy is destroyed at the end of this pass, so the fake must point back to drv before
        // a later call, such as the close in TearDown, reads it.
        fake_driver_use(&drv);
    }
}

TEST_F(VkContextFake, TheDisplayAspectKeepsPositivePairsAndOtherwiseFallsBackToFourByThree) {
    struct Case {
        int num, den, want_num, want_den;
    } cases[] = {{16, 9, 16, 9}, {16, 0, 4, 3}, {0, 9, 4, 3}, {-16, 9, 4, 3}, {64, 9, 64, 9}};
    for (const Case &c : cases) {
        vk_renderer_set_display_aspect(c.num, c.den);
        EXPECT_EQ(g_vkr.c.aspect_num, c.want_num);
        EXPECT_EQ(g_vkr.c.aspect_den, c.want_den);
    }
    // The aspect is held in the global g_vkr, so it is put back for the tests that follow.
    vk_renderer_set_display_aspect(4, 3);
}

TEST_F(VkContextFake, ShutdownWithoutAContextDoesNothing) {
    // With a driver in place, a creation call made during shutdown would show up in calls, and a
    // stray release would upset the alive count in TearDown.
    fake_driver_use(&drv);
    vk_renderer_shutdown();
    EXPECT_EQ(drv.calls.size(), 0u);
}
}  // namespace
