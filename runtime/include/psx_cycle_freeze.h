// Guest cycle scale, guest-time freeze, uncharged spans and cycle replay: the ways the runtime
// bends guest time on top of the clock. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

extern uint32_t g_psx_gcs_recip_q16;      // 65536 / divisor; 0x10000 = no scaling (psx_set_gcs_recip_q16)
extern uint32_t g_psx_gcs_frac;           // remainder of scaled charges (low 16 bits)
extern uint32_t g_psx_gcs_batch;          // batching of scaled charges (psx_guest_cycle_scale_set_batch)
extern uint32_t g_psx_guest_time_frozen;  // flag (psx_set_guest_time_frozen)
extern uint32_t g_psx_render_pass_active; // flag, set during a render-pass freeze

// Scales a latency by the guest cycle scale, keeping the 16-bit remainder.
uint32_t psx_guest_cycle_scale_apply(uint32_t latency);

// --- Guest cycle scale ---
typedef uint32_t (*PsxGcsRamReader)(uint32_t address, uint32_t width);
// Divisor 0 is stored as 1, anything above 64 as 64.
void psx_guest_cycle_scale_set(uint32_t divisor);
void psx_guest_cycle_scale_set_gated(int32_t gated);
// Start-up: batch the scaled charges (1) or charge each at once (0).
void psx_guest_cycle_scale_set_batch(int32_t on);
// Open or close the mod gate: the new reciprocal when the live scale changed, else the live divisor.
uint32_t psx_guest_cycle_scale_gate_open(int32_t open);
uint32_t psx_mod_set_guest_cycle_scale_gate(int32_t open);
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader);
// 1 when the gate was added; 0 for a ninth gate, a bad width, misalignment or an address outside RAM.
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t width, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
// Called at every VBlank: evaluates the RAM gates of the scale.
void psx_guest_cycle_scale_vblank(void);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
int psx_guest_cycle_scale_config(void);
// Back to the power-on state: divisor 1, no gate, no reader, no batching (machine reset).
void psx_guest_cycle_scale_reset(void);

// The part of the scale's state a machine snapshot carries.
struct PsxGuestCycleScaleSnapshot {
    uint32_t frac;        // remainder of scaled charges (low 16 bits)
    uint32_t mod_gate;    // 1 while the mod gate is open
    uint32_t ram_gate;    // 1 while the RAM gate is open
};
void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleSnapshot *out);
void psx_guest_cycle_scale_restore(const PsxGuestCycleScaleSnapshot *in);
// The same as a 12-byte little-endian payload; the reader refuses gate flags other than 0 or 1.
size_t psx_guest_cycle_scale_snapshot_size(void);
int psx_guest_cycle_scale_snapshot_write(uint8_t *out, size_t size);
int psx_guest_cycle_scale_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size);
int psx_guest_cycle_scale_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size);

// --- Freeze, uncharged spans, cycle replay ---
// The clock as a freeze saves it (caller-owned).
struct PsxCycleFreezeState {
    uint64_t cycle_count;
    uint64_t next_service_cycle;
    uint32_t cyc_batch;
    uint32_t cyc_batch_limit;
    uint32_t *cyc_local_acc;
    uint32_t cyc_local_acc_value;
    uint32_t in_device_service;
    uint32_t cyc_bb_defer;
    uint32_t gcs_frac;
    uint32_t mod_gate;
    uint32_t ram_gate;
};
typedef void (*PsxFreezeOverrun)(void);
int psx_cycle_freeze_begin(PsxCycleFreezeState *save, uint64_t limit, PsxFreezeOverrun overrun);
void psx_cycle_freeze_end(PsxCycleFreezeState *save);
int psx_cycle_uncharged_begin(PsxCycleFreezeState *save, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
// 1 when the count was put back, 0 when the span thawed (its time stays charged) or no record.
int psx_cycle_uncharged_end(PsxCycleFreezeState *save);
// The frozen-deadline rule: deadline = count + 16384, thaw or overrun when over the limit.
void psx_cycle_freeze_deadline_rule(void);
int psx_cycle_replay_begin(uint64_t cycle);
uint64_t psx_cycle_replay_end(void);
// During a load/store replay: 1 when a cycle replay is active (the slow charge still counts).
int psx_cycle_replay_active(void);
// Ends any freeze, span or replay without restoring anything (machine reset).
void psx_cycle_freeze_reset(void);

}  // extern "C"

