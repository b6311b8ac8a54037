// The Vulkan renderer's shared state and the calls its files make of each other. Only the
// renderer's own files (and its tests) include this; everyone else uses gpu_renderer_contexts.h.
//
// Everything here belongs to the main thread; nothing locks.
#pragma once
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>

struct SDL_Window;

// Entry points looked up through the loader with a null instance.
#define VK_GLOBAL_FNS(X) X(vkCreateInstance) X(vkEnumerateInstanceExtensionProperties) X(vkEnumerateInstanceLayerProperties)
// Through the instance; the surface queries only when there is a surface.
#define VK_INSTANCE_FNS(X)                                                                                      \
    X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)                         \
    X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)                          \
    X(vkGetPhysicalDeviceFormatProperties)
#define VK_SURFACE_FNS(X)                                                                                       \
    X(vkGetPhysicalDeviceSurfaceSupportKHR) X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                        \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR) X(vkGetPhysicalDeviceSurfacePresentModesKHR) X(vkDestroySurfaceKHR)
#define VK_DEVICE_MAKER_FNS(X) X(vkCreateDevice) X(vkGetDeviceProcAddr)
// Through the device; the swapchain's only when there is a surface.
#define VK_SWAPCHAIN_FNS(X)                                                                                     \
    X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR)        \
    X(vkQueuePresentKHR)
#define VK_DEVICE_FNS(X)                                                                                        \
    X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueWaitIdle) X(vkCreateImageView)          \
    X(vkDestroyImageView) X(vkCreateImage) X(vkDestroyImage) X(vkGetImageMemoryRequirements)                    \
    X(vkBindImageMemory) X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements)                  \
    X(vkBindBufferMemory) X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory) X(vkUnmapMemory)                   \
    X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkResetCommandPool) X(vkAllocateCommandBuffers)            \
    X(vkFreeCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer) X(vkResetCommandBuffer)               \
    X(vkQueueSubmit) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateFence) X(vkDestroyFence)              \
    X(vkWaitForFences) X(vkResetFences) X(vkCmdPipelineBarrier) X(vkCmdClearColorImage)                         \
    X(vkCmdClearDepthStencilImage) X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer) X(vkCmdBlitImage)        \
    X(vkCmdCopyImage) X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateFramebuffer)                       \
    X(vkDestroyFramebuffer) X(vkCreateShaderModule) X(vkDestroyShaderModule) X(vkCreatePipelineLayout)          \
    X(vkDestroyPipelineLayout) X(vkCreateGraphicsPipelines) X(vkCreateComputePipelines) X(vkDestroyPipeline)    \
    X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)                    \
    X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkUpdateDescriptorSets) X(vkCreateSampler)         \
    X(vkDestroySampler) X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass) X(vkCmdBindPipeline)                      \
    X(vkCmdBindVertexBuffers) X(vkCmdBindDescriptorSets) X(vkCmdPushConstants) X(vkCmdSetViewport)              \
    X(vkCmdSetScissor) X(vkCmdSetStencilReference) X(vkCmdDispatch) X(vkCmdDraw) X(vkCmdClearAttachments)

// The entry points, looked up by name (p_ and the Vulkan function's name).
struct VkFns {
#define VK_MEMBER_FN(name) PFN_##name p_##name;
    VK_GLOBAL_FNS(VK_MEMBER_FN)
    VK_INSTANCE_FNS(VK_MEMBER_FN)
    VK_SURFACE_FNS(VK_MEMBER_FN)
    VK_DEVICE_MAKER_FNS(VK_MEMBER_FN)
    VK_SWAPCHAIN_FNS(VK_MEMBER_FN)
    VK_DEVICE_FNS(VK_MEMBER_FN)
#undef VK_MEMBER_FN
};

// Where a context comes from: the loader's entry, the instance extensions wanted and, for a
// window, the surface maker. Without one the device is made on the first graphics family and
// nothing is presented.
struct VkLoader {
    PFN_vkGetInstanceProcAddr get_instance_proc;
    const char *const *extensions;
    uint32_t extension_count;
    int (*make_surface)(VkInstance instance, VkSurfaceKHR *surface);   // null: no surface
    void (*window_size)(uint32_t *w, uint32_t *h);                     // the window in pixels
};

