// Boots the machine for a test through its own start: the given ROM image (all zero when
// none) and, optionally, a device list with fakes in place of real devices.
#pragma once
#include <gtest/gtest.h>

#include "psx_install.h"
#include "psx_machine.h"
#include "psx_memory.h"

inline bool psx_test_boot(CPUState *ctx, const uint8_t *rom = nullptr, const PsxDevice *const *devices = nullptr,
                          size_t device_count = 0) {
    PsxMachineConfig cfg{};
    cfg.bios_bytes = rom;
    cfg.bios_size = rom ? (size_t)PSX_BIOS_SIZE : 0;
    cfg.devices = devices;
    cfg.device_count = device_count;
    char err[256] = "";
    psx_runtime_install();
    bool ok = psx_machine_start(&cfg, ctx, err, sizeof err) == 1;
    if (!ok) ADD_FAILURE() << "machine start: " << err;
    return ok;
}

// The console's device list with one entry replaced by name (or appended when no entry has
// that name); the returned list lives until the next call.
inline const PsxDevice *const *psx_test_devices_with(const PsxDevice *fake, size_t *count) {
    static const PsxDevice *list[33];
    psx_runtime_install();
    size_t console_count = 0;
    const PsxDevice *const *console = psx_machine_default_devices(&console_count);
    size_t n = 0;
    bool placed = false;
    for (size_t i = 0; i < console_count && n < 32; i++) {
        const PsxDevice *d = console[i];
        if (fake && std::string(d->name) == fake->name) {
            d = fake;
            placed = true;
        }
        list[n++] = d;
    }
    if (fake && !placed && n < 32) list[n++] = fake;
    list[n] = nullptr;
    *count = n;
    return list;
}
