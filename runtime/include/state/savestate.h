// Save states, rewind and the self-check, as polled at the safe point; the save slots.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

struct SaveStateStatus {
    uint32_t generation;   // finished saves and loads
    uint32_t pending;      // the poll-request flag
    int32_t last_ok;
    uint32_t last_op;      // 0 save, 1 load
    int32_t last_slot;
};

extern "C" {
extern int g_psx_savestate_pending;   // written through psx_set_savestate_pending (psx_hot_flags.h)

// Slot manager: twelve slots (0..11) under root/<BIOS token>, named by entry PC, disc and mod
// content. Every slot function answers 0 until configured, while the content scope is
// invalid and for slots outside 0..11.
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum);
void savestate_set_disc_scope(int n);
int savestate_set_content_scope(const char *digest);
void savestate_set_title_blocked(int flag);
int savestate_title_blocked(void);
const char *savestate_dir(void);
const char *savestate_root_dir(void);
const char *savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t *bios_checksum, uint32_t *entry_pc);
int savestate_slot_path(int slot, char *buffer, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t *time_out);
int savestate_read_slot(int slot, uint8_t **data, size_t *length);   // the caller frees *data
int savestate_write_slot(int slot, const uint8_t *data, size_t length);
int savestate_slot_compatible(int slot, char *reasons, size_t size);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height);

// Requests, run at the safe point by savestate_poll (which does not return after a load).
int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t *data, size_t length);
void savestate_poll(CPUState *ctx, uint32_t resume_pc);
int savestate_pending(void);
void savestate_get_status(SaveStateStatus *out);
int savestate_status_json(char *buffer, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
uint32_t savestate_resolve_resume_pc(const CPUState *cpu, uint32_t pc);
int savestate_resume_pc_ok(uint32_t pc);

void psx_rewind_poll(CPUState *ctx, uint32_t resume_pc);
}

#include "psx_selfcheck.h"
