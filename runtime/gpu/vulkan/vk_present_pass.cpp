// The present pass: one full-window triangle that samples a source image (the scaled VRAM image
// or a wide surface) into the letterbox rectangle of a swapchain image. Its device objects live
// with the context; its render pass, pipeline, views and framebuffers with the swapchain.
#include "vk_internal.h"

namespace {
// Sets up the present pass in two stages and records it into a command buffer given by the caller.
// pp_init_device_objects has to succeed first, since pp_init_swapchain_objects builds its pipeline
// from those shader modules and that layout, and pp_draw uses the results of both. Framebuffers
// are made by pp_draw the first time a swapchain image is drawn to. State is kept in P, an alias
// for the present part of g_vkr, where a null handle means "not made" and steers both set-up and
// teardown. The set-up and draw functions return 1 for success and 0 for failure.
VkPresentState &P = g_vkr.p;

// bytes counts bytes, not words, and has to be a multiple of four. A failed create leaves the
// handle null, because teardown destroys whatever is non-null.
int module(const uint32_t *code, size_t bytes, VkShaderModule *out) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = code;
    if (g_vkr.fn.p_vkCreateShaderModule(g_vkr.c.dev, &info, nullptr, out) == VK_SUCCESS) return 1;
    *out = VK_NULL_HANDLE;
    return 0;
}

// The filter serves both enlarging and shrinking. Clamping to the edge keeps a linear sample at
// the border from blending in texels from the opposite side of the source.
int sampler(VkFilter filter, VkSampler *out) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = info.minFilter = filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (g_vkr.fn.p_vkCreateSampler(g_vkr.c.dev, &info, nullptr, out) == VK_SUCCESS) return 1;
    *out = VK_NULL_HANDLE;
    return 0;
}

// Builds a chain in which the pool's sets and the pipeline layout both need the set layout made
// first. The pipeline layout comes last, which is what lets pp_init_device_objects take a non-null
// P.pl as proof that the earlier objects exist.
int descriptors(void) {
    VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo li{};
    li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    li.bindingCount = 1;
    li.pBindings = &b;
    if (g_vkr.fn.p_vkCreateDescriptorSetLayout(g_vkr.c.dev, &li, nullptr, &P.dsl) != VK_SUCCESS) {
        P.dsl = VK_NULL_HANDLE;
        return 0;
    }
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
    VkDescriptorPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pi.maxSets = 2;
    pi.poolSizeCount = 1;
    pi.pPoolSizes = &size;
    if (g_vkr.fn.p_vkCreateDescriptorPool(g_vkr.c.dev, &pi, nullptr, &P.pool) != VK_SUCCESS) {
        P.pool = VK_NULL_HANDLE;
        return 0;
    }
    // Vulkan wants one layout entry per set, so the same layout is listed twice. With two sets,
    // one slot can be rewritten while commands using the other are still pending.
    VkDescriptorSetLayout layouts[2] = {P.dsl, P.dsl};
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = P.pool;
    ai.descriptorSetCount = 2;
    ai.pSetLayouts = layouts;
    if (g_vkr.fn.p_vkAllocateDescriptorSets(g_vkr.c.dev, &ai, P.ds) != VK_SUCCESS) return 0;
    // 16 bytes hold the four floats u0, v0, u1, v1 that pp_draw pushes; the size and the stage
    // flag here must change together with that call.
    VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &P.dsl;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &push;
    if (g_vkr.fn.p_vkCreatePipelineLayout(g_vkr.c.dev, &pl, nullptr, &P.pl) != VK_SUCCESS) {
        P.pl = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

// The pass takes its format from the current swapchain, so a swapchain with another format needs
// pp_release_swapchain before this can build a matching one.
int render_pass(void) {
    VkAttachmentDescription colour{};
    colour.format = g_vkr.c.sc_format.format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    // Clearing makes the old pixels irrelevant, which is why the pass may start from UNDEFINED
    // whatever layout the swapchain image was in.
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Left ready for the overlay copies.
    colour.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkSubpassDependency deps[2]{};
    // Ties the layout change out of UNDEFINED to earlier work at the colour output stage, so it
    // cannot run ahead of that work. No source access is named because the old contents are
    // discarded.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Makes the finished colour writes, and the change to the transfer layout, complete before
    // later copies touch the image. Without it an overlay copy could race the triangle.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &colour;
    info.subpassCount = 1;
    info.pSubpasses = &sub;
    info.dependencyCount = 2;
    info.pDependencies = deps;
    if (g_vkr.fn.p_vkCreateRenderPass(g_vkr.c.dev, &info, nullptr, &P.rp) == VK_SUCCESS) return 1;
    P.rp = VK_NULL_HANDLE;
    return 0;
}

// Needs P.vs, P.fs, P.pl and P.rp. The window size is not baked in, since viewport and scissor are
// set while recording; the render pass, and through it the swapchain format, is.
int pipeline(void) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (VkPipelineShaderStageCreateInfo &s : stages) s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT, stages[0].module = P.vs, stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT, stages[1].module = P.fs, stages[1].pName = "main";
    // Left empty: no vertex buffer is bound, so the vertex shader has to derive its three corners
    // without vertex attributes.
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // The counts are still required although the rectangles themselves are dynamic.
    viewport.viewportCount = viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo samples{};
    samples.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    samples.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState write{};
    // Blending stays off through the zeroed struct, but the write mask must be given: a zero mask
    // would let no channel reach the image.
    write.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &write;
    const VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dyn;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &samples;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = P.pl;
    info.renderPass = P.rp;
    if (g_vkr.fn.p_vkCreateGraphicsPipelines(g_vkr.c.dev, VK_NULL_HANDLE, 1, &info, nullptr, &P.pipe) == VK_SUCCESS)
        return 1;
    P.pipe = VK_NULL_HANDLE;
    return 0;
}

// Makes the view first, as the framebuffer refers to it. The index is not checked here; pp_draw
// does that before calling. P.rp must exist, and the size is that of the swapchain at the time of
// the call.
int framebuffer(uint32_t index) {
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = g_vkr.c.sc_images[index];
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = g_vkr.c.sc_format.format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (g_vkr.fn.p_vkCreateImageView(g_vkr.c.dev, &vi, nullptr, &P.views[index]) != VK_SUCCESS) {
        P.views[index] = VK_NULL_HANDLE;
        return 0;
    }
    VkFramebufferCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fi.renderPass = P.rp;
    fi.attachmentCount = 1;
    fi.pAttachments = &P.views[index];
    fi.width = g_vkr.c.sc_extent.width;
    fi.height = g_vkr.c.sc_extent.height;
    fi.layers = 1;
    if (g_vkr.fn.p_vkCreateFramebuffer(g_vkr.c.dev, &fi, nullptr, &P.fbs[index]) == VK_SUCCESS) return 1;
    P.fbs[index] = VK_NULL_HANDLE;
    return 0;
}
}  // namespace

