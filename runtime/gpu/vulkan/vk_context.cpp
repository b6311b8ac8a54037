// The Vulkan context: instance, the device and its one queue family, command pools, the two
// frame slots, the swapchain and the cleared VRAM image. Every entry point is looked up by name
// through the loader it is given, so a test can stand a fake driver in its place.
#include <cstdio>
#include <cstring>

#include "vk_internal.h"


// Brings a Vulkan context up and takes it down, with all handles and function pointers held in the
// one global g_vkr. vk_context_open runs a fixed chain of steps, each returning 1 or 0, and the
// first 0 stops the chain. A step that fails in a create call sets that handle back to null, so
// vk_context_close can undo a half-built context by skipping what is null. The surface is
// optional: without one, the surface and swapchain entry points, the swapchain extension and the
// swapchain itself are all left out.
VkRenderer g_vkr;

namespace {
// These four sizes bound fixed arrays on the stack. Whatever a driver lists beyond them is not
// considered.
constexpr int kMaxDevices = 8;
constexpr int kMaxFamilies = 16;
constexpr int kMaxFormats = 16;
constexpr int kMaxModes = 8;

// Returns 0 so that a step can print its reason and report failure in one return statement. The
// flush gets the line out even if the process dies soon after.
int fail(const char *text) {
    std::printf("psxzorvek: vulkan: %s\n", text);
    std::fflush(stdout);
    return 0;
}

int missing(const char *name) {
    std::printf("psxzorvek: vulkan: missing %s\n", name);
    std::fflush(stdout);
    return 0;
}

// For vkCreateImage this looks up the string "vkCreateImage" and stores the result in
// p_vkCreateImage. The return leaves the function the macro is expanded in, so loading stops at
// the first absent name and later pointers stay null from the earlier table reset.
#define VK_LOAD_INSTANCE(name)                                                                   \
    g_vkr.fn.p_##name = reinterpret_cast<PFN_##name>(g_vkr.c.get_instance_proc(instance, #name));   \
    if (!g_vkr.fn.p_##name) return missing(#name);
// Vulkan hands out a few entry points, vkCreateInstance among them, before any instance exists.
// That is why this runs with a null instance.
int load_global(VkInstance instance) {
    VK_GLOBAL_FNS(VK_LOAD_INSTANCE)
    return 1;
}
int load_instance(VkInstance instance, int with_surface) {
    VK_INSTANCE_FNS(VK_LOAD_INSTANCE)
    if (with_surface) {
        VK_SURFACE_FNS(VK_LOAD_INSTANCE)
    }
    VK_DEVICE_MAKER_FNS(VK_LOAD_INSTANCE)
    return 1;
}
#undef VK_LOAD_INSTANCE

// Lookup goes through vkGetDeviceProcAddr, so the device must already exist. The pointers belong
// to that device and must not be used with another one.
#define VK_LOAD_DEVICE(name)                                                                     \
    g_vkr.fn.p_##name = reinterpret_cast<PFN_##name>(g_vkr.fn.p_vkGetDeviceProcAddr(g_vkr.c.dev, #name)); \
    if (!g_vkr.fn.p_##name) return missing(#name);
int load_device(int with_swapchain) {
    VK_DEVICE_FNS(VK_LOAD_DEVICE)
    if (with_swapchain) {
        // These names resolve only when the device was created with the swapchain extension, so
        // the flag has to agree with the surface test in create_device.
        VK_SWAPCHAIN_FNS(VK_LOAD_DEVICE)
    }
    return 1;
}
#undef VK_LOAD_DEVICE

int create_instance(const VkLoader &loader) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "psxzorvek";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    // No more than 16 names are passed on: a loader that counts 20 has its first 16 enabled.
    info.enabledExtensionCount = loader.extension_count > 16 ? 16 : loader.extension_count;
    info.ppEnabledExtensionNames = loader.extensions;
    if (g_vkr.fn.p_vkCreateInstance(&info, nullptr, &g_vkr.c.instance) != VK_SUCCESS) {
        // A failed create need not leave a usable value behind. Null here is what keeps
        // vk_context_close from destroying an instance that was never made.
        g_vkr.c.instance = VK_NULL_HANDLE;
        return fail("vkCreateInstance failed");
    }
    return 1;
}

int create_device(void) {
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = g_vkr.c.qfam;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    const char *swapchain_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    // With a count of 0 the driver ignores the name array, so the pointer below can be set in both
    // cases.
    info.enabledExtensionCount = g_vkr.c.surface ? 1 : 0;
    info.ppEnabledExtensionNames = &swapchain_ext;
    if (g_vkr.fn.p_vkCreateDevice(g_vkr.c.phys, &info, nullptr, &g_vkr.c.dev) != VK_SUCCESS) {
        g_vkr.c.dev = VK_NULL_HANDLE;
        return fail("vkCreateDevice failed");
    }
    return 1;
}

int create_pools(void) {
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.queueFamilyIndex = g_vkr.c.qfam;
    // This flag lets each frame's command buffer be reset by itself, while the other slot's buffer
    // may still be in use by the GPU.
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (g_vkr.fn.p_vkCreateCommandPool(g_vkr.c.dev, &info, nullptr, &g_vkr.c.cmd_pool) != VK_SUCCESS) {
        g_vkr.c.cmd_pool = VK_NULL_HANDLE;
        return fail("vkCreateCommandPool failed");
    }
    // The flags are replaced, not added to. The second pool is for short-lived buffers, and
    // without the reset bit they cannot be reset one by one, only through the pool.
    info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (g_vkr.fn.p_vkCreateCommandPool(g_vkr.c.dev, &info, nullptr, &g_vkr.c.work_pool) != VK_SUCCESS) {
        g_vkr.c.work_pool = VK_NULL_HANDLE;
        return fail("vkCreateCommandPool(work) failed");
    }
    return 1;
}

int create_frame_slots(void) {
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = g_vkr.c.cmd_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 2;
    if (g_vkr.fn.p_vkAllocateCommandBuffers(g_vkr.c.dev, &alloc, g_vkr.c.cmd) != VK_SUCCESS) {
        g_vkr.c.cmd[0] = g_vkr.c.cmd[1] = VK_NULL_HANDLE;
        return fail("vkAllocateCommandBuffers failed");
    }
    VkSemaphoreCreateInfo sem{};
    sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // The fences start signalled so that a first wait on a slot that has never been submitted
    // returns at once instead of blocking for good.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    // An early return leaves the objects made so far in their slots. If the fence of slot 0 fails,
    // both its semaphores are still there for vk_context_close to destroy.
    for (int i = 0; i < 2; i++) {
        if (g_vkr.fn.p_vkCreateSemaphore(g_vkr.c.dev, &sem, nullptr, &g_vkr.c.sem_acquire[i]) != VK_SUCCESS) {
            g_vkr.c.sem_acquire[i] = VK_NULL_HANDLE;
            return fail("sync object creation failed");
        }
        if (g_vkr.fn.p_vkCreateSemaphore(g_vkr.c.dev, &sem, nullptr, &g_vkr.c.sem_render[i]) != VK_SUCCESS) {
            g_vkr.c.sem_render[i] = VK_NULL_HANDLE;
            return fail("sync object creation failed");
        }
        if (g_vkr.fn.p_vkCreateFence(g_vkr.c.dev, &fence, nullptr, &g_vkr.c.fence[i]) != VK_SUCCESS) {
            g_vkr.c.fence[i] = VK_NULL_HANDLE;
            return fail("sync object creation failed");
        }
    }
    return 1;
}

// The VRAM image at the internal scale, cleared to zero and left as a transfer source.
int create_vram_image(void) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    // Console VRAM is 1024 by 512, so scale 2 gives an image of 2048 by 1024. The scale must be
    // set before the context is opened.
    info.extent = {1024u * (uint32_t)g_vkr.c.scale, 512u * (uint32_t)g_vkr.c.scale, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (g_vkr.fn.p_vkCreateImage(g_vkr.c.dev, &info, nullptr, &g_vkr.c.vram_img) != VK_SUCCESS) {
        g_vkr.c.vram_img = VK_NULL_HANDLE;
        return fail("vram image create failed");
    }
    // The tracked layout has to match the real one, because the img_to helpers take and update it.
    // A new image starts undefined, whatever an earlier one was left in.
    g_vkr.c.vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkMemoryRequirements req;
    g_vkr.fn.p_vkGetImageMemoryRequirements(g_vkr.c.dev, g_vkr.c.vram_img, &req);
    // memoryTypeBits has one bit for each memory type the image accepts. A negative result means
    // that none of them was suitable.
    int type = vk_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) return fail("no device-local memory");
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = (uint32_t)type;
    if (g_vkr.fn.p_vkAllocateMemory(g_vkr.c.dev, &alloc, nullptr, &g_vkr.c.vram_mem) != VK_SUCCESS) {
        g_vkr.c.vram_mem = VK_NULL_HANDLE;
        return fail("vram memory alloc failed");
    }
    if (g_vkr.fn.p_vkBindImageMemory(g_vkr.c.dev, g_vkr.c.vram_img, g_vkr.c.vram_mem, 0) != VK_SUCCESS)
        return fail("vram memory alloc failed");
    // The memory must be bound by now, since the clear recorded below writes to it.
    VkCommandBuffer cmd = vk_work_cmd();
    if (!cmd) return fail("vram image create failed");
    img_to(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkr.fn.p_vkCmdClearColorImage(cmd, g_vkr.c.vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    img_to_src(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    // The clear has only been recorded, not submitted, by this function. The flag marks that the
    // work buffer holds commands.
    g_vkr.c.work_pending = 1;
    return 1;
}

// Entry points of an earlier context may belong to another driver or device.
void forget_entry_points(void) { g_vkr.fn = VkFns{}; }

// The order matters. The instance is needed for its entry points and the surface, the surface for
// choosing a device that can present, the device for its own entry points, and those for
// everything after. Nothing is cleaned up here on failure; vk_context_open does that.
int open_steps(const VkLoader &loader) {
    forget_entry_points();
    g_vkr.c.get_instance_proc = loader.get_instance_proc;
    g_vkr.c.window_size = loader.window_size;
    if (!load_global(VK_NULL_HANDLE)) return 0;
    if (!create_instance(loader)) return 0;
    int with_surface = loader.make_surface != nullptr;
    if (!load_instance(g_vkr.c.instance, with_surface)) return 0;
    if (with_surface && !loader.make_surface(g_vkr.c.instance, &g_vkr.c.surface)) {
        g_vkr.c.surface = VK_NULL_HANDLE;
        return fail("SDL_Vulkan_CreateSurface failed");
    }
    if (!vk_pick_device()) return 0;
    if (!create_device()) return 0;
    if (!load_device(with_surface)) return 0;
    // The table is handed over once it is fully loaded and before any pool, image or command
    // buffer is made through it.
    vk_work_wrap(&g_vkr.fn);
    g_vkr.fn.p_vkGetDeviceQueue(g_vkr.c.dev, g_vkr.c.qfam, 0, &g_vkr.c.queue);
    if (!create_pools()) return 0;
    if (with_surface && !vk_create_swapchain()) return 0;
    if (!create_frame_slots()) return 0;
    return create_vram_image();
}

// A family that can draw (and present, with a surface); -1 when the device has none.
int drawing_family(VkPhysicalDevice phys) {
    uint32_t n = kMaxFamilies;
    VkQueueFamilyProperties families[kMaxFamilies];
    g_vkr.fn.p_vkGetPhysicalDeviceQueueFamilyProperties(phys, &n, families);
    // The count comes back as the number written, and the clamp keeps the loop inside the array
    // even if a driver reports more.
    if (n > kMaxFamilies) n = kMaxFamilies;
    for (uint32_t i = 0; i < n; i++) {
        if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
        if (!g_vkr.c.surface) return (int)i;
        VkBool32 present = VK_FALSE;
        // A failed query counts as no present support, so the search moves on to the next family.
        if (g_vkr.fn.p_vkGetPhysicalDeviceSurfaceSupportKHR(phys, i, g_vkr.c.surface, &present) == VK_SUCCESS && present)
            return (int)i;
    }
    return -1;
}
}  // namespace

int vk_pick_device(void) {
    uint32_t n = 0;
    if (g_vkr.fn.p_vkEnumeratePhysicalDevices(g_vkr.c.instance, &n, nullptr) != VK_SUCCESS || n == 0)
        return fail("no Vulkan physical devices");
    VkPhysicalDevice devices[kMaxDevices];
    // Asking for fewer devices than exist makes the second call return VK_INCOMPLETE with the
    // array filled, which is why that result is accepted below.
    if (n > kMaxDevices) n = kMaxDevices;
    VkResult r = g_vkr.fn.p_vkEnumeratePhysicalDevices(g_vkr.c.instance, &n, devices);
    if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || n == 0) return fail("no Vulkan physical devices");
    int best = -1, best_score = 0, best_family = -1;
    VkPhysicalDeviceProperties props, best_props{};
    for (uint32_t i = 0; i < n; i++) {
        g_vkr.fn.p_vkGetPhysicalDeviceProperties(devices[i], &props);
        int family = drawing_family(devices[i]);
        if (family < 0) continue;
        int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
        // The strict comparison keeps the first device of equal rank. Integrated, discrete,
        // discrete scores 1, 2, 2 and picks index 1. As the best score starts at 0, a lone
        // integrated device still wins.
        if (score > best_score) best = (int)i, best_score = score, best_family = family, best_props = props;
    }
    if (best < 0) return fail(g_vkr.c.surface ? "no graphics+present queue family" : "no graphics queue family");
    g_vkr.c.phys = devices[best];
    g_vkr.c.qfam = (uint32_t)best_family;
    g_vkr.fn.p_vkGetPhysicalDeviceMemoryProperties(g_vkr.c.phys, &g_vkr.c.memprops);
    std::printf("psxzorvek: vulkan: device = %s\n", best_props.deviceName);
    std::fflush(stdout);
    return 1;
}

// Needs the chosen device, the surface and the swapchain entry points. It overwrites the stored
// handle, so an existing swapchain has to go through vk_destroy_swapchain first.
int vk_create_swapchain(void) {
    VkSurfaceCapabilitiesKHR caps;
    if (g_vkr.fn.p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_vkr.c.phys, g_vkr.c.surface, &caps) != VK_SUCCESS)
        return fail("vkCreateSwapchainKHR failed");
    uint32_t nf = kMaxFormats;
    VkSurfaceFormatKHR formats[kMaxFormats];
    VkResult r = g_vkr.fn.p_vkGetPhysicalDeviceSurfaceFormatsKHR(g_vkr.c.phys, g_vkr.c.surface, &nf, formats);
    if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || nf == 0) return fail("vkCreateSwapchainKHR failed");
    // The first listed format is the fallback when the preferred BGRA one with sRGB colour space
    // is not offered.
    g_vkr.c.sc_format = formats[0];
    for (uint32_t i = 0; i < nf; i++) {
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            g_vkr.c.sc_format = formats[i];
            break;
        }
    }
    g_vkr.c.sc_extent = caps.currentExtent;
    // A width of 0xFFFFFFFF means the surface has no size of its own and takes that of the
    // swapchain, so the window is asked instead.
    if (caps.currentExtent.width == 0xFFFFFFFFu && g_vkr.c.window_size)
        g_vkr.c.window_size(&g_vkr.c.sc_extent.width, &g_vkr.c.sc_extent.height);
    // One image above the minimum gives the application one to draw into while the driver holds
    // the others. A maximum of 0 means no limit: minimum 2 with maximum 0 gives 3, minimum 2 with
    // maximum 2 gives 2.
    uint32_t count = caps.minImageCount + 1;
    if (caps.maxImageCount && caps.maxImageCount < count) count = caps.maxImageCount;
    VkPresentModeKHR wanted = g_vkr.c.present_mode_req ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    uint32_t nm = kMaxModes;
    VkPresentModeKHR modes[kMaxModes];
    r = g_vkr.fn.p_vkGetPhysicalDeviceSurfacePresentModesKHR(g_vkr.c.phys, g_vkr.c.surface, &nm, modes);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) nm = 0;
    // FIFO is the one mode Vulkan requires of every presentable surface. It stays in force when
    // the wanted mode is not listed or the mode query failed, so neither case is an error.
    g_vkr.c.sc_present_mode = VK_PRESENT_MODE_FIFO_KHR;
    for (uint32_t i = 0; i < nm && i < kMaxModes; i++)
        if (modes[i] == wanted) g_vkr.c.sc_present_mode = wanted;
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = g_vkr.c.surface;
    info.minImageCount = count;
    info.imageFormat = g_vkr.c.sc_format.format;
    info.imageColorSpace = g_vkr.c.sc_format.colorSpace;
    info.imageExtent = g_vkr.c.sc_extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = g_vkr.c.sc_present_mode;
    info.clipped = VK_TRUE;
    if (g_vkr.fn.p_vkCreateSwapchainKHR(g_vkr.c.dev, &info, nullptr, &g_vkr.c.swapchain) != VK_SUCCESS) {
        g_vkr.c.swapchain = VK_NULL_HANDLE;
        return fail("vkCreateSwapchainKHR failed");
    }
    // At most eight images are kept: a driver that makes more still presents through these.
    uint32_t n = kVkMaxSwapImages;
    r = g_vkr.fn.p_vkGetSwapchainImagesKHR(g_vkr.c.dev, g_vkr.c.swapchain, &n, g_vkr.c.sc_images);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) n = 0;
    g_vkr.c.sc_count = n > (uint32_t)kVkMaxSwapImages ? (uint32_t)kVkMaxSwapImages : n;
    return 1;
}

