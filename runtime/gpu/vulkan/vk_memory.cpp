// Images, mapped buffers, the best-fit staging cache, layout transitions, and the one-shot
// command buffer with its submit-and-wait point.
#include <chrono>
#include <cstdio>

#include "vk_internal.h"

namespace {
// Returns 0, the failure value of the functions here, so a caller can report and fail in one
// statement.
int fail(const char *text) {
    std::printf("psxzorvek: vulkan: %s\n", text);
    std::fflush(stdout);
    return 0;
}

// A host-visible, coherent buffer of size bytes, mapped whole; 0 after releasing what was made.
int host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped,
                const char *buffer_text, const char *memory_text) {
    *buffer = VK_NULL_HANDLE, *memory = VK_NULL_HANDLE, *mapped = nullptr;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (g_vkr.fn.p_vkCreateBuffer(g_vkr.c.dev, &info, nullptr, buffer) != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        // A null text keeps the failure silent; make_staging passes none and leaves the 0 to its
        // caller.
        return buffer_text ? fail(buffer_text) : 0;
    }
    VkMemoryRequirements req;
    g_vkr.fn.p_vkGetBufferMemoryRequirements(g_vkr.c.dev, *buffer, &req);
    // The type is -1 when nothing fits. The cast below then gives a meaningless index, but the
    // type < 0 test comes first and the allocation is never tried with it.
    int type = vk_memory_type(req.memoryTypeBits,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = (uint32_t)type;
    if (type < 0 || g_vkr.fn.p_vkAllocateMemory(g_vkr.c.dev, &alloc, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
    } else if (g_vkr.fn.p_vkBindBufferMemory(g_vkr.c.dev, *buffer, *memory, 0) == VK_SUCCESS &&
               g_vkr.fn.p_vkMapMemory(g_vkr.c.dev, *memory, 0, VK_WHOLE_SIZE, 0, mapped) == VK_SUCCESS) {
        // The memory stays mapped for the buffer's whole life. Being coherent, it needs no
        // explicit flush or invalidate around host access.
        return 1;
    }
    // Reached when allocating, binding or mapping failed. Only a failed allocation leaves the
    // memory null, so the buffer is destroyed in each case and the memory only if it exists.
    if (*memory) g_vkr.fn.p_vkFreeMemory(g_vkr.c.dev, *memory, nullptr);
    g_vkr.fn.p_vkDestroyBuffer(g_vkr.c.dev, *buffer, nullptr);
    *buffer = VK_NULL_HANDLE, *memory = VK_NULL_HANDLE, *mapped = nullptr;
    return memory_text ? fail(memory_text) : 0;
}

// Null means the buffer has no slot in the cache, as happens when it was made while all slots were
// taken. Empty slots have a null buf and are skipped, so a null handle matches none of them.
VkStagingEntry *cache_entry(VkBuffer buffer, VkDeviceMemory memory) {
    for (VkStagingEntry &e : g_vkr.c.staging)
        if (e.buf && e.buf == buffer && e.mem == memory) return &e;
    return nullptr;
}

// For buffers outside the cache. The memory must be mapped and the GPU finished with the buffer.
void unmap_destroy(VkBuffer buffer, VkDeviceMemory memory) {
    g_vkr.fn.p_vkUnmapMemory(g_vkr.c.dev, memory);
    g_vkr.fn.p_vkDestroyBuffer(g_vkr.c.dev, buffer, nullptr);
    g_vkr.fn.p_vkFreeMemory(g_vkr.c.dev, memory, nullptr);
}

// Serves both sides of a barrier: img_to asks it about the old layout for what to wait on, and
// about the new one for what has to wait.
void stage_access(VkImageLayout layout, VkPipelineStageFlags *stage, VkAccessFlags *access) {
    switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL:
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, *access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        *access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, *access = VK_ACCESS_SHADER_READ_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_TRANSFER_BIT, *access = VK_ACCESS_TRANSFER_READ_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_TRANSFER_BIT, *access = VK_ACCESS_TRANSFER_WRITE_BIT;
        break;
    // As the source side this waits for nothing and makes no writes available, which suits an
    // image whose contents are undefined.
    default:   // undefined, present source, the depth-stencil layouts
        *stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, *access = 0;
        break;
    }
}
}  // namespace

// With mask 0b1010, type 0 is passed over as not allowed; if type 1 lacks one of the wanted flags
// and type 3 has them all, the result is 3.
int vk_memory_type(uint32_t mask, VkMemoryPropertyFlags want) {
    for (uint32_t i = 0; i < g_vkr.c.memprops.memoryTypeCount; i++)
        if ((mask & (1u << i)) && (g_vkr.c.memprops.memoryTypes[i].propertyFlags & want) == want) return (int)i;
    return -1;
}

