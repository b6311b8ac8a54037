// The graphics pipelines, one per combination of kind, blend, stencil mode and colour writes,
// made on first use and kept in a flat cache indexed by the combination.
#include <cstdio>

#include "vk_internal.h"

namespace {
struct BlendRule {
    VkBlendFactor src, dst;
    VkBlendOp op;
    float constant;
};
// 0 off; then the console's four semi-transparency modes. The fragment shaders hand over a
// source already scaled as the console scales it (halved, or quartered in 5-bit steps), so only
// the destination is scaled here: by 127/255 for the half, so that a half-step never rounds up
// into the next 5-bit step and every stored colour stays inside the step of its 5-bit value.
constexpr BlendRule kBlend[5] = {
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 1.0f},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_OP_ADD, 127.0f / 255.0f},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 1.0f},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_REVERSE_SUBTRACT, 1.0f},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 1.0f},
};

const VkVertexInputAttributeDescription kPlainAttrs[] = {
    {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
    {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8},
};
const VkVertexInputAttributeDescription kTexAttrs[] = {
    {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},        {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
    {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}, {3, 0, VK_FORMAT_R32G32_SFLOAT, 32},
    {4, 0, VK_FORMAT_R32G32_SFLOAT, 40},       {5, 0, VK_FORMAT_R32_SFLOAT, 48},
    {6, 0, VK_FORMAT_R32_SFLOAT, 52},          {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56},
    {8, 0, VK_FORMAT_R32_SFLOAT, 72},
};
}  // namespace

VkPipeline get_pipeline(int kind, int blend, int stencil_mode, int no_colour, int filtered) {
    filtered = kind == 1 && filtered ? 1 : 0;
    int key = kind * 60 + filtered * 30 + blend * 6 + stencil_mode * 2 + no_colour;
    if (key < 0 || key >= kVkPipelineKeys || blend > 4) return VK_NULL_HANDLE;
    if (g_vkr.t.pipe_cache[key]) return g_vkr.t.pipe_cache[key];

    VkShaderModule vs = kind == 0 ? g_vkr.t.mod_geo_v : kind == 1 ? g_vkr.t.mod_tex_v : g_vkr.t.mod_blit_v;
    VkShaderModule fs = kind == 0 ? g_vkr.t.mod_geo_f : kind == 1 ? g_vkr.t.mod_tex_f : g_vkr.t.mod_blit_f;
    VkPipelineLayout layout = kind == 0 ? g_vkr.t.pl_geo : kind == 1 ? g_vkr.t.pl_tex : g_vkr.t.pl_blit;
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (VkPipelineShaderStageCreateInfo &s : stages) s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT, stages[0].module = vs, stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT, stages[1].module = fs, stages[1].pName = "main";
    // The fragment shaders' blend mode (constant 0): the equation's index, -1 when opaque; and
    // whether the textured one keeps its filtered paths (constant 1).
    const int32_t constants[2] = {blend - 1, filtered};
    const VkSpecializationMapEntry entries[2] = {{0, 0, sizeof(int32_t)}, {1, sizeof(int32_t), sizeof(int32_t)}};
    const VkSpecializationInfo spec{kind == 1 ? 2u : 1u, entries, sizeof constants, constants};
    if (kind != 2) stages[1].pSpecializationInfo = &spec;

    VkVertexInputBindingDescription binding{0, kind == 0 ? 24u : 76u, VK_VERTEX_INPUT_RATE_VERTEX};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    if (kind != 2) {
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &binding;
        input.vertexAttributeDescriptionCount = kind == 0 ? 2 : 9;
        input.pVertexAttributeDescriptions = kind == 0 ? kPlainAttrs : kTexAttrs;
    }
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo samples{};
    samples.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    samples.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    // The stencil's bit 0 is the mask bit: written (0), tested (1), or tested and flipped (2).
    VkStencilOpState st{};
    st.failOp = st.depthFailOp = VK_STENCIL_OP_KEEP;
    st.compareMask = st.writeMask = 1;
    st.compareOp = stencil_mode == 0 ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_EQUAL;
    st.passOp = stencil_mode == 0 ? VK_STENCIL_OP_REPLACE : stencil_mode == 1 ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT;
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    ds.stencilTestEnable = VK_TRUE;
    ds.front = ds.back = st;

    const BlendRule &rule = kBlend[blend];
    VkPipelineColorBlendAttachmentState attach{};
    attach.blendEnable = blend ? VK_TRUE : VK_FALSE;
    attach.srcColorBlendFactor = rule.src;
    attach.dstColorBlendFactor = rule.dst;
    attach.colorBlendOp = rule.op;
    // The mask bit in alpha is written as the fragment has it.
    attach.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attach.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attach.alphaBlendOp = VK_BLEND_OP_ADD;
    attach.colorWriteMask = no_colour ? 0
                                      : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                            VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo colour{};
    colour.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colour.attachmentCount = 1;
    colour.pAttachments = &attach;
    for (float &c : colour.blendConstants) c = rule.constant;

    const VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                  VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 3;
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
    info.pDepthStencilState = &ds;
    info.pColorBlendState = &colour;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = g_vkr.t.rpass;
    info.basePipelineIndex = -1;
    VkPipeline pipe = VK_NULL_HANDLE;
    if (g_vkr.fn.p_vkCreateGraphicsPipelines(g_vkr.c.dev, VK_NULL_HANDLE, 1, &info, nullptr, &pipe) != VK_SUCCESS) {
        std::printf("psxzorvek: vulkan: graphics pipeline create failed\n");
        std::fflush(stdout);
        return VK_NULL_HANDLE;
    }
    g_vkr.t.pipe_cache[key] = pipe;
    return pipe;
}
