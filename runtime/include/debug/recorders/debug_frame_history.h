// Per-frame history of the guest machine, the display ring (VRAM of the last 64 frames) and the
// frame-fingerprint ring, filled by debug_server_record_frame at each VBlank.
#pragma once
#include <cstdint>

#include "gpu.h"

struct CPUState;

constexpr uint32_t DEBUG_HISTORY_FRAMES = 36000;
constexpr uint32_t DEBUG_DISPLAY_RING_SLOTS = 64;
constexpr uint32_t DEBUG_FP_RING_ENTRIES = 32768;

struct DebugFrameRecord {
    uint32_t frame;
    int32_t verify_pass;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t sr, cause, epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_off;
    uint16_t pad;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    char last_func[32];
    uint32_t snap_addr[4];
    uint8_t snap_bytes[4][128];
};

struct DebugDisplaySlot {
    uint32_t frame;
    uint8_t valid;
    GpuDisplayInfo info;
    uint8_t *pixels;   // 1 MiB VRAM image
};

struct DebugFpEntry {
    uint32_t frame;
    uint64_t words[9];
    uint64_t cycle;
};

extern "C" {
// Records the frame that has just ended (psx_frame_count() - 1: the core advances the counter once
// per VBlank before the host's step): the history slot, the display ring and the fingerprint
// ring. It never advances the counter itself.
void debug_server_record_frame(void);
uint32_t debug_guest_ra(void);
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);
}

// Allocates the history ring (demand-zero, once per process) and resets what a server start
// resets: the history count and the four snapshot windows.
int debug_frame_history_start(void);
uint64_t debug_frame_history_count(void);
// The record of frame f when it is held (in range and not overwritten), else null.
const DebugFrameRecord *debug_frame_history_get(uint64_t f);
// Raw slot of frame f (null when the ring does not exist).
const DebugFrameRecord *debug_frame_history_slot(uint64_t f);
// Snapshot windows: slot 0..3, address 0 records zero bytes.
void debug_frame_set_snapshot(int slot, uint32_t addr, int active);
void debug_frame_get_snapshot(int slot, uint32_t *addr, int *active);
// The display ring slot of frame mod 64 (null before the ring is first written).
const DebugDisplaySlot *debug_display_ring_slot(uint32_t index);
// The fingerprint ring: entries ever written, the slot written next, and slot `slot` (mod the
// ring's size; null before the ring exists). Reset: the fingerprint state back to its initial
// value and the ring emptied.
uint64_t debug_fp_total(void);
uint32_t debug_fp_head(void);
const DebugFpEntry *debug_fp_entry(uint32_t slot);
void debug_fp_reset(void);
