// The barriers room's own steps: the guest's answers to the host's probes, the finished
// transfers, the load watch, the host's stage step, the memory-card exchange and the sandboxes.
// One barrier record per process (np_barrier()). Main thread.
#pragma once
#include <cstdint>

#include "netplay_barriers_link.h"
#include "znet_session.h"

// The session's save-state directory and card paths before its sandboxes replaced them.
struct NetplaySandbox {
    int guest_sandbox;
    char saved_state_root[512];
    char saved_card_path[2][512];
    uint32_t saved_bios;
    uint32_t saved_entry;
};
NetplaySandbox &np_sandbox(void);

// Save states are blocked for the title or its netplay profile forbids them.
bool np_bar_states_forbidden(void);
// A barrier line on standard output, flushed.
void np_bar_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The finished transfer released and the stage back to none.
void np_bar_drop(ZNetSession *session);
// Entry into load_applying: the load reset (the verified fields stay on the verified path).
void np_bar_enter_applying(int keep_verified);
// The slot file read into a buffer the barrier owns until the next read: 1 with it, else 0.
int np_bar_read_slot(int slot, const uint8_t **data, uint32_t *size);
// A blob of a peer may become the machine: 1, else 0 with the reason printed.
int np_bar_blob_loadable(const char *what, uint32_t slot, const uint8_t *data, uint32_t size);

// A new session: no probe answered yet.
void np_bar_forget_answers(void);
// The movie desync hold cleared in rollback mode.
void np_bar_clear_hold(const char *reason);
// The steps of the barrier step, in its order.
void np_bar_guest_answer(ZNetSession *session);
void np_bar_take_transfer(ZNetSession *session);
void np_bar_load_watch(ZNetSession *session);
void np_bar_host_stage_step(ZNetSession *session);
void np_bar_start_card_exchange(ZNetSession *session);

// The local card blob (kind 2) in a buffer of the room: 1 with its size and checksum, else 0.
int np_mc_blob_crc(uint32_t *size, uint32_t *checksum);
const uint8_t *np_mc_blob(void);
// A received card blob into the cards: 1, else 0.
int np_mc_import_blob(const uint8_t *data, uint32_t size);
// The host's card upload from seat: installed as card 2 or refused, with its line.
void np_mc_take_upload(int seat, uint32_t tag, const uint8_t *data, uint32_t size);
void np_enter_host_card_sandbox(void);
void np_enter_guest_sandbox(void);