constexpr int kVkStagingSlots = 16;
constexpr int kVkPendingSlots = 1024;
constexpr int kVkMaxSwapImages = 8;

struct VkStagingEntry {
    VkBuffer buf;
    VkDeviceMemory mem;
    uint64_t size;
    void *map;
    int in_use;
};

// The counters of one present (the functions of the context add to those below).
struct VkPerfCounters {
    uint64_t wait_us;
    uint32_t acquire_us, present_us;
    uint32_t alloc, alloc_kb, oneshot, submit, sync;
    uint32_t upload, pack, readback, copy, blit;
    uint32_t geo, tex, wide, wclr;
};

struct VkContextState {
    PFN_vkGetInstanceProcAddr get_instance_proc;
    VkInstance instance;
    VkSurfaceKHR surface;
    void (*window_size)(uint32_t *w, uint32_t *h);
    VkPhysicalDevice phys;
    uint32_t qfam;
    VkDevice dev;
    VkQueue queue;
    VkPhysicalDeviceMemoryProperties memprops;
    VkCommandPool cmd_pool, work_pool;
    VkCommandBuffer cmd[2];
    VkCommandBuffer work_cb;
    int work_pending;
    uint32_t frame_idx;
    VkFence fence[2];
    VkSemaphore sem_acquire[2], sem_render[2];
    VkSwapchainKHR swapchain;
    VkSurfaceFormatKHR sc_format;
    VkExtent2D sc_extent;
    uint32_t sc_count;
    VkImage sc_images[kVkMaxSwapImages];
    VkPresentModeKHR sc_present_mode;
    int present_mode_req = 1;   // the host's swap interval: 0 immediate, else mailbox
    int scale = 1;
    int aspect_num = 4, aspect_den = 3;
    int ctx_ok;
    VkImage vram_img;
    VkDeviceMemory vram_mem;
    VkImageLayout vram_layout;
    VkStagingEntry staging[kVkStagingSlots];
    VkBuffer pending_buf[kVkPendingSlots];
    VkDeviceMemory pending_mem[kVkPendingSlots];
    int pending_n;
    int staging_refusals;   // the coming staging requests refused (exhaustion in tests)
    VkPerfCounters perf;
};

// The work count's entries put in front of the loaded device entries (vk_renderer_work reads
// their counts), and the vertex bytes a batch wrote into its ring, counted as uploaded.
void vk_work_wrap(VkFns *fns);
void vk_work_note_vertices(uint64_t bytes);

// The context on a loader's entry: 1 when the device, its command objects, the swapchain (with a
// surface) and the cleared VRAM image exist; 0 after one "psxzorvek: vulkan: " line, with
// everything it made released again.
int vk_context_open(const VkLoader &loader);
// Releases everything the context made, in reverse order; nothing without a device.
void vk_context_close(void);
// The context and its render targets without a window: the system's Vulkan loader, no
// surface. 1 when ready.
int vk_context_open_headless(void);

int vk_pick_device(void);
int vk_create_swapchain(void);
void vk_destroy_swapchain(void);

// Submits the open one-shot work and waits for the queue; hands back deferred staging buffers.
void vk_gpu_sync_internal(void);
// The open one-shot command buffer (opened on first use), outside any render pass (an open
// batches' pass is ended); null when it cannot be begun.
VkCommandBuffer vk_work_cmd(void);
// Hands a staging buffer that recorded work still reads to the next sync.
void vk_defer_release(VkBuffer buf, VkDeviceMemory mem);

// The lowest-index memory type allowed by mask that has every flag of want; -1 when none.
int vk_memory_type(uint32_t mask, VkMemoryPropertyFlags want);
int make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage *image, VkDeviceMemory *memory, VkImageView *view);
int create_buffer_mapped(VkDeviceSize size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped);
int make_staging(VkDeviceSize size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped);
void staging_release(VkBuffer buffer, VkDeviceMemory memory);
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory);
void img_to(VkCommandBuffer cmd, VkImage image, VkImageLayout *layout, VkImageLayout to);
void img_to_src(VkCommandBuffer cmd, VkImage image, VkImageLayout *layout);
void img_to_attachment(VkCommandBuffer cmd, VkImage image, VkImageLayout *layout);
void img_to_shader_read(VkCommandBuffer cmd, VkImage image, VkImageLayout *layout);

