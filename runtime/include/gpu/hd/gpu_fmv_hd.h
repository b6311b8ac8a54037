// HD movie frames: each decoded movie frame, at presentation, is matched by a small brightness
// signature against the index of prepared higher-resolution movies, and the matching HD frame
// (decoded ahead by six background workers) is handed back to be shown in its place.
//
// The folder is PSX_FMV_HD_DIR ("0" turns the feature off), else "fmv_hd" beside the
// executable: "liste.txt" names the movie folders, each with "index.bin" and
// "frames/NNNNNN.jpg" or ".png". Everything is read at the first lookup; every problem is
// silent (the movie or frame is skipped). Lookups, resets and shutdown come from one thread.
#pragma once
#include <cstddef>
#include <cstdint>

// The stream context of one presented picture.
struct FmvHdQuery {
    uint64_t guest_cycle;
    uint64_t frame_count;
    uint64_t epoch;               // changes when a save state or rollback snapshot is loaded
    uint64_t stream_generation;   // changes when a new CD read stream starts
    int32_t stream_start_lba;
    int32_t delivered_lba;
    uint32_t decode_count;        // MDEC decodes so far
};

struct FmvHdFrame {
    const uint32_t *pixels;   // ARGB words, rows packed; valid until the next lookup or shutdown
    int32_t width;
    int32_t height;
    uint64_t serial;          // changes whenever a different image is copied out
};

// 1 when *out holds the HD image for the picture (ARGB words, `width` to a row; an active_width
// below 1 or not below width means width).
int gpu_fmv_hd_lookup(const uint32_t *pixels, int width, int height, int active_width, const FmvHdQuery *query,
                      FmvHdFrame *out);
// Forgets the tracked movie, frame and the shown frame (after a state load, for example).
void gpu_fmv_hd_reset_tracking(void);
// Stops the workers and frees everything; the next lookup reads the folder again. The counters stay.
void gpu_fmv_hd_shutdown(void);
// For tools that write one picture at the end of a run faster than real time: waits until no
// HD frame is queued or decoding, at most timeout_ms; 1 when none is (or the feature is off).
int gpu_fmv_hd_wait_decodes(int timeout_ms);
void gpu_fmv_hd_stats(uint64_t *hd_frames, uint64_t *queries, uint64_t *misses);
// The JSON object members (no braces) of the state and the last query; the formatted length.
int gpu_fmv_hd_debug_json(char *buffer, size_t size);
