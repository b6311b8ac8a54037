// A fake Vulkan driver behind a vkGetInstanceProcAddr: adapters with their queue families, a
// surface's formats, modes and image counts, entry points left out, calls made to fail, and a
// count of the objects alive so a test can see that nothing made was left behind.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vk_internal.h"

struct FakeFamily {
    VkQueueFlags flags;
    bool presents;
};

struct FakeAdapter {
    VkPhysicalDeviceType type;
    std::string name;
    std::vector<FakeFamily> families;
};

struct FakeDriver {
    std::vector<FakeAdapter> adapters;
    std::set<std::string> missing;       // entry points the driver does not offer
    std::map<std::string, int> failing;  // entry point -> which call (1 = the first) fails
    bool surface_fails = false;
    std::vector<VkSurfaceFormatKHR> formats{{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    std::vector<VkPresentModeKHR> modes{VK_PRESENT_MODE_FIFO_KHR};
    uint32_t min_images = 2, max_images = 0;
    uint32_t swapchain_images = 3;
    VkExtent2D current_extent{640, 480};
    // Seen by the test.
    std::map<std::string, int> calls;
    int alive = 0;
    VkSwapchainCreateInfoKHR swapchain{};
};

// The driver the fake answers for (one at a time); its entry and a loader over it.
void fake_driver_use(FakeDriver *driver);
PFN_vkGetInstanceProcAddr fake_get_instance_proc(void);
VkLoader fake_loader(bool with_surface);