// All or nothing: 1 with the image, its bound memory and, when view is not null, a view; otherwise
// 0 with the handles null. The image starts in the undefined layout, so the layout variable a
// caller later gives img_to has to start there too.
int make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage *image, VkDeviceMemory *memory, VkImageView *view) {
    *image = VK_NULL_HANDLE, *memory = VK_NULL_HANDLE;
    if (view) *view = VK_NULL_HANDLE;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (g_vkr.fn.p_vkCreateImage(g_vkr.c.dev, &info, nullptr, image) != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return fail("image create failed");
    }
    VkMemoryRequirements req;
    g_vkr.fn.p_vkGetImageMemoryRequirements(g_vkr.c.dev, *image, &req);
    int type = vk_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = (uint32_t)type;
    // The text doubles as the failure flag: while it is null, everything so far has succeeded.
    const char *text = nullptr;
    if (type < 0 || g_vkr.fn.p_vkAllocateMemory(g_vkr.c.dev, &alloc, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        text = "image memory alloc failed";
    } else if (g_vkr.fn.p_vkBindImageMemory(g_vkr.c.dev, *image, *memory, 0) != VK_SUCCESS) {
        text = "image memory alloc failed";
    } else if (view) {
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = *image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        vi.subresourceRange = {aspect, 0, 1, 0, 1};
        if (g_vkr.fn.p_vkCreateImageView(g_vkr.c.dev, &vi, nullptr, view) != VK_SUCCESS) {
            *view = VK_NULL_HANDLE;
            text = "image view failed";
        }
    }
    if (!text) return 1;
    // After a failed bind or view the memory exists and is freed; after a failed allocation it is
    // null and only the image goes.
    if (*memory) g_vkr.fn.p_vkFreeMemory(g_vkr.c.dev, *memory, nullptr);
    g_vkr.fn.p_vkDestroyImage(g_vkr.c.dev, *image, nullptr);
    *image = VK_NULL_HANDLE, *memory = VK_NULL_HANDLE;
    return fail(text);
}

int create_buffer_mapped(VkDeviceSize size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped) {
    // The shaders also read a triangle's three vertices from the ring.
    return host_buffer(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, buffer, memory, mapped,
                       "vertex buffer failed",
                       "vertex buffer memory failed");
}

// Hands out a mapped transfer buffer of at least size bytes, from the cache if possible. A reused
// buffer still holds its earlier bytes, so the caller must write whatever it means the GPU to
// read.
int make_staging(VkDeviceSize size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped) {
    // Each refusal uses up one of the count and looks to the caller just like a failed allocation.
    if (g_vkr.c.staging_refusals > 0) {
        g_vkr.c.staging_refusals -= 1;
        return 0;
    }
    VkStagingEntry *fit = nullptr;
    // The smallest idle buffer that is large enough wins: with 4096, 16384 and 65536 bytes idle, a
    // request for 10000 takes the 16384 one and leaves the largest for bigger requests.
    for (VkStagingEntry &e : g_vkr.c.staging)
        if (e.buf && !e.in_use && e.size >= size && (!fit || e.size < fit->size)) fit = &e;
    if (fit) {
        fit->in_use = 1;
        *buffer = fit->buf, *memory = fit->mem, *mapped = fit->map;
        return 1;
    }
    // Both transfer directions are allowed, so a buffer made for an upload can later serve a
    // read-back.
    if (!host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, memory,
                     mapped, nullptr, nullptr))
        return 0;
    // With every slot taken the buffer is still returned but stays outside the cache, and
    // staging_release then destroys it instead of keeping it.
    for (VkStagingEntry &e : g_vkr.c.staging) {
        if (e.buf) continue;
        e = {*buffer, *memory, size, *mapped, 1};
        break;
    }
    // Cache hits returned earlier, so only new buffers count. The division rounds down: 1500 bytes
    // add 1, and less than 1024 add 0.
    g_vkr.c.perf.alloc += 1;
    g_vkr.c.perf.alloc_kb += (uint32_t)(size / 1024);
    return 1;
}

// A cached buffer is only marked idle and stays mapped, so the next make_staging may hand it out
// at once. Work that is recorded but not finished must therefore go through vk_defer_release
// instead.
void staging_release(VkBuffer buffer, VkDeviceMemory memory) {
    if (VkStagingEntry *e = cache_entry(buffer, memory)) e->in_use = 0;
    else unmap_destroy(buffer, memory);
}

// Unlike staging_release this destroys a cached buffer too, and the cleared slot can take a new
// one.
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory) {
    VkStagingEntry *e = cache_entry(buffer, memory);
    if (!e) {
        unmap_destroy(buffer, memory);
        return;
    }
    if (e->map) g_vkr.fn.p_vkUnmapMemory(g_vkr.c.dev, e->mem);
    g_vkr.fn.p_vkDestroyBuffer(g_vkr.c.dev, e->buf, nullptr);
    g_vkr.fn.p_vkFreeMemory(g_vkr.c.dev, e->mem, nullptr);
    *e = {};
}

