// What each version of the machine-state blob holds, the CRC that seals a section, and the
// names refusals give sections.
#include <zlib.h>

#include "boot_state.h"
#include "boot_state_internal.h"
#include "psx_machine.h"

uint32_t boot_state_section_crc(const uint8_t *record, const uint8_t *stored, size_t n) {
    uLong crc = crc32_z(0, record, 16);
    return n ? (uint32_t)crc32_z(crc, stored, n) : (uint32_t)crc;   // zlib answers 0 for a null buffer
}

int boot_state_version_sealed(uint32_t version) { return version == 11 || version == 12; }

int boot_state_version_has_plugins(uint32_t version) { return version == 10 || version == 12; }

const char *boot_state_section_name(uint32_t id) {
    static const char *const names[] = {
        nullptr,      "cpu",   "ram",       "scratchpad",   "irq",         "timers",     "clock",    "gpu",
        "vram",       "spu",   "spu_ram",   "cdrom",        "dma",         "sio",        "dirty_ram", "mdec",
        "icache",     "mod_arenas", "game_started", "cycle_scale", "cpu_timing", "cd_audio", "plugins",
    };
    static_assert(sizeof names / sizeof names[0] == BS_PLUGINS + 1, "a name for every section id");
    if (id < sizeof names / sizeof names[0] && names[id]) return names[id];
    size_t count = 0;
    const PsxDevice *const *devices = psx_machine_devices(&count);
    for (size_t i = 0; i < count; i++) {
        const PsxDevice *d = devices[i];
        if (d->section_id == id) return d->name;
        for (uint32_t k = 0; k < d->section_count; k++)
            if (d->sections[k].id == id) return d->name;
    }
    return "unknown";
}
