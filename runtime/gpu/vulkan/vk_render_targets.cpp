// What draws into the VRAM image: the raw 16-bit mirror, depth-stencil (its stencil bit is the
// mask bit), scratch and upload images, the render pass, descriptors, pipeline layouts, the
// shader modules, the pack pipeline and the two mapped vertex rings.
#include <cstdio>
#include <initializer_list>

#include "vk_internal.h"

namespace {
// Builds, clears and tears down the images and pipeline objects behind VRAM drawing. make_all runs
// the steps in dependency order, because later ones read handles that earlier ones stored in
// g_vkr.t. A null handle there means "not made", so destroy_render_targets can undo a
// half-finished build, and create_render_targets calls it when a step fails. The device, the scale
// and the VRAM image must exist beforehand, as they are taken from g_vkr.c. Steps return 1 or 0,
// and this helper prints a reason and supplies the 0.
int fail(const char *text) {
    std::printf("psxzorvek: vulkan: %s\n", text);
    std::fflush(stdout);
    return 0;
}

// Turns native VRAM units into pixels of the enlarged images: at scale 4, 1024 by 512 becomes 4096
// by 2048.
uint32_t scaled(uint32_t v) { return v * (uint32_t)g_vkr.c.scale; }

// Both candidates carry an 8-bit stencil, which the mask bit needs. Vulkan requires a device to
// support at least one of them as a depth-stencil attachment, so the loop is expected to find a
// match and the last return is a fallback.
VkFormat choose_ds_format(void) {
    for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
        VkFormatProperties props;
        g_vkr.fn.p_vkGetPhysicalDeviceFormatProperties(g_vkr.c.phys, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return f;
    }
    return VK_FORMAT_D24_UNORM_S8_UINT;
}

// Makes a view of the existing VRAM image and creates the other four images. Depth-stencil and
// scratch follow the scale; the raw mirror and the upload image stay at the native 1024 by 512.
int make_images(void) {
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = g_vkr.c.vram_img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (g_vkr.fn.p_vkCreateImageView(g_vkr.c.dev, &vi, nullptr, &g_vkr.t.vram_view) != VK_SUCCESS) {
        g_vkr.t.vram_view = VK_NULL_HANDLE;
        return fail("vram image view failed");
    }
    // The raw mirror is cleared (transfer destination), written by the pack shader (storage),
    // sampled by textured draws and copied out by vk_read_back (transfer source). Dropping a flag
    // breaks the matching use.
    constexpr VkImageUsageFlags kRawUse = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    if (!make_image(VK_FORMAT_R16_UINT, 1024, 512, kRawUse, VK_IMAGE_ASPECT_COLOR_BIT, &g_vkr.t.raw_img, &g_vkr.t.raw_mem,
                    &g_vkr.t.raw_view))
        return 0;
    // Stored because make_pass must declare the same format for its depth-stencil attachment.
    g_vkr.t.ds_format = choose_ds_format();
    // Must be as large as the scaled VRAM image, since both are attached to one framebuffer. The
    // transfer flag is for the clear in vk_clear_depth_stencil.
    if (!make_image(g_vkr.t.ds_format, scaled(1024), scaled(512),
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &g_vkr.t.ds_img, &g_vkr.t.ds_mem,
                    &g_vkr.t.ds_view))
        return 0;
    constexpr VkImageUsageFlags kCopyUse = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, scaled(1024), scaled(512), kCopyUse, VK_IMAGE_ASPECT_COLOR_BIT,
                    &g_vkr.t.scratch_img, &g_vkr.t.scratch_mem, &g_vkr.t.scratch_view))
        return 0;
    return make_image(VK_FORMAT_R8G8B8A8_UNORM, 1024, 512, kCopyUse, VK_IMAGE_ASPECT_COLOR_BIT, &g_vkr.t.up_img,
                      &g_vkr.t.up_mem, &g_vkr.t.up_view);
}

