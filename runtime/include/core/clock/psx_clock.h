// Room core/clock (runtime/core/clock): guest time, the clock and the device scheduler, interrupts
// and their fast path, the root counters, video timing, the event ring, the cycle scale and
// freeze, idle skip and load acceleration. It uses the bus, the device table and the common
// helpers.
//
// The guest clock (33,868,800 cycles per second) and the device scheduler.
//
// Devices never run on their own: a charge that reaches psx_next_service_cycle runs the device
// service, which steps SIO, CD-ROM, DMA, root counters, VBlank and the SPU sample event to now,
// stopping on every event boundary; the deadline is at most 16384 cycles ahead.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_device.h"

struct CPUState;

enum : uint32_t {
    PSX_CPU_HZ = 33868800,
    PSX_DEADLINE_CLAMP = 16384,
    PSX_SPU_SAMPLE_CYCLES = 768,
    PSX_NO_EVENT = 0xFFFFFFFFu,
};

// The largest cycle count a snapshot may restore: 2^53 cycles, over eight years of running. A
// count near 2^64 wraps within the next frames, and the device catch-up that follows never ends.
constexpr uint64_t PSX_CLOCK_MAX_RESTORED_CYCLES = 1ull << 53;

extern "C" {

extern uint64_t psx_cycle_count;
extern uint64_t psx_next_service_cycle;
extern int32_t psx_in_device_service;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern uint32_t *g_psx_cyc_local_acc;   // installed through psx_set_cyc_local_acc (psx_hot_flags.h)
extern uint32_t g_psx_cyc_bb_defer;
extern uint32_t g_event_step_conservative;   // written through psx_set_event_step_conservative
extern uint32_t psx_cycle_sample_period;
typedef void (*PsxCycleSampleHook)(uint64_t now, uint32_t samples_due, uint64_t due_cycle);
extern PsxCycleSampleHook psx_cycle_sample_hook;
// Cleared whenever a device's next event may have moved (a register access that can change a
// device, every device step, a reset or restore); set when the deadline is computed. An I/O
// catch-up at the cycle of the last deadline keeps that deadline while it stays set,
// and a catch-up that ends before it is then one step.
extern uint32_t g_psx_deadline_current;

uint64_t psx_get_cycle_count(void);
uint64_t psx_devices_recompute_deadline(void);
void psx_devices_service_to_now(void);
void psx_advance_cycles_slow(uint32_t n);
void psx_devices_mmio_sync(void);
// 1 when catching the devices up to now would change nothing but their counts: the deadline
// was computed from the devices and the cycle sampling as they still are, the count has not
// reached it, and no cycle sample falls before it.
int psx_devices_catch_up_can_wait(void);
uint32_t psx_idle_cycles_to_next_observable_event(void);
uint32_t cycles_to_next_event(void);
void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState *ctx);
void psx_set_midframe_audio_pump(void (*pump)(void));
void (*psx_midframe_audio_pump(void))(void);
// Where the pump is kept, for a reader that asks at every device step (the SPU sample event)
// and reads it in place.
typedef void (*PsxAudioPump)(void);
const PsxAudioPump *psx_midframe_audio_pump_slot(void);

// Host code that changes a device's next event outside its registers, its step, a reset or
// a restore (a disc swap, a new video standard) says so here.
static inline void psx_devices_events_changed(void) { g_psx_deadline_current = 0; }

// Charge rule 1 for n cycles, and the fold of pending charges (rule 2).
void psx_charge_cycles(uint32_t n);
void psx_fold_pending_charges(void);

// The charge helpers of translated code (block charge, unscaled charge, batch flush) are the
// static inline functions of psx_translated_helpers.h.

// Binds the scheduler to the machine's device list (psx_machine.cpp calls it).
void psx_clock_bind_devices(const PsxDevice *const *devices, size_t count);

// The cycle up to which every device has been advanced.
uint64_t psx_devices_synced_cycle(void);

// The guest-cycle count as a snapshot payload (8 bytes, little-endian). Reading it also drops the
// cycle scale's remainder of a scaled charge. A count above PSX_CLOCK_MAX_RESTORED_CYCLES is refused.
size_t psx_clock_snapshot_size(void);
int psx_clock_snapshot_write(uint8_t *out, size_t size);
int psx_clock_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size);
int psx_clock_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size);

}  // extern "C"
