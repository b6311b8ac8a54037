// Environment-armed probes: the PC probe, the cycle watch, the dirty break and the RAM read watch
// of one recorded frame.
#pragma once
#include <cstdint>

struct CPUState;

struct DebugRecEntry {
    uint8_t kind;   // 4 "ramr" for the read watch
    uint32_t addr, val, pc, ra;
    uint64_t cyc;
};

constexpr uint32_t DEBUG_REC_CAPACITY = 400000;

// Environment-armed probes and the initial pad type, read at every server start.
void debug_server_read_probe_env(void);
void pc_probe_parse_list(const char *text);
int debug_pc_probe_count(void);
uint32_t debug_pc_probe_pc(int slot);
uint32_t debug_pc_probe_sample_max(void);
// Empties and re-arms the probe: sample_max samples kept (1..64), the preset list of kx_intro
// when it is not 0 (1 to 5; any other value takes list 1), then the pcs of the list. The number
// of pcs held; 0 leaves the probe disarmed and empty.
int debug_pc_probe_arm(uint32_t sample_max, int kx_intro, const char *pcs);
void debug_pc_probe_clear(void);

struct DebugCycWatch {
    uint32_t anchor_raw, anchor_phys, end_raw, end_phys, max_hits, hits, armed;
};
DebugCycWatch debug_cyc_watch_state(void);
// Re-arms the watch from anchor to end (0: each hit is the cycle the anchor was reached) for
// max_hits hits (1..1024).
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
void debug_cyc_watch_clear(void);

// Dirty break window (full addresses, hi exclusive): one shot. Arming forgets the last hit;
// clearing only disarms.
void debug_dirty_break_arm(uint32_t lo, uint32_t hi);
void debug_dirty_break_clear(void);
int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState *cpu);

// Read watch and frame recorder.
void debug_read_watch_bounds(uint32_t *lo, uint32_t *hi);
int64_t debug_rec_frame(void);
// Arms the recorder for frame (a negative frame disarms it, kept as -1) with its records and
// overflow count cleared.
void debug_rec_arm(int64_t frame);
uint32_t debug_rec_count(void);
uint32_t debug_rec_overflow(void);
const DebugRecEntry *debug_rec_entry(uint32_t index);

void handle_pc_probe_dump(int id, const char *line);
void handle_cyc_watch_dump(int id, const char *line);
void handle_dirty_break_state(int id, const char *line);