// The raw mirror cleared and readable; depth-stencil cleared and attached.
int clear_images(void) {
    VkCommandBuffer cmd = vk_work_cmd();
    if (!cmd) return fail("image create failed");
    // Fresh images start in UNDEFINED, and the img_to helpers work from these tracked values, so
    // they have to match. Scratch and upload are not moved here and stay UNDEFINED until first
    // use.
    g_vkr.t.raw_layout = g_vkr.t.scratch_layout = g_vkr.t.up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    img_to(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero{};
    VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkr.fn.p_vkCmdClearColorImage(cmd, g_vkr.t.raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
    // This is the layout that ds_tex names for the mirror, so textured draws can sample it
    // straight after set-up.
    img_to_shader_read(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout);

    // The depth-stencil layout is not tracked in g_vkr.t; the helper does both of its transitions
    // itself and leaves the image ready to attach.
    vk_clear_depth_stencil(cmd, g_vkr.t.ds_img);
    // The clears are merely recorded so far; make_all pushes them through with its sync at the
    // end.
    g_vkr.c.work_pending = 1;
    return 1;
}

// Makes the render pass, the framebuffer covering the whole scaled VRAM, and the shared sampler.
// The framebuffer needs the views from make_images.
int make_pass(void) {
    VkAttachmentDescription at[2]{};
    at[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    at[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // Draws add to what VRAM already holds, so the old pixels must be loaded; a clear here would
    // wipe the picture at the start of each pass.
    at[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    at[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    at[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    at[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the pass changes nothing itself. The VRAM image must
    // already be in COLOR_ATTACHMENT_OPTIMAL when the pass begins.
    at[0].initialLayout = at[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    at[1].format = g_vkr.t.ds_format;
    at[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // Depth values do not survive from one pass to the next, but the stencil does: it holds the
    // mask bits, which later draws still have to see.
    at[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    at[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    at[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    at[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    at[1].initialLayout = at[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    sub.pDepthStencilAttachment = &depth;
    VkRenderPassCreateInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rp.attachmentCount = 2;
    rp.pAttachments = at;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    if (g_vkr.fn.p_vkCreateRenderPass(g_vkr.c.dev, &rp, nullptr, &g_vkr.t.rpass) != VK_SUCCESS) {
        g_vkr.t.rpass = VK_NULL_HANDLE;
        return fail("render pass failed");
    }
    // The order must follow at[]: colour at 0, depth-stencil at 1.
    VkImageView views[2] = {g_vkr.t.vram_view, g_vkr.t.ds_view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = g_vkr.t.rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = scaled(1024);
    fb.height = scaled(512);
    fb.layers = 1;
    if (g_vkr.fn.p_vkCreateFramebuffer(g_vkr.c.dev, &fb, nullptr, &g_vkr.t.fbo) != VK_SUCCESS) {
        g_vkr.t.fbo = VK_NULL_HANDLE;
        return fail("framebuffer failed");
    }
    VkSamplerCreateInfo sa{};
    sa.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Nearest is needed for the raw mirror, whose R16_UINT texels are packed integers that cannot
    // be blended.
    sa.magFilter = sa.minFilter = VK_FILTER_NEAREST;
    sa.addressModeU = sa.addressModeV = sa.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (g_vkr.fn.p_vkCreateSampler(g_vkr.c.dev, &sa, nullptr, &g_vkr.t.samp) != VK_SUCCESS) {
        g_vkr.t.samp = VK_NULL_HANDLE;
        return fail("sampler failed");
    }
    return 1;
}

// text names the layout in the printed message; the handle is nulled on failure so teardown skips
// it.
int set_layout(const VkDescriptorSetLayoutBinding *bindings, uint32_t n, VkDescriptorSetLayout *out, const char *text) {
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = n;
    info.pBindings = bindings;
    if (g_vkr.fn.p_vkCreateDescriptorSetLayout(g_vkr.c.dev, &info, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return fail(text);
    }
    return 1;
}

// Creates four set layouts, one pool and its sets, then writes the image bindings. The vertex
// rings do not exist yet, so make_all fills their bindings later, and the blit sets are left
// unwritten here.
int make_descriptors(void) {
    const VkDescriptorSetLayoutBinding frag{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                            VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    // The vertex rings, read by the vertex stage for a triangle's three corners.
    const VkDescriptorSetLayoutBinding geo{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
    const VkDescriptorSetLayoutBinding tex[2] = {
        frag, {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}};
    const VkDescriptorSetLayoutBinding pack[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    if (!set_layout(&geo, 1, &g_vkr.t.dsl_geo, "dsl geo") || !set_layout(tex, 2, &g_vkr.t.dsl_tex, "dsl tex") || !set_layout(&frag, 1, &g_vkr.t.dsl_blit, "dsl blit") ||
        !set_layout(pack, 2, &g_vkr.t.dsl_pack, "dsl pack"))
        return 0;
    // The sampler count covers ds_tex, ds_pack and 64 blit sets, 66 in total. The two storage
    // buffers are the rings in ds_geo and ds_tex.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Three fixed sets plus 64 blit sets. If kVkBlitSets grows beyond 64, this and the sampler
    // count must grow with it.
    pool.maxSets = 67;
    pool.poolSizeCount = 3;
    pool.pPoolSizes = sizes;
    if (g_vkr.fn.p_vkCreateDescriptorPool(g_vkr.c.dev, &pool, nullptr, &g_vkr.t.dpool) != VK_SUCCESS) {
        g_vkr.t.dpool = VK_NULL_HANDLE;
        return fail("desc pool");
    }
    // The order here decides which entry of sets[] belongs to which layout when they are handed
    // out below.
    VkDescriptorSetLayout three[3] = {g_vkr.t.dsl_tex, g_vkr.t.dsl_pack, g_vkr.t.dsl_geo};
    VkDescriptorSet sets[3];
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = g_vkr.t.dpool;
    alloc.descriptorSetCount = 3;
    alloc.pSetLayouts = three;
    if (g_vkr.fn.p_vkAllocateDescriptorSets(g_vkr.c.dev, &alloc, sets) != VK_SUCCESS) return fail("desc set alloc");
    g_vkr.t.ds_tex = sets[0], g_vkr.t.ds_pack = sets[1], g_vkr.t.ds_geo = sets[2];
    VkDescriptorSetLayout blit[kVkBlitSets];
    // Allocation reads one layout per set, so the blit layout is repeated for the full ring.
    for (VkDescriptorSetLayout &l : blit) l = g_vkr.t.dsl_blit;
    alloc.descriptorSetCount = kVkBlitSets;
    alloc.pSetLayouts = blit;
    if (g_vkr.fn.p_vkAllocateDescriptorSets(g_vkr.c.dev, &alloc, g_vkr.t.ds_blit_ring) != VK_SUCCESS) return fail("blit set alloc");
    VkDescriptorImageInfo raw{g_vkr.t.samp, g_vkr.t.raw_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkDescriptorImageInfo vram{g_vkr.t.samp, g_vkr.t.vram_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // The raw mirror is bound twice, in different layouts: read-only for sampling in ds_tex,
    // GENERAL for writing in ds_pack. vk_pack_flush moves it to GENERAL before the dispatch and
    // back afterwards to keep both true.
    VkDescriptorImageInfo storage{VK_NULL_HANDLE, g_vkr.t.raw_view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w[3]{};
    // dstBinding stays 0 from the zeroed array for the first two writes, so just the storage image
    // has to name binding 1.
    for (VkWriteDescriptorSet &x : w) x.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, x.descriptorCount = 1;
    w[0].dstSet = g_vkr.t.ds_tex, w[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, w[0].pImageInfo = &raw;
    w[1].dstSet = g_vkr.t.ds_pack, w[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, w[1].pImageInfo = &vram;
    w[2].dstSet = g_vkr.t.ds_pack, w[2].dstBinding = 1, w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    w[2].pImageInfo = &storage;
    g_vkr.fn.p_vkUpdateDescriptorSets(g_vkr.c.dev, 3, w, 0, nullptr);
    return 1;
}

// A null set gives a layout with push constants alone. The range starts at offset 0 and must cover
// what is later pushed for the same stages.
int pipeline_layout(VkDescriptorSetLayout set, VkShaderStageFlags stages, uint32_t bytes, VkPipelineLayout *out,
                    const char *text) {
    VkPushConstantRange range{stages, 0, bytes};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = set ? 1 : 0;
    info.pSetLayouts = &set;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    if (g_vkr.fn.p_vkCreatePipelineLayout(g_vkr.c.dev, &info, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return fail(text);
    }
    return 1;
}

int make_layouts(void) {
    constexpr VkShaderStageFlags kVF = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The pack layout's 12 bytes are the three ints vk_pack_flush pushes: scale, x1 and y1. The
    // largest range, 48 bytes, is well inside the 128 that Vulkan guarantees.
    return pipeline_layout(g_vkr.t.dsl_geo, kVF, 16, &g_vkr.t.pl_geo, "pl geo") &&
           pipeline_layout(g_vkr.t.dsl_tex, kVF, 48, &g_vkr.t.pl_tex, "pl tex") &&
           pipeline_layout(g_vkr.t.dsl_blit, kVF, 48, &g_vkr.t.pl_blit, "pl blit") &&
           pipeline_layout(g_vkr.t.dsl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 12, &g_vkr.t.pl_pack, "pl pack");
}

// Prints nothing itself; make_modules reports the failure.
int shader_module(const uint32_t *code, size_t bytes, VkShaderModule *out) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = code;
    if (g_vkr.fn.p_vkCreateShaderModule(g_vkr.c.dev, &info, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

// The six graphics modules are kept in g_vkr.t because their pipelines are not built here. The
// compute pipeline is built at once, so make_layouts must have run to supply pl_pack.
int make_modules(void) {
    if (!shader_module(spv_geo_vert, spv_geo_vert_size, &g_vkr.t.mod_geo_v) ||
        !shader_module(spv_geo_frag, spv_geo_frag_size, &g_vkr.t.mod_geo_f) ||
        !shader_module(spv_tex_vert, spv_tex_vert_size, &g_vkr.t.mod_tex_v) ||
        !shader_module(spv_tex_frag, spv_tex_frag_size, &g_vkr.t.mod_tex_f) ||
        !shader_module(spv_blit_vert, spv_blit_vert_size, &g_vkr.t.mod_blit_v) ||
        !shader_module(spv_blit_frag, spv_blit_frag_size, &g_vkr.t.mod_blit_f))
        return fail("shader module failed");
    VkShaderModule pack;
    if (!shader_module(spv_pack_comp, spv_pack_comp_size, &pack)) return fail("pack module failed");
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = pack;
    info.stage.pName = "main";
    info.layout = g_vkr.t.pl_pack;
    VkResult r = g_vkr.fn.p_vkCreateComputePipelines(g_vkr.c.dev, VK_NULL_HANDLE, 1, &info, nullptr, &g_vkr.t.pipe_pack);
    // A module is no longer needed once pipeline creation has returned, whether it worked or not.
    // Destroying it before the check covers both outcomes.
    g_vkr.fn.p_vkDestroyShaderModule(g_vkr.c.dev, pack, nullptr);
    if (r != VK_SUCCESS) {
        g_vkr.t.pipe_pack = VK_NULL_HANDLE;
        return fail("pack pipeline failed");
    }
    return 1;
}

// The order matters: the pass needs the views and the chosen format, the descriptors need the
// sampler from make_pass, the layouts need the set layouts, and the pack pipeline needs its
// layout.
int make_all(void) {
    if (!make_images() || !clear_images() || !make_pass() || !make_descriptors() || !make_layouts() || !make_modules())
        return 0;
    if (!create_buffer_mapped(kVkPlainRingBytes, &g_vkr.t.vbuf, &g_vkr.t.vbuf_mem, &g_vkr.t.vmap)) return 0;
    if (!create_buffer_mapped(kVkTexRingBytes, &g_vkr.t.tbuf, &g_vkr.t.tbuf_mem, &g_vkr.t.tmap)) return 0;
    // Each ring is bound whole from offset 0 with a plain storage-buffer type, which takes no
    // dynamic offset, so shaders reach a batch's vertices by index.
    VkDescriptorBufferInfo rings[2] = {{g_vkr.t.vbuf, 0, VK_WHOLE_SIZE}, {g_vkr.t.tbuf, 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet w[2]{};
    for (int i = 0; i < 2; i++) {
        w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w[i].descriptorCount = 1;
        w[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w[i].pBufferInfo = &rings[i];
    }
    w[0].dstSet = g_vkr.t.ds_geo;
    // Completes ds_tex: make_descriptors wrote its image at binding 0, and the textured ring goes
    // to binding 1.
    w[1].dstSet = g_vkr.t.ds_tex, w[1].dstBinding = 1;
    g_vkr.fn.p_vkUpdateDescriptorSets(g_vkr.c.dev, 2, w, 0, nullptr);
    vk_gpu_sync_internal();
    // Set last, after the clears have gone through; vk_read_back returns early while it is 0.
    g_vkr.t.ready = 1;
    return 1;
}

// Accepts null handles, so an image whose creation stopped halfway can be passed as it is. The
// view goes before its image, and the memory is freed after the image bound to it.
void destroy_image(VkImage img, VkDeviceMemory mem, VkImageView view) {
    if (view) g_vkr.fn.p_vkDestroyImageView(g_vkr.c.dev, view, nullptr);
    if (img) g_vkr.fn.p_vkDestroyImage(g_vkr.c.dev, img, nullptr);
    if (mem) g_vkr.fn.p_vkFreeMemory(g_vkr.c.dev, mem, nullptr);
}
// Freeing the memory also ends its mapping, so the vmap and tmap pointers are dead from then until
// the state is reset.
void destroy_buffer(VkBuffer buf, VkDeviceMemory mem) {
    if (buf) g_vkr.fn.p_vkDestroyBuffer(g_vkr.c.dev, buf, nullptr);
    if (mem) g_vkr.fn.p_vkFreeMemory(g_vkr.c.dev, mem, nullptr);
}
}  // namespace

// Records into cmd, which must be outside a render pass. Starting from UNDEFINED throws the old
// contents away, so it works whatever layout the image was in, and it ends in the attachment
// layout that make_pass expects.
void vk_clear_depth_stencil(VkCommandBuffer cmd, VkImage image) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    g_vkr.fn.p_vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                                    nullptr, 1, &b);
    // Stencil 0 means the mask bit starts out clear across the whole image.
    VkClearDepthStencilValue ds{0.0f, 0};
    g_vkr.fn.p_vkCmdClearDepthStencilImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &ds, 1, &b.subresourceRange);
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // The early fragment test stage is where the render pass loads the stencil, so that load waits
    // for the clear.
    g_vkr.fn.p_vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                                    nullptr, 0, nullptr, 1, &b);
}

// All or nothing: after a return of 0 the partial build is gone and g_vkr.t is back to its
// defaults.
int create_render_targets(void) {
    if (make_all()) return 1;
    destroy_render_targets();
    return 0;
}

// Also serves as the clean-up for a failed build, so handles are tested before being destroyed.
// Without a device it returns and leaves the state as it is.
void destroy_render_targets(void) {
    if (!g_vkr.c.dev) return;
    // Objects may not be destroyed while submitted work still uses them.
    g_vkr.fn.p_vkDeviceWaitIdle(g_vkr.c.dev);
    for (VkPipeline p : g_vkr.t.pipe_cache)
        if (p) g_vkr.fn.p_vkDestroyPipeline(g_vkr.c.dev, p, nullptr);
    if (g_vkr.t.pipe_pack) g_vkr.fn.p_vkDestroyPipeline(g_vkr.c.dev, g_vkr.t.pipe_pack, nullptr);
    for (VkShaderModule m : {g_vkr.t.mod_geo_v, g_vkr.t.mod_geo_f, g_vkr.t.mod_tex_v, g_vkr.t.mod_tex_f, g_vkr.t.mod_blit_v,
                             g_vkr.t.mod_blit_f})
        if (m) g_vkr.fn.p_vkDestroyShaderModule(g_vkr.c.dev, m, nullptr);
    for (VkPipelineLayout l : {g_vkr.t.pl_geo, g_vkr.t.pl_tex, g_vkr.t.pl_blit, g_vkr.t.pl_pack})
        if (l) g_vkr.fn.p_vkDestroyPipelineLayout(g_vkr.c.dev, l, nullptr);
    // Frees the fixed sets and the blit ring along with the pool.
    if (g_vkr.t.dpool) g_vkr.fn.p_vkDestroyDescriptorPool(g_vkr.c.dev, g_vkr.t.dpool, nullptr);
    for (VkDescriptorSetLayout l : {g_vkr.t.dsl_geo, g_vkr.t.dsl_tex, g_vkr.t.dsl_blit, g_vkr.t.dsl_pack})
        if (l) g_vkr.fn.p_vkDestroyDescriptorSetLayout(g_vkr.c.dev, l, nullptr);
    if (g_vkr.t.samp) g_vkr.fn.p_vkDestroySampler(g_vkr.c.dev, g_vkr.t.samp, nullptr);
    if (g_vkr.t.fbo) g_vkr.fn.p_vkDestroyFramebuffer(g_vkr.c.dev, g_vkr.t.fbo, nullptr);
    if (g_vkr.t.rpass) g_vkr.fn.p_vkDestroyRenderPass(g_vkr.c.dev, g_vkr.t.rpass, nullptr);
    // Just the view goes here: make_images created it over g_vkr.c.vram_img, and that image is
    // left alone.
    if (g_vkr.t.vram_view) g_vkr.fn.p_vkDestroyImageView(g_vkr.c.dev, g_vkr.t.vram_view, nullptr);
    destroy_image(g_vkr.t.raw_img, g_vkr.t.raw_mem, g_vkr.t.raw_view);
    destroy_image(g_vkr.t.ds_img, g_vkr.t.ds_mem, g_vkr.t.ds_view);
    destroy_image(g_vkr.t.scratch_img, g_vkr.t.scratch_mem, g_vkr.t.scratch_view);
    destroy_image(g_vkr.t.up_img, g_vkr.t.up_mem, g_vkr.t.up_view);
    destroy_buffer(g_vkr.t.vbuf, g_vkr.t.vbuf_mem);
    destroy_buffer(g_vkr.t.tbuf, g_vkr.t.tbuf_mem);
    // Clears ready, the cached pipelines and the ring pointers together, so nothing keeps a stale
    // handle and a second call finds nothing to destroy.
    g_vkr.t = VkTargetState{};
}
