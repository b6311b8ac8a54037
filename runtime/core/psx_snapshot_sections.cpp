// The machine-wide sections of the machine-state blob, and the one list of every section: these
// first, then each installed device's own section and its further ones.
#include "psx_snapshot_sections.h"

#include <cstring>

#include "dirty_ram.h"
#include "fntrace.h"
#include "psx_clock.h"
#include "psx_cpu_context.h"
#include "psx_cycle_freeze.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_log.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_native_guard.h"

namespace {

// Gathers the sections of a machine-state blob: a constant table of hooks for the core's own
// state, followed by whatever the installed devices contribute. psx_snapshot_sections lists them
// in that order, and psx_snapshot_section searches in the same order for one id. Small adapters
// move the instruction cache tags, the dirty-page bitmap and the game-started flag in and out of
// byte buffers as 32-bit words in host byte order. The clock and the interrupt state stand outside
// the machine table and reach the blob through the two devices at the end.
inline void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t get32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

const uint8_t *ram_view(void) { return memory_get_ram_ptr(); }
const uint8_t *scratchpad_view(void) { return memory_get_scratchpad_ptr(); }

// The instruction cache's tag words, in order.
size_t icache_size(void) { return 4 * PSX_ICACHE_ENTRIES; }
int icache_write(uint8_t *out, size_t size) {
    if (size != icache_size()) return 0;
    for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; i++) put32(out + 4 * i, g_psx_icache.tv[i]);
    return 1;
}
// The section has no validate hook, so this size test is its one check; on a mismatch the tags
// stay as they were.
int icache_read(const uint8_t *in, size_t size, char *, size_t) {
    if (size != icache_size()) return 0;
    for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; i++) g_psx_icache.tv[i] = get32(in + 4 * i);
    // The whole restore counts as a single tag write, however many tags it replaced.
    g_psx_icache.tag_writes++;
    return 1;
}

// The dirty-RAM page bitmap; a blob may hold fewer words than this machine keeps.
size_t dirty_size(void) { return 4 * (size_t)dirty_ram_get_bitmap_word_count(); }
// The number of words follows from size: a 64-byte buffer takes words 0 to 15.
int dirty_write(uint8_t *out, size_t size) {
    for (size_t i = 0; i < size / 4; i++) put32(out + 4 * i, dirty_ram_get_bitmap_word((uint32_t)i));
    return 1;
}
// Shorter blobs pass, even an empty one. With a 64-word bitmap, 256 and 128 bytes are accepted,
// 260 is one word too many and 130 splits a word.
int dirty_validate(const uint8_t *, size_t size, char *, size_t) {
    return size % 4 == 0 && size / 4 <= dirty_ram_get_bitmap_word_count();
}
// The words are gathered in a local array first, because the setter takes them in one call and the
// input bytes need not be aligned. More than 2048 words are refused before the bitmap is touched.
int dirty_read(const uint8_t *in, size_t size, char *, size_t) {
    uint32_t words[2048];
    size_t n = size / 4;
    if (n > sizeof words / sizeof words[0]) return 0;
    for (size_t i = 0; i < n; i++) words[i] = get32(in + 4 * i);
    dirty_ram_set_bitmap_words(words, (uint32_t)n);
    return 1;
}

// Whether the game has started: a word, 0 or 1.
size_t started_size(void) { return 4; }
int started_write(uint8_t *out, size_t size) {
    if (size != 4) return 0;
    // Stored as exactly 0 or 1, since started_validate refuses other values.
    put32(out, fntrace_is_game_started() ? 1 : 0);
    return 1;
}
// The size is tested first, so the four byte reads stay inside the buffer. Only 00 00 00 00 and 01
// 00 00 00 pass.
int started_validate(const uint8_t *in, size_t size, char *, size_t) {
    return size == 4 && in[0] <= 1 && !in[1] && !in[2] && !in[3];
}
// Reads one byte and ignores the size, so it relies on started_validate having accepted the blob.
int started_read(const uint8_t *in, size_t, char *, size_t) {
    fntrace_restore_game_started(in[0]);
    return 1;
}

// The cycle scale's state travels only while the scale is not 1.
size_t scale_size(void) { return psx_guest_cycle_scale_config() != 1 ? psx_guest_cycle_scale_snapshot_size() : 0; }

size_t cpu_size(void) { return psx_cpu_snapshot_size(); }
size_t cpu_timing_size(void) { return psx_cpu_timing_snapshot_size(); }

