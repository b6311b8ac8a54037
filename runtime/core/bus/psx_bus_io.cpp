// I/O register dispatch of 0x1F801000-0x1F803FFF: memory control, RAM size, I_STAT, I_MASK and
// the device registers, with the device catch-up before every access.
#include <cstring>

#include "cpu_state.h"
#include "psx_bus_internal.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_irq_fast.h"
#include "psx_machine.h"
#include "psx_trace_facts.h"

int g_debug_server_device_access = 0;
static int g_shadow_mmio_watch = 0;

namespace {
ImaskTraceEntry s_imask_trace[PSX_IMASK_TRACE_SIZE];
int s_imask_trace_idx = 0;
uint32_t s_imask_trace_count = 0;
uint32_t s_imask_bit7_set_count = 0;
uint32_t s_imask_bit7_clear_count = 0;
PsxExp2WriteHook s_exp2_hook = nullptr;
PsxExp2ReadHook s_exp2_read_hook = nullptr;

// The devices' I_STAT-read and I_MASK-write hooks, in device-list order.
constexpr size_t kMaxIrqHooks = 8;
void (*s_status_read[kMaxIrqHooks])(void);
int (*s_status_read_due[kMaxIrqHooks])(void);
void (*s_mask_written[kMaxIrqHooks])(uint32_t before, uint32_t after);
size_t s_n_status_read = 0, s_n_mask_written = 0;

// Bit position of the addressed part inside its aligned word.
inline uint32_t shift_of(uint32_t phys, int width) {
    return width == 2 ? ((phys & 2u) << 3) : (width == 1 ? ((phys & 3u) << 3) : 0);
}

inline uint32_t open_read(void) {
    g_bus_counts.openbus_reads++;
    return 0;
}

inline void open_write(void) { g_bus_counts.openbus_writes++; }

// Replaces the addressed bits of word with value.
inline uint32_t merge(uint32_t word, uint32_t value, uint32_t phys, int width) {
    uint32_t s = shift_of(phys, width);
    uint32_t m = bus_width_mask(width) << s;
    return (word & ~m) | ((value << s) & m);
}

void istat_acknowledge(uint32_t value, uint32_t phys, int width) {
    uint32_t s = shift_of(phys, width);
    uint32_t w = value << s;
    uint32_t m = bus_width_mask(width) << s;
    uint32_t old = i_stat;
    i_stat = old ^ (old & ~w & m & PSX_IRQ_BITS_MASK);
    if ((old & 1u) && !(i_stat & 1u)) g_bus_counts.vblank_acks++;
    psx_irq_refresh_cause_ip2();
}

// An I_STAT read with no device event between the devices' synced cycle and now, and no
// status-read hook due, reads what a catch-up would leave and moves nothing: it keeps the
// deadline, and the devices catch up at it in one step. This is the poll of a VBlank wait.
// The host's frame work after a VBlank sees the devices where the last catch-up left them, so
// a read while the VBlank bit is set (the one that ends the wait) still catches up, as every
// read did.
bool istat_read_can_wait(uint32_t p) {
    if (p - PSX_I_STAT_ADDR >= 4 || g_psx_render_pass_active || (g_psx_clock_slow | g_psx_guest_time_frozen) != 0)
        return false;
    psx_irq_fold_pending();
    if ((i_stat & 1u) || !psx_devices_catch_up_can_wait()) return false;
    for (size_t i = 0; i < s_n_status_read; i++)
        if (!s_status_read_due[i] || s_status_read_due[i]()) return false;
    return true;
}

// Device of each 16-byte slot of 0x1F801000-0x1F801FFF.
const PsxDevice *s_io_map[256];
bool s_io_map_ready = false;

inline const PsxDevice *device_at(uint32_t p) {
    if (!s_io_map_ready) psx_machine_devices(nullptr);   // installs the default list, which binds
    if (p >= 0x1F802000) return nullptr;
    const PsxDevice *d = s_io_map[(p >> 4) & 0xFF];
    return d && p - d->io_base < d->io_size ? d : nullptr;
}

uint32_t io_read(uint32_t p, int width, bool istat_quiet) {
    uint32_t s = shift_of(p, width);
    if (p < 0x1F801040) {
        if (width == 4 && p > 0x1F80103C) return open_read();
        return g_bus_ctrl.regs[(p - PSX_IO_BASE) >> 2] >> s;
    }
    if (p >= 0x1F801060 && p < 0x1F801064) {
        if (width == 4 && p != 0x1F801060) return open_read();
        return g_bus_ctrl.ram_size >> s;
    }
    if (p >= PSX_I_STAT_ADDR && p < PSX_I_STAT_ADDR + 4) {
        if (width == 4 && p != PSX_I_STAT_ADDR) return open_read();
        if (width == 2 && p > 0x1F801072) return open_read();
        if (!g_psx_render_pass_active && !istat_quiet) {
            for (size_t i = 0; i < s_n_status_read; i++) s_status_read[i]();
            psx_devices_events_changed();
        }
        return i_stat >> s;
    }
    if (p >= PSX_I_MASK_ADDR && p < PSX_I_MASK_ADDR + 4) {
        if (width == 4 && p != PSX_I_MASK_ADDR) return open_read();
        if (width == 2 && p > 0x1F801076) return open_read();
        return i_mask >> s;
    }
    if (p >= PSX_EXP2_BASE && p < PSX_EXP2_END) {
        if (width == 2) return open_read();
        uint32_t v = 0;
        return s_exp2_read_hook && s_exp2_read_hook(p, width * 8, &v) ? v : 0;
    }
    const PsxDevice *d = device_at(p);
    if (!d || !d->io_read) return open_read();
    uint32_t v = d->io_read(p, width);
    if (!d->reads_keep_events) psx_devices_events_changed();
    return v;
}

void io_write(uint32_t p, uint32_t value, int width) {
    uint32_t s = shift_of(p, width);
    uint32_t v = value & bus_width_mask(width);
    if (p < 0x1F801040) {
        uint32_t *reg = &g_bus_ctrl.regs[(p - PSX_IO_BASE) >> 2];
        if (width == 4) {
            if (p > 0x1F80103C) open_write();
            else *reg = v;
        } else {
            *reg = merge(*reg, v, p, width);
        }
        return;
    }
    if (p >= 0x1F801060 && p < 0x1F801064) {
        if (width == 4) {
            if (p == 0x1F801060) g_bus_ctrl.ram_size = v;
            else open_write();
        } else {
            g_bus_ctrl.ram_size = merge(g_bus_ctrl.ram_size, v, p, width);
        }
        return;
    }
    if (p >= PSX_I_STAT_ADDR && p < PSX_I_STAT_ADDR + 4) {
        if ((width == 4 && p != PSX_I_STAT_ADDR) || (width == 2 && p > 0x1F801072)) open_write();
        else istat_acknowledge(v, p, width);
        return;
    }
    if (p >= PSX_I_MASK_ADDR && p < PSX_I_MASK_ADDR + 4) {
        if ((width == 4 && p != PSX_I_MASK_ADDR) || (width == 2 && p > 0x1F801076)) open_write();
        else interrupt_write_mask_masked(v << s, bus_width_mask(width) << s, (uint32_t)width * 8);
        return;
    }
    const PsxDevice *d = device_at(p);
    if (d && d->io_write) d->io_write(p, v, width);
    else open_write();
}

// The expansion-2 ports: a halfword is open bus, the hook sees any other width.
void exp2_write(uint32_t p, uint32_t value, int width) {
    if (width == 2) {
        open_write();
    } else if (s_exp2_hook) {
        s_exp2_hook(p, value & bus_width_mask(width), width * 8);
    }
}
}  // namespace

