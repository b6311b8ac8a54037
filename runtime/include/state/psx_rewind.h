// Rewind: a tick-keyed ring of uncompressed machine snapshots taken every few frames at a safe
// point, with a 128 x 96 thumbnail beside each; a chosen snapshot is loaded at the next safe
// point and every newer one dropped.
#pragma once
#include <cstdint>

struct CPUState;

enum : uint32_t {
    REWIND_THUMB_W = 128,
    REWIND_THUMB_H = 96,
};

extern "C" {
// Host preferences, before psx_rewind_configure (depth and interval are snapped).
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(unsigned depth);
void psx_rewind_set_interval(unsigned frames);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
int psx_rewind_discard_history(void);
int psx_rewind_enabled(void);
int psx_rewind_snap_count(void);
int psx_rewind_title_blocked(void);
int psx_rewind_set_title_blocked(int blocked);
// Per VBlank: advances the rewind frame and marks a capture due.
void psx_rewind_note_frame(void);
// At the safe point: a pending load (does not return on success) or a due capture.
void psx_rewind_poll(CPUState *cpu, uint32_t pc);

// The browser's side: the history, oldest first, and a load request.
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_fmv_interval(void);
uint32_t psx_rewind_depth(void);
uint32_t psx_rewind_frame(void);
int psx_rewind_selected(void);
uint32_t psx_rewind_tick_at(int index);
const uint32_t *psx_rewind_thumb_at(int index);   // REWIND_THUMB_W x REWIND_THUMB_H ARGB words
int psx_rewind_is_open(void);
int psx_rewind_request_load(int index);

// The browser: a strip of the history drawn into a 640 x 176 ARGB image that slides in over
// the bottom of the picture while the host holds the guest.
enum : int { REWIND_STRIP_W = 640, REWIND_STRIP_H = 176 };
// The Rewind hotkey: opens or closes the browser, or shows why it cannot open; 1 when it did.
int psx_rewind_toggle(void);
int psx_rewind_cancel(void);
// Requests the load of the selected snapshot and closes; 1 when a load was requested.
int psx_rewind_accept(void);
// The snapshot count when open (the selection moved by delta, clamped), else 0.
int psx_rewind_move(int delta);
// Per poll while open: held (not edge) inputs and a millisecond clock. A direction steps once
// when pressed, again after 280 ms held and then every 70 ms.
void psx_rewind_nav_held(int left, int right, int load, int close, uint32_t now_ms);
// Per VBlank and per pause-loop pass: the 180 ms ease-out slide.
void psx_rewind_present_tick(uint32_t now_ms);
float psx_rewind_slide(void);
int psx_rewind_needs_present(void);
// 1 with the cached image (redrawn when dirty) while the strip is visible; else 0 and nulls.
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);
}

// Tests only: forget the resolved settings (they are resolved once per process), and route the
// scheduler's long jump after a load to a hook.
void psx_rewind_test_reset(void);
void psx_rewind_test_set_resume(void (*resume)(uint32_t pc));
