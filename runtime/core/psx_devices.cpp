// The machine's one device list, in catch-up order: the scheduler steps the devices in this
// order, the bus maps their I/O ranges, the DMA controller finds its channels here and machine
// reset resets them front to back.
#include "psx_machine.h"

#include "cdrom.h"
#include "dma.h"
#include "gpu.h"
#include "mdec.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_snapshot_sections.h"
#include "sio.h"
#include "spu.h"
#include "timers.h"

const PsxDevice *const g_psx_default_devices[] = {
    &g_sio_device,   &g_cdrom_device, &g_dma_device, &g_timers_device, &g_vblank_device,
    &g_spu_sample_device, &g_gpu_device, &g_mdec_device, &g_spu_device, &g_irq_device, &g_clock_device,
};
const size_t g_psx_default_device_count = sizeof g_psx_default_devices / sizeof g_psx_default_devices[0];
