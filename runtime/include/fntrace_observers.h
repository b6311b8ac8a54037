// Services of neighbouring subsystems that the function-entry trace calls on every dispatch
// and when the game starts.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
// Mod runtime and text translation: a guest function entry, return point or computed jump.
void mod_runtime_on_dispatch(uint32_t target);
void text_xlate_on_dispatch(CPUState *cpu, uint32_t target);

// Parity trace of the debug server.
typedef uint32_t (*ParityReadFn)(void *ctx, uint32_t address);
int parity_trace_armed(void);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn rw,
                         void *ctx);

// Game start: the drive's notice and the boot snapshot.
void cdrom_notify_game_started(void);
void boot_state_trigger_capture(CPUState *cpu);
}