int psx_istat_read_quiet(void) { return istat_read_can_wait(PSX_I_STAT_ADDR); }

uint32_t bus_io_read(uint32_t p, int width) {
    if (g_psx_render_pass_active && g_psx_hooks.render_pass.mmio_read_allowed &&
        !g_psx_hooks.render_pass.mmio_read_allowed(p, width))
        return 0;
    const bool istat_quiet = istat_read_can_wait(p);
    if (!istat_quiet) psx_devices_mmio_sync();
    g_bus_counts.mmio_accesses++;
    g_bus_counts.shadow_mmio_hits += (uint64_t)g_shadow_mmio_watch;
    g_debug_server_device_access++;
    uint32_t v = io_read(p, width, istat_quiet) & bus_width_mask(width);
    g_debug_server_device_access--;
    if (g_psx_hooks.trace.mmio_read) g_psx_hooks.trace.mmio_read(p, v, width * 8);
    return v;
}

void bus_io_write(uint32_t p, uint32_t value, int width) {
    // The expansion-2 ports hold no device state, so their write needs the clock brought up to
    // now but no device caught up: while the plain clock runs and the catch-up can wait, the
    // devices' next access or the deadline does it, with the same result.
    const bool exp2 = p - PSX_EXP2_BASE < PSX_EXP2_END - PSX_EXP2_BASE;
    bool no_catch_up = false;
    if (exp2 && (g_psx_clock_slow | g_psx_guest_time_frozen) == 0) {
        psx_irq_fold_pending();
        no_catch_up = psx_devices_catch_up_can_wait();
    }
    if (!no_catch_up) psx_devices_mmio_sync();
    g_bus_counts.mmio_accesses++;
    g_bus_counts.shadow_mmio_hits += (uint64_t)g_shadow_mmio_watch;
    if (g_psx_hooks.trace.mmio_write) g_psx_hooks.trace.mmio_write(p, value & bus_width_mask(width), width * 8);
    g_debug_server_device_access++;
    if (exp2) exp2_write(p, value, width);
    else io_write(p, value, width);
    g_debug_server_device_access--;
    if (!no_catch_up) psx_devices_events_changed();
}

