// The frame trace: one record per presented host frame of the render-pass machinery (stage
// times, draw counts, whether the frame was published or shed, why it failed), kept in a ring
// of sequence-stamped records and exported raw, as JSON, as CSV or as a Chrome trace-event file.
// Off unless PSX_FRAME_TRACE is set; PSX_FRAME_TRACE_CAP sizes the ring (64..4096, a power of
// two). Main thread: the render passes write it and the debug server reads it, without locks.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

enum {
    PSX_FRAME_TRACE_STAGES = 29,
    PSX_FRAME_TRACE_CAP_MIN = 64,
    PSX_FRAME_TRACE_CAP_MAX = 4096,
    PSX_FRAME_TRACE_CAP_DEFAULT = 2048,
    PSX_FRAME_TRACE_TEXT = 24,
};

// Stages (psx_frame_trace_stage_name gives their names).
enum PsxFrameTraceStage {
    PSX_FT_GUEST_SIM = 0,
    PSX_FT_PAIR_TOTAL = 1,
    PSX_FT_EYE_BEGIN_L = 2,   // begin, guest, end, restore of the left eye; 6..9 the right eye
    PSX_FT_EYE_BEGIN_R = 6,
    PSX_FT_HUD_CAPTURE = 18,
    PSX_FT_HUD_DRAW = 19,
    PSX_FT_HUD_READBACK = 20,
};

// Flag bits (psx_frame_trace_flag_names joins the set ones with "|" in this order).
enum PsxFrameTraceFlag : uint32_t {
    PSX_FT_PUBLISHED = 0x1,
    PSX_FT_STALE = 0x2,
    PSX_FT_SHED = 0x4,
    PSX_FT_FAILED = 0x8,
    PSX_FT_XR_EMPTY = 0x10,
    PSX_FT_SCENE = 0x20,
    PSX_FT_IO = 0x40,
    PSX_FT_NO_TELEMETRY = 0x80,
    PSX_FT_BASELINE_REUSED = 0x100,
    PSX_FT_XR_REPEAT = 0x200,
};

struct PsxFrameTraceRecord {
    uint64_t seq;           // 1, 2, 3 ... since the last reset
    uint64_t open_ms;       // the trace clock at the open, never decreasing
    uint64_t guest_frame, guest_cycle;
    uint64_t attempt;
    uint64_t pair_id;
    uint64_t pair_age_ms;   // since the last published frame's open (0 for a published frame)
    uint32_t stages_us[PSX_FRAME_TRACE_STAGES];   // saturating
    uint32_t shed, shed_ms;
    uint32_t prims, tex_prims;   // the last eye reported
    uint32_t prims_l, prims_r, tex_prims_l, tex_prims_r;
    uint32_t cycles_l, cycles_r;
    uint32_t vram_leaks;    // saturating sum
    uint64_t tex_bytes;
    uint32_t xr_display_delta_us;
    uint32_t flags;
    int32_t eye_failed;     // -1 none
    uint8_t source;         // first non-zero value kept; 1 when published
    uint8_t xr_submit_fresh;
    char note[PSX_FRAME_TRACE_TEXT];
    char failure[PSX_FRAME_TRACE_TEXT];
};

// Configuration and life.
void psx_frame_trace_configure_from_env(void);
int psx_frame_trace_enabled(void);
void psx_frame_trace_set_enabled(int on);
// The clock behind open_ms (milliseconds); null: 0.
void psx_frame_trace_set_clock(uint64_t (*clock)(void));
// The presentation runtime's name (at most 127 characters) and its target period; only while
// enabled.
void psx_frame_trace_session(const char *runtime, uint32_t target_period_us);
// An empty ring and counters, no publish remembered, no runtime, the clock's high mark at 0 and
// no open record.
void psx_frame_trace_reset(void);

// Per frame: open returns 1 when it opened a record; the others do nothing without one.
int psx_frame_trace_open(void);
void psx_frame_trace_add(unsigned stage, uint64_t us);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
void psx_frame_trace_draw(unsigned eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(unsigned eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t bytes, uint32_t leaks);
void psx_frame_trace_xr_cadence(uint32_t delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char *text);
void psx_frame_trace_io(const char *text);
void psx_frame_trace_source(uint32_t source);
void psx_frame_trace_result(int presented, uint64_t pair_id, int eye_failed, const char *reason);
void psx_frame_trace_commit(void);

// Reading.
unsigned psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
// The newest min(max, committed, capacity) records, oldest first, into out
// (PsxFrameTraceRecord[max]); how many.
unsigned psx_frame_trace_read(void *out, unsigned max);
const char *psx_frame_trace_stage_name(unsigned stage);   // "?" outside 0..28
// The set flags' names joined with "|" into out (size bytes, NUL-terminated); the length.
size_t psx_frame_trace_flag_names(uint32_t flags, char *out, size_t size);

// Exports of the newest records (all the ring holds, or the newest max when max is non-zero and
// smaller). Each returns the export's full length even when out is null or too small, writes at
// most size - 1 characters and NUL-terminates a non-empty buffer; a negative size, or a zero
// size with a buffer, returns 0.
int psx_frame_trace_to_json(char *out, int size, unsigned max);
int psx_frame_trace_to_csv(char *out, int size, unsigned max);
int psx_frame_trace_to_chrome_json(char *out, int size, unsigned max);

}  // extern "C"
