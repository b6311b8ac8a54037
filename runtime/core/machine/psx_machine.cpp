// Machine reset and start: the one boot path, and the device list the scheduler, the bus and
// the DMA controller are bound to.
#include "psx_machine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cpu_state.h"
#include "data_shards.h"
#include "dirty_ram.h"
#include "dma.h"
#include "fntrace.h"
#include "func_override.h"
#include "interp_diag.h"
#include "load_accel.h"
#include "psx_clock.h"
#include "psx_cpu_context.h"
#include "psx_cycle_freeze.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_exception.h"
#include "psx_generated.h"
#include "psx_hle_threads.h"
#include "psx_icache.h"
#include "psx_idle_skip.h"
#include "psx_irq.h"
#include "psx_log.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_native_guard.h"
#include "psx_observers.h"
#include "psx_run_loop.h"
#include "psx_segment_miss.h"
#include "psx_store_slow.h"
#include "psx_trace_facts.h"
#include "psx_traps.h"
#include "psx_video_timing.h"

namespace {

// Written by the emulator thread; the render thread and the freeze heartbeat read it too, so
// every access is atomic (relaxed: a count, ordering nothing). The compiled BIOS module reads it
// through its address on the emulator thread.
uint64_t s_frame_count = 0;

void set_frame_count(uint64_t frames) { __atomic_store_n(&s_frame_count, frames, __ATOMIC_RELAXED); }

constexpr size_t kMaxDevices = 32;
const PsxDevice *s_list[kMaxDevices + 1];
size_t s_count = 0;

void install(const PsxDevice *const *devices, size_t count) {
    if (count > kMaxDevices) count = kMaxDevices;
    for (size_t i = 0; i < count; i++) s_list[i] = devices[i];
    s_list[count] = nullptr;
    s_count = count;
    psx_clock_bind_devices(s_list, s_count);
    bus_io_bind_devices(s_list, s_count);
    interrupts_bind_devices(s_list, s_count);
}

void install_default(void) {
    size_t n = 0;
    const PsxDevice *const *list = psx_machine_default_devices(&n);
    install(list, n);
}

void install_default_once(void) {
    if (!s_count) install_default();
}

// Dispatch-side state that no device owns: bails, recursion, run-loop latches, rings.
void reset_dispatch_state(void) {
    g_psx_call_bail = 0;
    g_psx_bail_first = g_psx_bail_resolved = 0;
    g_psx_dispatch_depth = 0;
    g_dispatch_counts.bail_first = g_dispatch_counts.bail_resolved = g_dispatch_counts.bail_flattened = 0;
    g_dispatch_counts.static_hits = 0;
    g_run_loop.return_tcb = 0;
    g_run_loop.top_level_resume = 0;
    func_override_reset();
    psx_dispatch_set_tables(nullptr);
    dirty_ram_dispatch_reset();
    dirty_ram_span_reset();
    dirty_ram_ld_delay_discard();
    psx_icache_reset();
    psx_segment_miss_reset();
    psx_traps_reset();
    fntrace_reset_rings();
    psx_hle_threads_reset();
    psx_clear_return_to_lobby();
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
    dirty_ram_text_bounds_moved();
}

int load_bios_file(const char *path, char *err, size_t err_size) {
    struct stat st;
    if (stat(path, &st) != 0) return psx_fail(err, err_size, "cannot open BIOS file: %s", path);
    if (!S_ISREG(st.st_mode)) return psx_fail(err, err_size, "BIOS file %s is not a regular file", path);
    if (st.st_size != PSX_BIOS_SIZE)
        return psx_fail(err, err_size, "BIOS file %s is %lld bytes (expected %d)", path, (long long)st.st_size,
                        (int)PSX_BIOS_SIZE);
    FILE *f = std::fopen(path, "rb");
    if (!f) return psx_fail(err, err_size, "cannot open BIOS file: %s", path);
    static uint8_t image[PSX_BIOS_SIZE];
    size_t got = std::fread(image, 1, PSX_BIOS_SIZE, f);
    std::fclose(f);
    if (got != PSX_BIOS_SIZE)
        return psx_fail(err, err_size, "BIOS file %s is %zu bytes (expected %d)", path, got, (int)PSX_BIOS_SIZE);
    memory_load_bios(image, PSX_BIOS_SIZE);
    return 1;
}

}  // namespace

