// Room gpu/vulkan (runtime/gpu/vulkan): the Vulkan renderer. Its table, "vulkan", is offered once
// a context with render targets is ready; before that Vulkan counts as unavailable.
#include "gpu_backend.h"
#include "gpu_services.h"
#include "vk_internal.h"

namespace {
const GpuBackend VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    nullptr,   // dithering stays off
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_view,
    vkb_wide_set_target,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr,   // wide_dump_full
    nullptr,   // set_depth_triangle
    nullptr,   // hd_texture_note
    nullptr,   // vram_upload_open
    nullptr,   // wide_feedback_rect
};
}  // namespace

const GpuBackend *vk_backend_get(void) { return g_vkr.c.ctx_ok && g_vkr.t.ready ? &VK_BACKEND : nullptr; }
