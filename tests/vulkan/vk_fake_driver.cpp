/*
 * Answers Vulkan calls from a plain FakeDriver record, so a context can be opened and closed
 * without a GPU. A test selects its record with fake_driver_use and passes fake_loader to the
 * context, which then fetches its entry points by name through lookup. Those functions take
 * adapters, limits and planned failures from the record, and write back call counts, the number of
 * live objects and the last swapchain request. They reach it through one shared pointer, so a
 * record must be selected before the first call and stay alive until the last one.
 */
#include "vk_fake_driver.h"

#include <cstring>

namespace {
// Vulkan entry points carry no user pointer, so the current record has to be file-wide. It is read
// anew on each call, which means function pointers fetched earlier follow a switch to another
// driver.
FakeDriver *s_drv;
// Stepped before use, so the first handle is 0x1010 and none is VK_NULL_HANDLE. It is not reset
// with a new driver, so handles from an earlier context do not come round again.
uint64_t s_next_handle = 0x1000;
// Every mapping gets the start of this one block, so mappings share their bytes and whoever writes
// through them has 64 KiB in all.
alignas(16) unsigned char s_mapped[1 << 16];

// Counts the call; true when this call is the one made to fail.
bool fails(const char *name) {
    // The count goes up for failing calls too. With vkCreateCommandPool set to 2, the first call
    // passes, the second fails and a third would pass again. Only functions that come through here
    // appear in calls; destroys, queries and waits do not.
    int n = ++s_drv->calls[name];
    auto it = s_drv->failing.find(name);
    return it != s_drv->failing.end() && it->second == n;
}

template <class H>
H make_handle() {
    // Pairs with drop: whatever gets its handle here must be released through a destroy function
    // that calls drop, or the tests see it as left alive. The casts need handle types that are
    // pointers, as they are on 64-bit targets.
    s_drv->alive += 1;
    return reinterpret_cast<H>(s_next_handle += 16);
}
void drop(const void *h) {
    // Vulkan lets a null handle be destroyed, so that must not change the count. The handle is not
    // looked up, so destroying one twice takes away one too many, which a test expecting 0
    // notices.
    if (h) s_drv->alive -= 1;
}

// Adapters are handed out as 1-based indexes.
const FakeAdapter &adapter(VkPhysicalDevice p) { return s_drv->adapters[reinterpret_cast<uintptr_t>(p) - 1]; }

VkResult create_instance(const VkInstanceCreateInfo *, const VkAllocationCallbacks *, VkInstance *out) {
    // Failure is decided before a handle is made, here and in the other creators, so a failed call
    // leaves the output untouched and adds nothing to alive.
    if (fails("vkCreateInstance")) return VK_ERROR_INITIALIZATION_FAILED;
    *out = make_handle<VkInstance>();
    return VK_SUCCESS;
}
void destroy_instance(VkInstance i, const VkAllocationCallbacks *) { drop(i); }
VkResult enumerate_devices(VkInstance, uint32_t *n, VkPhysicalDevice *out) {
    uint32_t have = (uint32_t)s_drv->adapters.size();
    // Vulkan's two-call pattern: a null array asks for the count only, and the second call passes
    // an array with its capacity in n.
    if (!out) {
        *n = have;
        return VK_SUCCESS;
    }
    uint32_t give = *n < have ? *n : have;
    // The added 1 keeps the first adapter from being a null handle; adapter() takes it off again.
    for (uint32_t i = 0; i < give; i++) out[i] = reinterpret_cast<VkPhysicalDevice>((uintptr_t)i + 1);
    *n = give;
    return give < have ? VK_INCOMPLETE : VK_SUCCESS;
}
void device_properties(VkPhysicalDevice p, VkPhysicalDeviceProperties *out) {
    *out = {};
    out->deviceType = adapter(p).type;
    // Copies at most one byte less than the array holds. The struct was zeroed above, so a long
    // name is cut but still terminated.
    std::strncpy(out->deviceName, adapter(p).name.c_str(), sizeof out->deviceName - 1);
}
void family_properties(VkPhysicalDevice p, uint32_t *n, VkQueueFamilyProperties *out) {
    const auto &f = adapter(p).families;
    uint32_t give = out ? (*n < f.size() ? *n : (uint32_t)f.size()) : (uint32_t)f.size();
    // A null out skips the loop and only the count is reported. Each family has one queue, no
    // timestamp bits and a transfer granularity of one texel. This call returns void, so a short
    // array is filled without a sign that more exist.
    for (uint32_t i = 0; out && i < give; i++) out[i] = {f[i].flags, 1, 0, {1, 1, 1}};
    *n = give;
}
void memory_properties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *out) {
    *out = {};
    out->memoryTypeCount = 1;
    // The only memory type has all three properties, so a search for device-local or for
    // host-visible coherent memory ends at index 0.
    out->memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                        VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    out->memoryHeapCount = 1;
    out->memoryHeaps[0].size = 1u << 30;
}
// Present support comes from its own field and not from the queue flags, so a family may present
// without drawing. The family index is used unchecked and must be below the reported count.
VkResult surface_support(VkPhysicalDevice p, uint32_t family, VkSurfaceKHR, VkBool32 *out) {
    *out = adapter(p).families[family].presents ? VK_TRUE : VK_FALSE;
    return VK_SUCCESS;
}
VkResult surface_caps(VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR *out) {
    *out = {};
    out->minImageCount = s_drv->min_images;
    out->maxImageCount = s_drv->max_images;
    out->currentExtent = s_drv->current_extent;
    out->currentTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    return VK_SUCCESS;
}
// Same counting rules as enumerate_devices, shared by formats, present modes and swapchain images.
// With three entries and room for two, it writes two, sets n to 2 and returns VK_INCOMPLETE.
template <class T>
VkResult give_list(const std::vector<T> &have, uint32_t *n, T *out) {
    if (!out) {
        *n = (uint32_t)have.size();
        return VK_SUCCESS;
    }
    uint32_t give = *n < have.size() ? *n : (uint32_t)have.size();
    for (uint32_t i = 0; i < give; i++) out[i] = have[i];
    *n = give;
    return give < have.size() ? VK_INCOMPLETE : VK_SUCCESS;
}
VkResult surface_formats(VkPhysicalDevice, VkSurfaceKHR, uint32_t *n, VkSurfaceFormatKHR *out) {
    return give_list(s_drv->formats, n, out);
}
VkResult surface_modes(VkPhysicalDevice, VkSurfaceKHR, uint32_t *n, VkPresentModeKHR *out) {
    return give_list(s_drv->modes, n, out);
}
VkResult create_device(VkPhysicalDevice, const VkDeviceCreateInfo *, const VkAllocationCallbacks *, VkDevice *out) {
    if (fails("vkCreateDevice")) return VK_ERROR_INITIALIZATION_FAILED;
    *out = make_handle<VkDevice>();
    return VK_SUCCESS;
}
void destroy_device(VkDevice d, const VkAllocationCallbacks *) { drop(d); }
void destroy_surface(VkInstance, VkSurfaceKHR s, const VkAllocationCallbacks *) { drop(s); }
// A queue belongs to its device and is never destroyed, so it gets a fixed non-null value and is
// left out of the alive count.
void get_queue(VkDevice, uint32_t, uint32_t, VkQueue *out) { *out = reinterpret_cast<VkQueue>(uintptr_t{0x77}); }
VkResult ok_device(VkDevice) { return VK_SUCCESS; }
VkResult ok_queue(VkQueue) { return VK_SUCCESS; }