// Kept for render passes, which read I/O through it.
uint32_t mmio_read32(uint32_t phys) { return bus_io_read(phys, 4); }
static void mmio_write32(uint32_t phys, uint32_t value) { bus_io_write(phys, value, 4); }
static void mmio_write16(uint32_t phys, uint32_t value) { bus_io_write(phys, value, 2); }
static void mmio_write8(uint32_t phys, uint32_t value) { bus_io_write(phys, value, 1); }

void render_pass_mmio_write(uint32_t phys, uint32_t value, int width) {
    if (width == 4) mmio_write32(phys, value);
    else if (width == 2) mmio_write16(phys, value);
    else mmio_write8(phys, value);
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits) {
    uint32_t old = i_mask;
    uint32_t now = ((old & ~mask) | (value & mask)) & PSX_IRQ_BITS_MASK;
    i_mask = now;
    ImaskTraceEntry &e = s_imask_trace[s_imask_trace_idx];
    e.mask_before = old;
    e.mask_after = now;
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.width_bits = (uint8_t)width_bits;
    e.bit7_on = (!(old & 0x80u) && (now & 0x80u)) ? 1 : 0;
    e.bit7_off = ((old & 0x80u) && !(now & 0x80u)) ? 1 : 0;
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    s_imask_bit7_set_count += e.bit7_on;
    s_imask_bit7_clear_count += e.bit7_off;
    s_imask_trace_count++;
    s_imask_trace_idx = (s_imask_trace_idx + 1) % (int)PSX_IMASK_TRACE_SIZE;
    for (size_t i = 0; i < s_n_mask_written; i++) s_mask_written[i](old, now);
    psx_irq_refresh_cause_ip2();
}

const ImaskTraceEntry *memory_get_imask_trace(int *index_out, uint32_t *count_out) {
    if (index_out) *index_out = s_imask_trace_idx;
    if (count_out) *count_out = s_imask_trace_count;
    return s_imask_trace;
}

// Kept for the debug server's memory-card and SIO dumps.
uint32_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear_count; }
void memory_set_exp2_write_hook(PsxExp2WriteHook hook) { s_exp2_hook = hook; }
void memory_set_exp2_read_hook(PsxExp2ReadHook hook) { s_exp2_read_hook = hook; }

uint32_t psx_bus_open_read(void) { return open_read(); }
void psx_bus_open_write(void) { open_write(); }

void bus_io_bind_devices(const PsxDevice *const *devices, size_t count) {
    std::memset(s_io_map, 0, sizeof s_io_map);
    s_n_status_read = s_n_mask_written = 0;
    for (size_t i = 0; i < count; i++) {
        const PsxDevice *d = devices[i];
        if (d->irq_status_read && s_n_status_read < kMaxIrqHooks) {
            s_status_read_due[s_n_status_read] = d->irq_status_read_due;
            s_status_read[s_n_status_read++] = d->irq_status_read;
        }
        if (d->irq_mask_written && s_n_mask_written < kMaxIrqHooks) s_mask_written[s_n_mask_written++] = d->irq_mask_written;
        if (!d->io_size || d->io_base < PSX_IO_BASE || d->io_base >= 0x1F802000) continue;
        uint32_t first = (d->io_base >> 4) & 0xFF, last = ((d->io_base + d->io_size - 1) >> 4) & 0xFF;
        for (uint32_t slot = first; slot <= last; slot++) s_io_map[slot] = d;
    }
    s_io_map_ready = true;
}