// The shader modules, built from runtime/gpu/vulkan/shaders (sizes in bytes).
#define VK_SPIRV_MODULES(X) X(geo_vert) X(geo_frag) X(tex_vert) X(tex_frag) X(blit_vert) X(blit_frag) X(pack_comp) \
    X(present_vert) X(present_frag)
#define VK_DECLARE_SPIRV(name) extern const uint32_t spv_##name[]; extern const size_t spv_##name##_size;
VK_SPIRV_MODULES(VK_DECLARE_SPIRV)
#undef VK_DECLARE_SPIRV

// Vertex records of the two rings.
struct VkPlainVertex {
    float x, y;
    float r, g, b, a;
};
struct VkTexVertex {
    float x, y;
    float u, v;
    float r, g, b, a;
    float page_x, page_y;
    float clut_x, clut_y;
    float depth;   // 0 4-bit, 1 8-bit, else 15-bit
    float raw;
    float u_min, v_min, u_max, v_max;
    float w;   // > 0: perspective-correct
};
static_assert(sizeof(VkPlainVertex) == 24, "plain vertex stride");
static_assert(sizeof(VkTexVertex) == 76, "textured vertex stride");

constexpr int kVkPipelineKeys = 180;
constexpr int kVkBlitSets = 64;
constexpr VkDeviceSize kVkPlainRingBytes = 0x180000;
constexpr VkDeviceSize kVkTexRingBytes = 0x1C8000;

// The images, passes, layouts and pipelines that draw into the VRAM image.
struct VkTargetState {
    VkImageView vram_view;
    VkImage raw_img, ds_img, scratch_img, up_img;
    VkDeviceMemory raw_mem, ds_mem, scratch_mem, up_mem;
    VkImageView raw_view, ds_view, scratch_view, up_view;
    VkImageLayout raw_layout, scratch_layout, up_layout;
    VkFormat ds_format;
    VkRenderPass rpass;
    VkFramebuffer fbo;
    VkSampler samp;
    VkDescriptorSetLayout dsl_geo, dsl_tex, dsl_blit, dsl_pack;
    VkDescriptorPool dpool;
    VkDescriptorSet ds_geo, ds_tex, ds_pack, ds_blit_ring[kVkBlitSets];
    int ds_blit_idx;
    VkPipelineLayout pl_geo, pl_tex, pl_blit, pl_pack;
    VkShaderModule mod_geo_v, mod_geo_f, mod_tex_v, mod_tex_f, mod_blit_v, mod_blit_f;
    VkPipeline pipe_cache[kVkPipelineKeys];
    VkPipeline pipe_pack;
    VkBuffer vbuf, tbuf;
    VkDeviceMemory vbuf_mem, tbuf_mem;
    void *vmap, *tmap;
    int ready;
    int batch_pass_open;        // the batches' pass is open in the one-shot buffer, over this area
    VkRect2D batch_pass_area;
};