// The layout variable follows the recording, not the execution, so commands must reach the queue
// in the order they were recorded. An image already in the wanted layout gets no barrier at all;
// repeated passes over an attachment rely on begin_pass_in for theirs.
void img_to(VkCommandBuffer cmd, VkImage image, VkImageLayout *layout, VkImageLayout to) {
    if (*layout == to) return;
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.oldLayout = *layout;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // Only the colour aspect is covered, so depth-stencil images cannot be moved with this
    // function.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkPipelineStageFlags src, dst;
    // From colour attachment to transfer source, for example, the transfer stage waits for colour
    // output and its reads see the finished colour writes.
    stage_access(*layout, &src, &b.srcAccessMask);
    stage_access(to, &dst, &b.dstAccessMask);
    g_vkr.fn.p_vkCmdPipelineBarrier(cmd, src, dst, 0, 0, nullptr, 0, nullptr, 1, &b);
    *layout = to;
}

void img_to_src(VkCommandBuffer cmd, VkImage image, VkImageLayout *layout) {
    img_to(cmd, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
}
void img_to_attachment(VkCommandBuffer cmd, VkImage image, VkImageLayout *layout) {
    img_to(cmd, image, layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}
void img_to_shader_read(VkCommandBuffer cmd, VkImage image, VkImageLayout *layout) {
    img_to(cmd, image, layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

VkCommandBuffer vk_work_cmd(void) {
    g_vkr.c.perf.oneshot += 1;
    // Done even when the buffer is already open, because callers record copies and layout changes
    // that are not allowed inside a render pass.
    vk_batch_pass_end();
    if (g_vkr.c.work_cb) return g_vkr.c.work_cb;
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = g_vkr.c.work_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (g_vkr.fn.p_vkAllocateCommandBuffers(g_vkr.c.dev, &alloc, &cb) != VK_SUCCESS) return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // On failure work_cb stays null, so the next call simply tries again.
    if (g_vkr.fn.p_vkBeginCommandBuffer(cb, &begin) != VK_SUCCESS) {
        g_vkr.fn.p_vkFreeCommandBuffers(g_vkr.c.dev, g_vkr.c.work_pool, 1, &cb);
        return VK_NULL_HANDLE;
    }
    g_vkr.c.work_cb = cb;
    return cb;
}

// The buffer must not be reused while recorded work may still read it, so it waits in a list until
// a sync has idled the queue.
void vk_defer_release(VkBuffer buf, VkDeviceMemory mem) {
    // A full list is emptied by syncing first, which submits and frees the open command buffer. A
    // command buffer fetched before this call may therefore be gone afterwards and has to be
    // fetched again.
    if (g_vkr.c.pending_n == kVkPendingSlots) vk_gpu_sync_internal();
    g_vkr.c.pending_buf[g_vkr.c.pending_n] = buf;
    g_vkr.c.pending_mem[g_vkr.c.pending_n] = mem;
    g_vkr.c.pending_n += 1;
    g_vkr.c.work_pending = 1;
}

// The order matters: close the pass, submit, wait for the queue, and only then recycle what the
// finished work was using.
void vk_gpu_sync_internal(void) {
    g_vkr.c.perf.sync += 1;
    // A command buffer cannot be ended inside a render pass.
    vk_batch_pass_end();
    VkCommandBuffer submitted = VK_NULL_HANDLE;
    if (g_vkr.c.work_cb) {
        g_vkr.fn.p_vkEndCommandBuffer(g_vkr.c.work_cb);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &g_vkr.c.work_cb;
        g_vkr.fn.p_vkQueueSubmit(g_vkr.c.queue, 1, &submit, VK_NULL_HANDLE);
        g_vkr.c.perf.submit += 1;
        submitted = g_vkr.c.work_cb;
        // Cleared so that the next vk_work_cmd opens a new buffer instead of recording into the
        // submitted one.
        g_vkr.c.work_cb = VK_NULL_HANDLE;
        g_vkr.c.work_pending = 1;
    }
    // Also set by vk_defer_release, so deferred buffers cause a wait even when no command buffer
    // is open. With neither, the wait is skipped.
    if (g_vkr.c.work_pending) {
        auto t0 = std::chrono::steady_clock::now();
        // Waits for everything submitted to this queue, not just the buffer above.
        g_vkr.fn.p_vkQueueWaitIdle(g_vkr.c.queue);
        auto t1 = std::chrono::steady_clock::now();
        g_vkr.c.perf.wait_us += (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
        // Each opening allocates a buffer; freed here, their number stays bounded.
        if (submitted) g_vkr.fn.p_vkFreeCommandBuffers(g_vkr.c.dev, g_vkr.c.work_pool, 1, &submitted);
        // A pool may be reset only when none of its buffers is still executing, hence after the
        // wait.
        g_vkr.fn.p_vkResetCommandPool(g_vkr.c.dev, g_vkr.c.work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        g_vkr.c.work_pending = 0;
    }
    // The queue is idle here, so these buffers can go back to the cache or be destroyed.
    for (int i = 0; i < g_vkr.c.pending_n; i++) staging_release(g_vkr.c.pending_buf[i], g_vkr.c.pending_mem[i]);
    g_vkr.c.pending_n = 0;
    // No submitted work reads the blit descriptor sets any more, so the ring starts over.
    g_vkr.t.ds_blit_idx = 0;
    // Moving vertices overwrites the front of the rings, which earlier draws may have been reading
    // until the wait.
    vk_compact_rings();
}