// The images belong to the swapchain and go with it, so only their count is reset. With no
// swapchain the driver is not called, and a second call does no harm.
void vk_destroy_swapchain(void) {
    if (g_vkr.c.swapchain) g_vkr.fn.p_vkDestroySwapchainKHR(g_vkr.c.dev, g_vkr.c.swapchain, nullptr);
    g_vkr.c.swapchain = VK_NULL_HANDLE;
    g_vkr.c.sc_count = 0;
}

// Close an open context before calling this again: the steps reset the function table and
// overwrite handles without destroying what they held.
int vk_context_open(const VkLoader &loader) {
    if (open_steps(loader)) return 1;
    vk_context_close();
    return 0;
}

// Works on a full or a partly built context, taking things down before what they were made from.
// If vkCreateDevice failed, for instance, the device block is skipped and just the surface and the
// instance are destroyed.
void vk_context_close(void) {
    // Objects past the device exist only when all its entry points were found.
    if (g_vkr.c.dev && g_vkr.fn.p_vkCmdClearAttachments) {
        // Vulkan forbids destroying objects the GPU is still using, so all submitted work must
        // finish before anything below runs.
        g_vkr.fn.p_vkDeviceWaitIdle(g_vkr.c.dev);
        vk_gpu_sync_internal();
        vk_present_destroy();
        wide_free_all();
        destroy_render_targets();
        for (VkStagingEntry &e : g_vkr.c.staging)
            if (e.buf) staging_destroy(e.buf, e.mem);
        if (g_vkr.c.vram_img) g_vkr.fn.p_vkDestroyImage(g_vkr.c.dev, g_vkr.c.vram_img, nullptr);
        if (g_vkr.c.vram_mem) g_vkr.fn.p_vkFreeMemory(g_vkr.c.dev, g_vkr.c.vram_mem, nullptr);
        for (int i = 0; i < 2; i++) {
            if (g_vkr.c.sem_acquire[i]) g_vkr.fn.p_vkDestroySemaphore(g_vkr.c.dev, g_vkr.c.sem_acquire[i], nullptr);
            if (g_vkr.c.sem_render[i]) g_vkr.fn.p_vkDestroySemaphore(g_vkr.c.dev, g_vkr.c.sem_render[i], nullptr);
            if (g_vkr.c.fence[i]) g_vkr.fn.p_vkDestroyFence(g_vkr.c.dev, g_vkr.c.fence[i], nullptr);
        }
        // Without a surface this entry point was never loaded, so its presence is tested before
        // the call.
        if (g_vkr.fn.p_vkDestroySwapchainKHR) vk_destroy_swapchain();
        // Destroying a pool also frees the command buffers allocated from it, so the two frame
        // buffers are not freed separately.
        if (g_vkr.c.work_pool) g_vkr.fn.p_vkDestroyCommandPool(g_vkr.c.dev, g_vkr.c.work_pool, nullptr);
        if (g_vkr.c.cmd_pool) g_vkr.fn.p_vkDestroyCommandPool(g_vkr.c.dev, g_vkr.c.cmd_pool, nullptr);
    }
    if (g_vkr.c.dev && g_vkr.fn.p_vkDestroyDevice) g_vkr.fn.p_vkDestroyDevice(g_vkr.c.dev, nullptr);
    // The surface must outlive the swapchain made on it and be gone before its instance.
    if (g_vkr.c.surface) g_vkr.fn.p_vkDestroySurfaceKHR(g_vkr.c.instance, g_vkr.c.surface, nullptr);
    if (g_vkr.c.instance) g_vkr.fn.p_vkDestroyInstance(g_vkr.c.instance, nullptr);
    vk_draw_reset();
    vk_perf_reset();
    g_vkr.w = VkWideState{};
    // Settings outlive the context; everything it made is forgotten.
    VkContextState kept{};
    kept.present_mode_req = g_vkr.c.present_mode_req;
    kept.scale = g_vkr.c.scale;
    kept.aspect_num = g_vkr.c.aspect_num;
    kept.aspect_den = g_vkr.c.aspect_den;
    kept.get_instance_proc = g_vkr.c.get_instance_proc;
    // Replacing the whole state drops the destroyed handles in one step, so none can be destroyed
    // twice. A new field that should survive a close has to be copied into kept above.
    g_vkr.c = kept;
}