// Returns at once when P.pl is set. Otherwise the && chain stops at the first step that fails, and
// descriptors(), which sets P.pl, runs last.
int pp_init_device_objects(void) {
    if (P.pl) return 1;
    return module(spv_present_vert, spv_present_vert_size, &P.vs) &&
           module(spv_present_frag, spv_present_frag_size, &P.fs) && sampler(VK_FILTER_NEAREST, &P.near) &&
           sampler(VK_FILTER_LINEAR, &P.lin) && descriptors();
}

// P.pipe is the last object made, so it stands for the whole stage. If the pipeline failed earlier
// but the render pass was made, the next call keeps that pass and tries the pipeline again.
int pp_init_swapchain_objects(void) {
    if (P.pipe) return 1;
    return (P.rp || render_pass()) && pipeline();
}

// Call it outside a render pass, with src in SHADER_READ_ONLY_OPTIMAL and both init functions
// done. slot picks one of the two descriptor sets, so it must be 0 or 1. A return of 0 means
// nothing was recorded; after 1 the swapchain image ends in TRANSFER_DST_OPTIMAL.
int pp_draw(VkCommandBuffer cmd, uint32_t index, int slot, VkImageView src, int linear, VkRect r, float u0, float v0,
            float u1, float v1) {
    // Two limits apply: the fixed size of the fbs and views arrays, and the number of images the
    // swapchain really has.
    if (index >= (uint32_t)kVkMaxSwapImages || index >= g_vkr.c.sc_count) return 0;
    if (!P.fbs[index] && !framebuffer(index)) return 0;
    VkDescriptorImageInfo image{linear ? P.lin : P.near, src, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = P.ds[slot];
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &image;
    // This write takes effect at once, not when cmd runs, so no pending command buffer may still
    // be using this slot's set.
    g_vkr.fn.p_vkUpdateDescriptorSets(g_vkr.c.dev, 1, &w, 0, nullptr);
    VkClearValue black{};
    black.color.float32[3] = 1.0f;
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = P.rp;
    begin.framebuffer = P.fbs[index];
    // The clear covers the whole image and ignores the scissor set below; that is what paints the
    // black bars around the picture.
    begin.renderArea = {{0, 0}, g_vkr.c.sc_extent};
    begin.clearValueCount = 1;
    begin.pClearValues = &black;
    g_vkr.fn.p_vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // x1 and y1 are exclusive: x0 = 160 and x1 = 1120 give a width of 960. The rectangle must not
    // be inverted or start below zero, because the scissor casts its size to unsigned and Vulkan
    // rejects negative scissor offsets.
    VkViewport vp{(float)r.x0, (float)r.y0, (float)(r.x1 - r.x0), (float)(r.y1 - r.y0), 0.0f, 1.0f};
    VkRect2D sc{{r.x0, r.y0}, {(uint32_t)(r.x1 - r.x0), (uint32_t)(r.y1 - r.y0)}};
    g_vkr.fn.p_vkCmdSetViewport(cmd, 0, 1, &vp);
    g_vkr.fn.p_vkCmdSetScissor(cmd, 0, 1, &sc);
    g_vkr.fn.p_vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, P.pipe);
    g_vkr.fn.p_vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, P.pl, 0, 1, &P.ds[slot], 0, nullptr);
    const float uv[4] = {u0, v0, u1, v1};
    g_vkr.fn.p_vkCmdPushConstants(cmd, P.pl, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof uv, uv);
    g_vkr.fn.p_vkCmdDraw(cmd, 3, 1, 0, 0);
    g_vkr.fn.p_vkCmdEndRenderPass(cmd);
    return 1;
}

