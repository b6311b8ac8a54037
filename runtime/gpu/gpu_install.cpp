// The GPU library's install step: the console's device list, in catch-up order (the scheduler
// steps the devices in this order, the bus maps their I/O ranges, the DMA controller finds its
// channels here and machine reset resets them front to back), and the widescreen engine's
// interpreter cache, forgotten at every machine reset; frame generation's pacing note at every
// VBlank.
#include "cdrom.h"
#include "dma.h"
#include "frame_gen.h"
#include "gpu.h"
#include "gpu_draw_options.h"
#include "gte_gpu_hooks.h"
#include "mdec.h"
#include "psx_install.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_observers.h"
#include "psx_snapshot_sections.h"
#include "render_pass.h"
#include "sio.h"
#include "spu.h"
#include "timers.h"
#include "ws_engine.h"

namespace {
const PsxDevice *const kConsoleDevices[] = {
    &g_sio_device,   &g_cdrom_device, &g_dma_device, &g_timers_device, &g_vblank_device,
    &g_spu_sample_device, &g_gpu_device, &g_mdec_device, &g_spu_device, &g_irq_device, &g_clock_device,
};

void forget_ws_interp_cache(CPUState *, uint32_t) { psx_ws_interp_reset(); }
void frame_gen_pace(CPUState *, uint32_t) { fg_pace_note_now(); }
}  // namespace

void psx_gpu_install(void) {
    psx_machine_set_default_devices(kConsoleDevices, sizeof kConsoleDevices / sizeof kConsoleDevices[0]);
    psx_observer_add(PSX_OBSERVE_RESET, "widescreen interpreter cache", forget_ws_interp_cache, nullptr);
    psx_observer_add(PSX_OBSERVE_FRAME, "frame generation pacing", frame_gen_pace, nullptr);
    const GteGpuHooks gte = {.note_project = psx_ws_note_gte_project, .note_screen_xy = gpu_ws_note_gte_sxy,
                             .present_native_43 = gpu_ws_present_native_43,
                             .precise_nclip = gpu_ws_precise_nclip_enabled,
                             .render_projective = gpu_render_projective_enabled,
                             .texture_correction = gpu_texture_correction_set,
                             .pgxp_rederive = gpu_pgxp_rederive_enable};
    gte_set_gpu_hooks(&gte);
    gpu_ws_refresh_gte_sxy_note();
    render_pass_install();
}