// Render targets, pipelines and vertex rings on the context; 1 when ready.
int create_render_targets(void);
void destroy_render_targets(void);
// A depth-stencil image of the drawing pass cleared (depth 0, stencil 0) and left attached.
void vk_clear_depth_stencil(VkCommandBuffer cmd, VkImage image);
// The pipeline of kind (0 plain, 1 textured, 2 blit), blend (0 off, n = semi-transparency mode
// n - 1), stencil mode (0 write, 1 test, 2 test and invert) and colour writes off, the textured
// one with its filtered paths when filtered (a batch drawn with filter_on); made on first use,
// null when it cannot be made.
VkPipeline get_pipeline(int kind, int blend, int stencil_mode, int no_colour, int filtered = 0);
// Drawing state shared by drawing and transfers.
struct VkDirtyRect {
    int valid, x1, y1, x2, y2;   // inclusive native VRAM pixels
};
struct VkDrawState {
    uint16_t *vram;   // the console VRAM (slot 1)
    int mask_set, mask_check;
    VkDirtyRect pack_dirty;   // drawn on the GPU, not yet packed into the raw mirror
    int gpu_dirty;            // the console VRAM is older than the GPU's
};
void vk_dirty_grow(VkDirtyRect *r, int x1, int y1, int x2, int y2);
// 0.5 / scale - 1/64: added to positions so a pixel's centre samples as the console fills.
float vk_pixel_bias(void);
// The render area at the internal scale of the native VRAM rectangle (x1, y1)-(x2, y2), both
// inclusive, clipped to VRAM; one pixel at least.
VkRect2D vk_scaled_area(int x1, int y1, int x2, int y2);
// Barriers and the render pass begun over area of the VRAM image (left in colour-attachment
// layout): the pass loads and stores the area alone, so it spans what the pass draws (its
// scissors), not the image.
void begin_geo_pass(VkCommandBuffer cmd, VkRect2D area);
// The one-shot buffer with the batches' pass open over area: consecutive batches over one
// drawing area draw in one pass, which stays open until other work is recorded (vk_work_cmd
// ends it), the queue is synced or the area changes. Null when no buffer can be begun.
VkCommandBuffer vk_batch_pass(VkRect2D area);
// Ends the batches' pass (the VRAM image goes back to its transfer-source layout).
void vk_batch_pass_end(void);
// The same over another colour and depth-stencil pair of the drawing render pass, all of it
// (w x h).
void begin_pass_on(VkCommandBuffer cmd, VkImage colour, VkImage ds, VkFramebuffer fb, uint32_t w, uint32_t h);
void flush_geometry(void);
void flush_tex_batch(void);
// After a queue wait: the vertices of the open batches move to the front of their rings.
void vk_compact_rings(void);
// The drawing state back to its start (a closed context).
void vk_draw_reset(void);

// CPU to GPU uploads, packing and read-back.
constexpr int kVkUploadRects = 64;
struct VkUploadQueue {
    VkDirtyRect rects[kVkUploadRects];
    int n;
    int depth24_skip;        // the display was 24-bit at the last CPU write or transfer
    VkDirtyRect movie_skip;  // movie frames kept from the GPU while 24-bit, uploaded after
};
void vk_up_add(int x1, int y1, int x2, int y2);
struct GpuDisplayInfo;
// A transfer in 24-bit mode that is a movie frame of display d (large, over the displayed area,
// about a frame's size): kept from the GPU while the console VRAM shows it.
int vk_movie_frame(const GpuDisplayInfo &d, int x, int y, int w, int h);
void vk_up_add_transfer(int x, int y, int w, int h);
void vk_flush_cpu_upload(void);
void vk_pack_flush(void);
// The console VRAM made current when the GPU's is newer (never during netplay).
void vk_read_back(void);
// The next set of the blit ring (after a sync when all are in use).
VkDescriptorSet vk_next_blit_set(VkImageView view);

// Presentation on the swapchain.
struct VkRect {
    int x0, y0, x1, y1;
};
// The picture's rectangle in a W x H window at num:den (4:3 when either is not positive).
VkRect vk_letterbox(int W, int H, int num, int den);
// A CPU frame of fewer than 240 rows inside r: its rows' height kept, centred.
VkRect vk_letterbox_cpu(VkRect r, int height);
// A wide surface w pixels wide with margins m: its centre columns at 4:3.
VkRect vk_letterbox_wide(int W, int H, int w, int m);

