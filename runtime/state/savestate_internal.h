// Shared by the slot manager, the request queue, rewind and the self-check.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    SAVESTATE_THUMB_MAGIC = 0x48545350u,   // "PSTH"
    SAVESTATE_THUMB_W = 128,
    SAVESTATE_THUMB_H = 96,
};

// Empties the queues after a scope change or a game-mode block, setting the failure flags of
// what was queued.
void savestate_cancel_requests(void);
int savestate_configured(void);
int savestate_content_scope_valid(void);
// The slot's file with the given extension ("pst", "thumb", "hdres").
int savestate_slot_file_path(int slot, const char *ext, char *buffer, size_t size);

// Through the table the layers above fill (savestate_frontend.h): a refusal, a save's or load's
// outcome, a successful load (the host's work, then the debug server's), a rollback snapshot
// load (the host's answer, 1 when nothing is left to do), an on-screen message.
void savestate_tell_refused(int is_load, int slot, const char *text);
void savestate_tell_outcome(int is_load, int slot, int ok);
void savestate_tell_loaded(void);
int savestate_tell_rb_snap_loaded(void);
void savestate_tell_message(const char *text, int ms);
