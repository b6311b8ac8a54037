// Boots a kit ROM image (boot ROM with an embedded PS-X EXE) on the machine with the
// interpreted BIOS back end and the kit's high-level BIOS calls, ready for psx_scheduler_run;
// with disc_path, that disc in the drive.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "bios_hle.h"
#include "bios_hle_plan.h"
#include "psx_bios_backend.h"
#include "psx_bios_image.h"
#include "psx_bios_interp.h"
#include "psx_install.h"
#include "psx_machine.h"

inline bool psx_test_boot_kit_rom(CPUState *cpu, const std::string &rom, const char *disc_path = nullptr) {
    PsxMachineConfig cfg{};
    cfg.disc_path = disc_path;
    cfg.bios_bytes = reinterpret_cast<const uint8_t *>(rom.data());
    cfg.bios_size = rom.size();
    cfg.text_from_tables = 1;
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, cpu, err, sizeof err)) {
        ADD_FAILURE() << "machine start: " << err;
        return false;
    }
    const PsxBiosBackend *bios = psx_bios_interp_from_image(reinterpret_cast<const uint8_t *>(rom.data()), rom.size(),
                                                            "the ROM image", err, sizeof err);
    if (!bios) {
        ADD_FAILURE() << err;
        return false;
    }
    psx_bios_activate(bios);
    PsxBiosHlePlanInput in{1, 0, 0, psx_bios_image.deliver_event_ret != 0, psx_bios_image.shell_entry_phys != 0, 1};
    PsxBiosHlePlan plan;
    psx_bios_hle_plan(&plan, &in);
    psx_bios_hle_configure(plan.call_hle, plan.boot_skip);
    return true;
}