// Does not wait for the device, so the caller must know that no pending work uses these objects.
// Handles are nulled afterwards, which makes a second call harmless and lets
// pp_init_swapchain_objects and pp_draw build afresh.
void pp_release_swapchain(void) {
    VkDevice dev = g_vkr.c.dev;
    for (int i = 0; i < kVkMaxSwapImages; i++) {
        if (P.fbs[i]) g_vkr.fn.p_vkDestroyFramebuffer(dev, P.fbs[i], nullptr);
        if (P.views[i]) g_vkr.fn.p_vkDestroyImageView(dev, P.views[i], nullptr);
        P.fbs[i] = VK_NULL_HANDLE, P.views[i] = VK_NULL_HANDLE;
    }
    if (P.pipe) g_vkr.fn.p_vkDestroyPipeline(dev, P.pipe, nullptr);
    if (P.rp) g_vkr.fn.p_vkDestroyRenderPass(dev, P.rp, nullptr);
    P.pipe = VK_NULL_HANDLE, P.rp = VK_NULL_HANDLE;
}

// Swapchain objects go first, then the device objects. Like pp_release_swapchain it does no
// waiting of its own.
void vk_present_destroy(void) {
    VkDevice dev = g_vkr.c.dev;
    pp_release_swapchain();
    if (P.pl) g_vkr.fn.p_vkDestroyPipelineLayout(dev, P.pl, nullptr);
    // Destroying the pool also frees both sets in P.ds, so they need no call of their own.
    if (P.pool) g_vkr.fn.p_vkDestroyDescriptorPool(dev, P.pool, nullptr);
    if (P.dsl) g_vkr.fn.p_vkDestroyDescriptorSetLayout(dev, P.dsl, nullptr);
    if (P.near) g_vkr.fn.p_vkDestroySampler(dev, P.near, nullptr);
    if (P.lin) g_vkr.fn.p_vkDestroySampler(dev, P.lin, nullptr);
    if (P.vs) g_vkr.fn.p_vkDestroyShaderModule(dev, P.vs, nullptr);
    if (P.fs) g_vkr.fn.p_vkDestroyShaderModule(dev, P.fs, nullptr);
    // The osd and cpres resources are not created by the pass set-up above, but their handles live
    // in P and would be lost in the reset below.
    if (P.osd_buf) staging_destroy(P.osd_buf, P.osd_mem);
    if (P.cpres_buf) staging_destroy(P.cpres_buf, P.cpres_mem);
    if (P.cpres_img) g_vkr.fn.p_vkDestroyImage(dev, P.cpres_img, nullptr);
    if (P.cpres_imem) g_vkr.fn.p_vkFreeMemory(dev, P.cpres_imem, nullptr);
    // Clears P.pl among the rest, so a later pp_init_device_objects starts from nothing.
    P = VkPresentState{};
}