// Creation and destruction of the non-dispatchable objects share one shape.
#define FAKE_OBJECT(Type, create_name, destroy_name, Info)                                                     \
    VkResult create_name(VkDevice, const Info *, const VkAllocationCallbacks *, Type *out) {                  \
        if (fails("vk" #create_name)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;                                    \
        *out = make_handle<Type>();                                                                            \
        return VK_SUCCESS;                                                                                     \
    }                                                                                                          \
    void destroy_name(VkDevice, Type h, const VkAllocationCallbacks *) { drop(h); }
// The creator's name is joined to "vk" for the count, so CreateSemaphore is counted and failed as
// "vkCreateSemaphore". The names in the failing map must therefore be the full Vulkan ones.
FAKE_OBJECT(VkCommandPool, CreateCommandPool, DestroyCommandPool, VkCommandPoolCreateInfo)
FAKE_OBJECT(VkSemaphore, CreateSemaphore, DestroySemaphore, VkSemaphoreCreateInfo)
FAKE_OBJECT(VkFence, CreateFence, DestroyFence, VkFenceCreateInfo)
FAKE_OBJECT(VkImage, CreateImage, DestroyImage, VkImageCreateInfo)
FAKE_OBJECT(VkBuffer, CreateBuffer, DestroyBuffer, VkBufferCreateInfo)
FAKE_OBJECT(VkImageView, CreateImageView, DestroyImageView, VkImageViewCreateInfo)
#undef FAKE_OBJECT

VkResult allocate_memory(VkDevice, const VkMemoryAllocateInfo *, const VkAllocationCallbacks *, VkDeviceMemory *out) {
    // Memory counts as an object of its own, so destroying an image or buffer without freeing its
    // memory still leaves one alive.
    if (fails("vkAllocateMemory")) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    *out = make_handle<VkDeviceMemory>();
    return VK_SUCCESS;
}
void free_memory(VkDevice, VkDeviceMemory m, const VkAllocationCallbacks *) { drop(m); }
// The last value is a bit mask of usable memory types; 1 allows type 0, the only one
// memory_properties reports. The real size of the image plays no part.
void image_requirements(VkDevice, VkImage, VkMemoryRequirements *out) { *out = {4096, 256, 1}; }
void buffer_requirements(VkDevice, VkBuffer, VkMemoryRequirements *out) { *out = {4096, 256, 1}; }
VkResult bind_image(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }
VkResult bind_buffer(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }
VkResult map_memory(VkDevice, VkDeviceMemory, VkDeviceSize, VkDeviceSize, VkMemoryMapFlags, void **out) {
    *out = s_mapped;
    return VK_SUCCESS;
}
void unmap_memory(VkDevice, VkDeviceMemory) {}
VkResult reset_pool(VkDevice, VkCommandPool, VkCommandPoolResetFlags) { return VK_SUCCESS; }
VkResult allocate_cmds(VkDevice, const VkCommandBufferAllocateInfo *info, VkCommandBuffer *out) {
    if (fails("vkAllocateCommandBuffers")) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // Command buffers draw from the same handle numbers but skip alive, because destroying their
    // pool frees them. That is why free_cmds can do nothing, and why destroying the pool alone is
    // not counted as a leak.
    for (uint32_t i = 0; i < info->commandBufferCount; i++) out[i] = reinterpret_cast<VkCommandBuffer>(s_next_handle += 16);
    return VK_SUCCESS;
}
void free_cmds(VkDevice, VkCommandPool, uint32_t, const VkCommandBuffer *) {}
VkResult begin_cmd(VkCommandBuffer, const VkCommandBufferBeginInfo *) { return VK_SUCCESS; }
VkResult end_cmd(VkCommandBuffer) { return VK_SUCCESS; }
// Nothing is run or recorded, so submits and barriers have no effect to check. The image layout a
// test reads is the context's own note of it.
VkResult submit(VkQueue, uint32_t, const VkSubmitInfo *, VkFence) { return VK_SUCCESS; }
void barrier(VkCommandBuffer, VkPipelineStageFlags, VkPipelineStageFlags, VkDependencyFlags, uint32_t,
             const VkMemoryBarrier *, uint32_t, const VkBufferMemoryBarrier *, uint32_t, const VkImageMemoryBarrier *) {}
void clear_color(VkCommandBuffer, VkImage, VkImageLayout, const VkClearColorValue *, uint32_t,
                 const VkImageSubresourceRange *) {}
VkResult create_swapchain(VkDevice, const VkSwapchainCreateInfoKHR *info, const VkAllocationCallbacks *,
                          VkSwapchainKHR *out) {
    // Stored before the failure check, so a refused request can be inspected too. The copy is
    // shallow: pointers inside it may be dead once the caller returns, so only plain values such
    // as presentMode and minImageCount should be read later.
    s_drv->swapchain = *info;
    if (fails("vkCreateSwapchainKHR")) return VK_ERROR_INITIALIZATION_FAILED;
    *out = make_handle<VkSwapchainKHR>();
    return VK_SUCCESS;
}
void destroy_swapchain(VkDevice, VkSwapchainKHR s, const VkAllocationCallbacks *) { drop(s); }
VkResult swapchain_images(VkDevice, VkSwapchainKHR, uint32_t *n, VkImage *out) {
    std::vector<VkImage> have(s_drv->swapchain_images);
    // Swapchain images are owned by the swapchain, so they get fixed values and are not counted.
    // Twelve images run from 0x9000 to 0x90B0, and a caller with room for eight gets eight and
    // VK_INCOMPLETE.
    for (size_t i = 0; i < have.size(); i++) have[i] = reinterpret_cast<VkImage>(uintptr_t{0x9000} + i * 16);
    return give_list(have, n, out);
}
void never_called(void) {}

// Declared ahead because the table in lookup holds its address while its body calls lookup.
PFN_vkVoidFunction device_proc(VkDevice, const char *name);

PFN_vkVoidFunction lookup(const char *name) {
    // Built once, on the first lookup, and holds function addresses only, so it serves whichever
    // driver is current. A function that the context really calls needs an entry here with its
    // exact Vulkan signature, because the cast hides a mismatch from the compiler.
    static const std::map<std::string, PFN_vkVoidFunction> kFns = {
#define FN(n, f) {n, reinterpret_cast<PFN_vkVoidFunction>(&f)}
        FN("vkCreateInstance", create_instance), FN("vkDestroyInstance", destroy_instance),
        FN("vkEnumeratePhysicalDevices", enumerate_devices), FN("vkGetPhysicalDeviceProperties", device_properties),
        FN("vkGetPhysicalDeviceQueueFamilyProperties", family_properties),
        FN("vkGetPhysicalDeviceMemoryProperties", memory_properties),
        FN("vkGetPhysicalDeviceSurfaceSupportKHR", surface_support),
        FN("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", surface_caps),
        FN("vkGetPhysicalDeviceSurfaceFormatsKHR", surface_formats),
        FN("vkGetPhysicalDeviceSurfacePresentModesKHR", surface_modes), FN("vkCreateDevice", create_device),
        FN("vkDestroySurfaceKHR", destroy_surface), FN("vkGetDeviceProcAddr", device_proc),
        FN("vkDestroyDevice", destroy_device), FN("vkGetDeviceQueue", get_queue), FN("vkDeviceWaitIdle", ok_device),
        FN("vkQueueWaitIdle", ok_queue), FN("vkCreateCommandPool", CreateCommandPool),
        FN("vkDestroyCommandPool", DestroyCommandPool), FN("vkResetCommandPool", reset_pool),
        FN("vkAllocateCommandBuffers", allocate_cmds), FN("vkFreeCommandBuffers", free_cmds),
        FN("vkBeginCommandBuffer", begin_cmd), FN("vkEndCommandBuffer", end_cmd), FN("vkQueueSubmit", submit),
        FN("vkCreateSemaphore", CreateSemaphore), FN("vkDestroySemaphore", DestroySemaphore),
        FN("vkCreateFence", CreateFence), FN("vkDestroyFence", DestroyFence), FN("vkCreateImage", CreateImage),
        FN("vkDestroyImage", DestroyImage), FN("vkCreateBuffer", CreateBuffer), FN("vkDestroyBuffer", DestroyBuffer),
        FN("vkCreateImageView", CreateImageView), FN("vkDestroyImageView", DestroyImageView),
        FN("vkAllocateMemory", allocate_memory), FN("vkFreeMemory", free_memory),
        FN("vkGetImageMemoryRequirements", image_requirements),
        FN("vkGetBufferMemoryRequirements", buffer_requirements), FN("vkBindImageMemory", bind_image),
        FN("vkBindBufferMemory", bind_buffer), FN("vkMapMemory", map_memory), FN("vkUnmapMemory", unmap_memory),
        FN("vkCmdPipelineBarrier", barrier), FN("vkCmdClearColorImage", clear_color),
        FN("vkCreateSwapchainKHR", create_swapchain), FN("vkDestroySwapchainKHR", destroy_swapchain),
        FN("vkGetSwapchainImagesKHR", swapchain_images),
#undef FN
    };
    // Checked on each lookup and before the table and the fallback, so a name listed as missing
    // yields null even when it has no entry below.
    if (s_drv->missing.count(name)) return nullptr;
    auto it = kFns.find(name);
    // Entry points the context only looks up are offered but never called.
    return it != kFns.end() ? it->second : reinterpret_cast<PFN_vkVoidFunction>(&never_called);
}

PFN_vkVoidFunction device_proc(VkDevice, const char *name) { return lookup(name); }
// The instance is ignored, so lookups made before one exists work the same way. Instance and
// device lookups share the table, and a missing name is therefore withheld from both.
PFN_vkVoidFunction instance_proc(VkInstance, const char *name) { return lookup(name); }

int fake_surface(VkInstance, VkSurfaceKHR *out) {
    // Has its own flag because it does not go through fails and is not in calls. A surface made
    // here counts as alive until vkDestroySurfaceKHR drops it.
    if (s_drv->surface_fails) return 0;
    *out = make_handle<VkSurfaceKHR>();
    return 1;
}
// Differs from the 640x480 surface extents in the tests, so a result shows which of the two sizes
// was used.
void fake_window_size(uint32_t *w, uint32_t *h) { *w = 1280, *h = 960; }
}  // namespace

// Keeps the pointer without owning the driver. Switch only when the old driver's context is
// closed, or its objects will be taken off the new driver's count.
void fake_driver_use(FakeDriver *driver) { s_drv = driver; }
PFN_vkGetInstanceProcAddr fake_get_instance_proc(void) { return &instance_proc; }
VkLoader fake_loader(bool with_surface) {
    // A null surface function is how the context is told to open without a window; it then makes
    // no swapchain.
    return {&instance_proc, nullptr, 0, with_surface ? &fake_surface : nullptr, &fake_window_size};
}
