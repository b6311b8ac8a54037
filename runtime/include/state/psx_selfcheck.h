// The determinism self-check (PSX_RB_SELFCHECK): windows that snapshot the machine, record
// span frames, and replay them from the snapshot comparing the state digests frame by frame.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc);
int psx_selfcheck_enabled(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);
void psx_selfcheck_note_pad(uint32_t port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, uint8_t pad_type);
int psx_selfcheck_mash_override(uint16_t *out);
// Per VBlank, at the end of the host's input work; hold keeps a new window from starting.
void psx_selfcheck_finish_frame(int hold);
void psx_selfcheck_poll(CPUState *cpu, uint32_t pc);
// After the host presented a frame: a reload that waits for presentation.
void psx_selfcheck_flush_load(void);
}

// Tests only.
void psx_selfcheck_test_reset(void);
void psx_selfcheck_test_set_first_window(uint32_t frame);
