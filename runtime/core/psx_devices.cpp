// The device list a start takes when it names none: the console's, as the layers above install
// it (psx_machine_set_default_devices), or, while nothing is installed, the core's own entries.
#include "psx_machine.h"

#include "dma.h"
#include "psx_irq.h"
#include "psx_snapshot_sections.h"
#include "timers.h"

namespace {
const PsxDevice *const kCoreDevices[] = {&g_dma_device, &g_timers_device, &g_vblank_device, &g_irq_device, &g_clock_device};
const PsxDevice *const *s_default = kCoreDevices;
size_t s_default_count = sizeof kCoreDevices / sizeof kCoreDevices[0];
}  // namespace

void psx_machine_set_default_devices(const PsxDevice *const *devices, size_t count) {
    s_default = devices ? devices : kCoreDevices;
    s_default_count = devices ? count : sizeof kCoreDevices / sizeof kCoreDevices[0];
}

const PsxDevice *const *psx_machine_default_devices(size_t *count) {
    if (count) *count = s_default_count;
    return s_default;
}