// The core's machine-wide sections.
const PsxSnapshotSection kMachineSections[] = {
    {.id = BS_CPU, .flags = PSX_SECTION_REQUIRED,
     .hooks = {.size = cpu_size, .validate = psx_cpu_snapshot_validate, .max_size = cpu_size},
     .write_cpu = psx_cpu_snapshot_write, .read_cpu = psx_cpu_snapshot_read},
    {.id = BS_RAM, .flags = PSX_SECTION_REQUIRED,
     .hooks = {.size = memory_ram_snapshot_size, .write = memory_ram_snapshot_write,
               .validate = memory_ram_snapshot_validate, .read = memory_ram_snapshot_read, .view = ram_view,
               .max_size = memory_ram_snapshot_size}},
    {.id = BS_SCRATCHPAD, .flags = PSX_SECTION_REQUIRED,
     .hooks = {.size = memory_scratchpad_snapshot_size, .write = memory_scratchpad_snapshot_write,
               .validate = memory_scratchpad_snapshot_validate, .read = memory_scratchpad_snapshot_read,
               .view = scratchpad_view, .max_size = memory_scratchpad_snapshot_size}},
    {.id = BS_MOD_ARENAS, .flags = PSX_SECTION_OPTIONAL | PSX_SECTION_IN_USE,
     .hooks = {.size = psx_mod_memory_snapshot_size, .write = psx_mod_memory_snapshot_write_checked,
               .validate = psx_mod_memory_snapshot_validate_err, .read = psx_mod_memory_snapshot_read_err,
               .max_size = psx_mod_memory_snapshot_size}},
    {.id = BS_ICACHE, .flags = 0,
     .hooks = {.size = icache_size, .write = icache_write, .read = icache_read, .max_size = icache_size}},
    {.id = BS_DIRTY, .flags = PSX_SECTION_REQUIRED,
     .hooks = {.size = dirty_size, .write = dirty_write, .validate = dirty_validate, .read = dirty_read,
               .max_size = dirty_size}},
    {.id = BS_GAME_STARTED, .flags = PSX_SECTION_ONCE,
     .hooks = {.size = started_size, .write = started_write, .validate = started_validate, .read = started_read,
               .max_size = started_size}},
    {.id = BS_CPU_TIMING, .flags = 0,
     .hooks = {.size = cpu_timing_size, .validate = psx_cpu_timing_snapshot_validate, .max_size = cpu_timing_size},
     .write_cpu = psx_cpu_timing_snapshot_write, .read_cpu = psx_cpu_timing_snapshot_read},
    {.id = BS_CYCLE_SCALE, .flags = PSX_SECTION_OPTIONAL,
     .hooks = {.size = scale_size, .write = psx_guest_cycle_scale_snapshot_write,
               .validate = psx_guest_cycle_scale_snapshot_validate, .read = psx_guest_cycle_scale_snapshot_read,
               .max_size = psx_guest_cycle_scale_snapshot_size}},
};
// Both lookups below loop up to this count, so a new table entry needs no second edit.
constexpr size_t kMachineSectionCount = sizeof kMachineSections / sizeof kMachineSections[0];

}  // namespace

// Returns the full number of sections, even when that is more than max or out is null, so a caller
// can count first and fetch afterwards. With max 4, the first four entries are copied, yet the
// result is at least 9, the size of the machine table.
size_t psx_snapshot_sections(PsxSnapshotSection *out, size_t max) {
    size_t n = 0;
    auto add = [&](const PsxSnapshotSection &s) {
        if (out && n < max) out[n] = s;
        n++;
    };
    for (size_t i = 0; i < kMachineSectionCount; i++) add(kMachineSections[i]);
    size_t count = 0;
    const PsxDevice *const *devices = psx_machine_devices(&count);
    for (size_t i = 0; i < count; i++) {
        const PsxDevice *d = devices[i];
        // A zero section_id means that the device has no section of this kind. One that it does
        // have is always listed as required.
        if (d->section_id) add(PsxSnapshotSection{.id = d->section_id, .flags = PSX_SECTION_REQUIRED, .hooks = d->snapshot});
        for (uint32_t k = 0; k < d->section_count; k++) add(d->sections[k]);
    }
    return n;
}

int psx_snapshot_section(uint32_t id, PsxSnapshotSection *out) {
    // Zero has to be refused here: a device without an own section, such as g_clock_device, leaves
    // section_id at 0 and would match it.
    if (!id) return 0;
    // A null out turns the lookup into a plain test of existence.
    auto found = [&](const PsxSnapshotSection &s) {
        if (out) *out = s;
        return 1;
    };
    // The first match wins, so on a duplicate id the machine table goes before the devices. When
    // nothing matches, out is left unwritten.
    for (size_t i = 0; i < kMachineSectionCount; i++)
        if (kMachineSections[i].id == id) return found(kMachineSections[i]);
    size_t count = 0;
    const PsxDevice *const *devices = psx_machine_devices(&count);
    for (size_t i = 0; i < count; i++) {
        const PsxDevice *d = devices[i];
        // Builds the same entry as psx_snapshot_sections does; the flags must stay equal in both
        // places.
        if (d->section_id == id) return found(PsxSnapshotSection{.id = id, .flags = PSX_SECTION_REQUIRED, .hooks = d->snapshot});
        for (uint32_t k = 0; k < d->section_count; k++)
            if (d->sections[k].id == id) return found(d->sections[k]);
    }
    return 0;
}

namespace {
// The count is written right after the pending charges are folded in.
const PsxSnapshotSection kClockSections[] = {
    {.id = BS_CLOCK, .flags = PSX_SECTION_REQUIRED | PSX_SECTION_CLOCK,
     .hooks = {.size = psx_clock_snapshot_size, .write = psx_clock_snapshot_write,
               .validate = psx_clock_snapshot_validate, .read = psx_clock_snapshot_read,
               .max_size = psx_clock_snapshot_size}},
};
}  // namespace

// Sets snapshot hooks but no I/O or timing callbacks. The DMA slots are set to -1 because a zeroed
// slot would name channel 0.
const PsxDevice g_irq_device = {
    .name = "irq", .dma = {{.channel = -1}, {.channel = -1}},
    .snapshot = {.size = interrupts_snapshot_size, .write = interrupts_snapshot_write,
                 .validate = interrupts_snapshot_validate, .read = interrupts_snapshot_read,
                 .max_size = interrupts_snapshot_size},
    .section_id = BS_IRQ,
};

// Its section goes through the sections array because the section_id route sets
// PSX_SECTION_REQUIRED alone and could not carry PSX_SECTION_CLOCK.
const PsxDevice g_clock_device = {
    .name = "clock", .dma = {{.channel = -1}, {.channel = -1}}, .sections = kClockSections, .section_count = 1,
};