const PsxDevice *const *psx_machine_devices(size_t *count) {
    install_default_once();
    if (count) *count = s_count;
    return s_list;
}

const PsxDevice *psx_machine_device(const char *name) {
    install_default_once();
    for (size_t i = 0; i < s_count; i++)
        if (name && std::strcmp(s_list[i]->name, name) == 0) return s_list[i];
    return nullptr;
}

const PsxDevice *psx_machine_dma_device(int channel, int *hook) {
    install_default_once();
    for (size_t i = 0; i < s_count; i++)
        for (int h = 0; h < 2; h++)
            if (s_list[i]->dma[h].channel == channel) {
                if (hook) *hook = h;
                return s_list[i];
            }
    return nullptr;
}

uint64_t psx_frame_count(void) { return __atomic_load_n(&s_frame_count, __ATOMIC_RELAXED); }
void psx_frame_advance(void) { set_frame_count(psx_frame_count() + 1); }   // one writer
void psx_frame_count_reset(void) { set_frame_count(0); }
void psx_frame_count_set(uint64_t frames) { set_frame_count(frames); }
const uint64_t *psx_frame_count_address(void) { return &s_frame_count; }

void psx_machine_reset(void) {
    install_default_once();
    // The context of the last start may be gone: nothing reset below may write through it.
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    debug_cpu_ptr = nullptr;
    memory_reset();
    psx_cycles_reset_for_boot();
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
    psx_set_midframe_audio_pump(nullptr);
    psx_set_render_pass_active(0);
    psx_cycle_freeze_reset();
    psx_guest_cycle_scale_reset();
    psx_idle_skip_reset();
    psx_vsync_query_hle_reset();
    ds_reset();
    interp_diag_reset();
    ls_shadow_reset();
    ls_lockstep_reset();
    interrupts_init();
    for (size_t i = 0; i < s_count; i++)
        if (s_list[i]->reset) s_list[i]->reset();
    reset_dispatch_state();
    psx_mod_memory_begin_session(1);
    psx_observers_run(PSX_OBSERVE_RESET, nullptr, 0);
    set_frame_count(0);
}

int psx_machine_start(const PsxMachineConfig *cfg, CPUState *ctx, char *err, size_t err_size) {
    if (!cfg) return psx_fail(err, err_size, "machine: no start record");
    if (cfg->ram_bytes && cfg->ram_bytes != PSX_RAM_2MB && cfg->ram_bytes != PSX_RAM_RESERVED)
        return psx_fail(err, err_size, "machine: RAM size 0x%x is neither 2 MiB nor 8 MiB", cfg->ram_bytes);
    if (!cfg->bios_path && cfg->bios_bytes && cfg->bios_size != PSX_BIOS_SIZE)
        return psx_fail(err, err_size, "machine: BIOS image is %zu bytes (expected %d)", cfg->bios_size, (int)PSX_BIOS_SIZE);
    if (cfg->devices && cfg->device_count > kMaxDevices)
        return psx_fail(err, err_size, "machine: %zu devices, at most %zu", cfg->device_count, kMaxDevices);

    if (cfg->devices) install(cfg->devices, cfg->device_count);
    else install_default();

    psx_ram_reset_size_request();
    if (cfg->ram_bytes == PSX_RAM_RESERVED) psx_mod_set_main_ram_8mb(1);
    psx_video_timing_set_power_on_pal(cfg->pal ? 1 : 0);
    psx_machine_reset();
    if (cfg->bios_path) {
        if (!load_bios_file(cfg->bios_path, err, err_size)) return 0;
    } else {
        memory_load_bios(cfg->bios_bytes, cfg->bios_bytes ? cfg->bios_size : 0);
    }
    // A session takes the game text from the linked variant's tables; without one, all RAM code
    // above the kernel area runs in the interpreter.
    if (cfg->text_from_tables) {
        const PsxGeneratedTables *t = psx_dispatch_linked_tables();
        uint32_t lo = t->game_text_lo, hi = t->game_text_hi;
        g_text_image_lo = lo < hi ? lo : 0x10000;
        g_overlay_region_floor = lo < hi ? hi : 0x10000;
        dirty_ram_text_bounds_moved();
    }
    psx_precise_slice_init_from_env();
    for (size_t i = 0; i < s_count; i++)
        if (s_list[i]->start) s_list[i]->start(cfg);
    if (ctx) psx_cpu_context_init(ctx);
    return 1;
}
