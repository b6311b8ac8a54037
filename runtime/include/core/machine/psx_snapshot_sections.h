// The sections of the machine-state blob as the machine offers them: the core's machine-wide
// sections (CPU, memories, caches, clock bookkeeping, mod arenas) and every installed device's
// own and further sections. The snapshot writer and loader and the state digests go through
// this one list, so a section a device adds is saved, loaded and compared alike.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_device.h"

// Section ids.
enum : uint32_t {
    BS_CPU = 1, BS_RAM = 2, BS_SCRATCHPAD = 3, BS_IRQ = 4, BS_TIMERS = 5, BS_CLOCK = 6, BS_GPU = 7,
    BS_VRAM = 8, BS_SPU = 9, BS_SPU_RAM = 10, BS_CDROM = 11, BS_DMA = 12, BS_SIO = 13, BS_DIRTY = 14,
    BS_MDEC = 15, BS_ICACHE = 16, BS_MOD_ARENAS = 17, BS_GAME_STARTED = 18, BS_CYCLE_SCALE = 19,
    BS_CPU_TIMING = 20, BS_CD_AUDIO = 21, BS_PLUGINS = 22, BS_WS_DECISION = 24,
};

enum : uint32_t { PSX_SNAPSHOT_MAX_SECTIONS = 96 };

extern "C" {

// The entries of the interrupt controller and the clock in the device table: they take part in
// the blob only (the bus answers I_STAT and I_MASK itself).
extern const PsxDevice g_irq_device;
extern const PsxDevice g_clock_device;

// Fills out (room for max) with the machine sections, then each installed device's own section
// and its further ones, in device-list order; returns how many there are (more than max when
// out was too small).
size_t psx_snapshot_sections(PsxSnapshotSection *out, size_t max);
// The section with this id; 0 when the machine has none.
int psx_snapshot_section(uint32_t id, PsxSnapshotSection *out);

}  // extern "C"

// Calls of a section's hooks with their defaults: a section without size holds 0 bytes, one
// without a writer writes nothing, one without a reader restores nothing.
inline size_t psx_section_size(const PsxSnapshotSection &s) { return s.hooks.size ? s.hooks.size() : 0; }
inline bool psx_section_write(const PsxSnapshotSection &s, const CPUState *cpu, uint8_t *out, size_t n) {
    if (s.write_cpu) return s.write_cpu(cpu, out, n) == 1;
    return !n || (s.hooks.write && s.hooks.write(out, n) == 1);
}
inline bool psx_section_read(const PsxSnapshotSection &s, CPUState *cpu, const uint8_t *in, size_t n, char *err,
                             size_t err_size) {
    if (s.read_cpu) return s.read_cpu(cpu, in, n, err, err_size) == 1;
    return !s.hooks.read || s.hooks.read(in, n, err, err_size) == 1;
}
// The bounded check: without a validator a payload must have the section's size now.
inline bool psx_section_valid(const PsxSnapshotSection &s, const uint8_t *in, size_t n, char *err, size_t err_size) {
    if (!s.hooks.size) return n == 0;
    if (s.hooks.validate) return s.hooks.validate(in, n, err, err_size) == 1;
    return n == s.hooks.size();
}