struct VkPresentState {
    VkShaderModule vs, fs;
    VkSampler near, lin;
    VkDescriptorSetLayout dsl;
    VkDescriptorPool pool;
    VkDescriptorSet ds[2];
    VkPipelineLayout pl;
    VkRenderPass rp;
    VkPipeline pipe;
    VkImageView views[kVkMaxSwapImages];
    VkFramebuffer fbs[kVkMaxSwapImages];
    int failed;   // the pass cannot be built: every present blits
    VkBuffer osd_buf;
    VkDeviceMemory osd_mem;
    void *osd_map;
    VkDeviceSize osd_cap;
    VkImage cpres_img;
    VkDeviceMemory cpres_imem;
    VkBuffer cpres_buf;
    VkDeviceMemory cpres_mem;
    void *cpres_map;
    int cpres_w, cpres_h;
    VkImageLayout cpres_layout;
};
// The present pass's device objects and its swapchain objects; 1 when built.
int pp_init_device_objects(void);
int pp_init_swapchain_objects(void);
// Draws src's (u0, v0)-(u1, v1) into rect of swapchain image index; the image is left in
// transfer-destination layout. 0 when its view or framebuffer cannot be made.
int pp_draw(VkCommandBuffer cmd, uint32_t index, int slot, VkImageView src, int linear, VkRect rect, float u0,
            float v0, float u1, float v1);
// The swapchain's views, framebuffers, pipeline and render pass.
void pp_release_swapchain(void);
// Everything presentation made (before the device goes).
void vk_present_destroy(void);
// The running counters closed into the next timing record; the ring emptied.
void vk_perf_close_record(void);
void vk_perf_reset(void);

// Wide surfaces: images wider than the console's frame, one per frame buffer base, onto which
// every flushed batch is drawn a second time, shifted, while one is the target.
constexpr int kVkWideSlots = 4;
struct VkWideState {
    int w, offset;   // surface width and left margin in native pixels (w 0: off)
    int view_enabled, view_shift, pad_left, pad_right;
    int cur = -1;    // the target slot, -1 for none
    int cur_base;
    int mirror_suppress;   // the next plain flush is not drawn again on the surface
    int base[kVkWideSlots] = {-1, -1, -1, -1};
    VkImage img[kVkWideSlots], ds_img[kVkWideSlots];
    VkDeviceMemory mem[kVkWideSlots], ds_mem[kVkWideSlots];
    VkImageView view[kVkWideSlots], ds_view[kVkWideSlots];
    VkFramebuffer fb[kVkWideSlots];
    VkImageLayout layout[kVkWideSlots];
};
// Begins the mirrored pass on the target surface (viewport and scissor set).
void wide_pass_begin(VkCommandBuffer cmd);
// The push values of the mirrored pass: the x shift and the x divisor.
float wide_x_shift(void);
float wide_x_div(void);
// The surface of a base, made when missing; -1 when there is none to be had.
int wide_surf_for(int base);
void wide_free_all(void);
void vkb_wide_configure(int width, int offset);
void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
int vkb_wide_set_target(int base);
void vkb_wide_disable_target(void);
void vkb_wide_clear(int base, int y, int h, uint16_t colour);
void vkb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int vkb_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h);

// All of the renderer's state, in one place: entry points, context, render targets, drawing
// state and the upload queue.
struct VkRenderer {
    VkFns fn;
    VkContextState c;
    VkTargetState t;
    VkDrawState d;
    VkUploadQueue u;
    VkPresentState p;
    VkWideState w;
};
extern VkRenderer g_vkr;

// Slots of the back-end table.
void vkb_init(uint16_t *vram);
void vkb_set_scale(int scale);
int vkb_scale(void);
int vkb_set_texture_filter(int on);
int vkb_texture_filter(void);
void vkb_set_semi_transparency(int on, int mode);
void vkb_set_mask_bits(int set_mask, int check_mask);
void vkb_set_texture_window(uint32_t word);
void vkb_set_color_modulation(int r, int g, int b, int raw);
void vkb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void vkb_set_perspective_triangle(int valid, float w0, float w1, float w2);
void vkb_set_draw_area(int x1, int y1, int x2, int y2);
void vkb_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void vkb_set_draw_offset(int x, int y);
void vkb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c);
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, int cx, int cy, int texpage);
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int cx, int cy,
                                       int texpage, int raw);
void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t c);
void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int texpage);
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy,
                                   int texpage);
void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t c);
void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
int vkb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
int vkb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
void vkb_vram_write(int x, int y, uint16_t word);
uint16_t vkb_vram_read(int x, int y);
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
