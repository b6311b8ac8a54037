// How fast a frame runs against the wall clock: the player's fast-forward (held or locked),
// load turbo while the CD-ROM loads, the BIOS boot turbo and the FMV auto-skip; which fast
// frames are presented and how they are paced; and the frame's sound hand-off (sunk, muted
// around a skipped movie, or played). Main thread.
#pragma once
#include <cstdint>

extern int g_manual_turbo_latched;          // fast-forward is locked on
extern int g_turbo_load_release_frames;     // turbo frames after loading stops (6)
extern double g_turbo_load_wall_multiplier; // pace turbo frames at period / m when m > 1 (0)

// What one frame's speed decisions read, gathered from the devices and the host input.
struct FrameSpeedInput {
    int game_started;
    int cd_loading;      // a load or a save-state CD wait is in progress
    int data_read;       // the drive is reading data
    int boot_turbo;      // the high-level BIOS's boot turbo
    uint32_t mdec_decodes;
    int xa_active;
    int ff_key;          // keyboard fast-forward, with the window focused or no window
    int ff_pad;          // player 1's gamepad fast-forward hotkey
    int ff_toggle_pad;   // player 1's gamepad fast-forward-lock hotkey
    int netplay;
    int resimulating;    // netplay or the self-check replays frames
    int depth24;         // the display shows 24-bit colour (a movie)
    int mdec_recent8;    // MDEC decoded within the last 8 frames
    // The catch-up sink's view of the audio device and the wall-clock pacer.
    int audio_ready;         // an audio device with a ready resampler
    uint64_t audio_pulls;    // frames the audio thread has pulled
    double audio_fill_ms, audio_target_ms;
    int wall_pace;           // the wall-clock pacer runs
    uint64_t now, pacer_deadline, pacer_period;  // host counter ticks; deadline 0: not anchored
};

void frame_speed_gather(FrameSpeedInput *in);
// The pacer's part of the input: its deadline and period, the counter now and whether it runs.
void frame_speed_gather_pacer(FrameSpeedInput *in, uint64_t deadline, double period_ms, int wall_pace);
// The audio catch-up sink (step of the hand-off): while the guest runs at least a period behind
// the pacer and the audio thread keeps pulling, a frame whose audio would only overfill the
// resampler (fill at or above its target) is sunk. Updates *sink and *discard; 1 while catching up.
int audio_catchup_sink(const FrameSpeedInput *in, int sink_was_active, int *sink, int *discard);

// The fast-forward keys' edges (not headless): lock flips.
void frame_speed_keys(const FrameSpeedInput *in);
// Load turbo, the load-transition log, FMV auto-skip with its write or held Start, the
// fast-forward held state and the audio hand-off of the frame.
void frame_speed_update(const FrameSpeedInput *in, uint64_t frame);

enum FramePresentDecision { FRAME_PRESENT = 0, FRAME_SKIP = 1, FRAME_DROP = 2 };
// Fast frames: paces them at their shortened period and decimates their presents. FRAME_SKIP
// ends the frame without presenting or pacing; FRAME_DROP without presenting (netplay still
// paces). *paced is set when this step paced the frame or the frame must not be paced again.
int frame_speed_present_step(uint64_t *pacer, double period_ms, int *paced);
// Netplay with a 24-bit movie on screen: one present in PSX_NET_FMV_PRESENT_DIV (1..8, 2).
int frame_speed_netplay_movie_step(const FrameSpeedInput *in);

// This frame is a fast frame (render passes refuse work meanwhile).
int psx_presentation_fast_forward(void);
int frame_speed_turbo(void);
int frame_speed_fmv_skipping(void);
int frame_speed_ff_held(void);
// Frames run in load turbo, and whether the turbo audio sink discards this frame's sound.
uint64_t frame_speed_turbo_frames(void);
int frame_speed_audio_sink_active(void);

// -1: as fast as possible; else the speed 1..16 (PSX_FAST_FORWARD_SPEED, else the preference).
double manual_fast_forward_multiplier(void);
// Below 1 gives 1.0; otherwise min(value, 5) rounded to one decimal.
double psx_fast_forward_preference(double value);
void fast_forward_toggle_flip(void);

// One load transition: the frame, the time, the run of loading frames and three flags.
struct LoadTransition {
    uint32_t frame;
    uint32_t ms;
    uint16_t load_run;
    uint8_t data_read, loading, turbo;
};
uint64_t load_transition_total(void);
// 1 with transition n; 0 when not written yet or more than 512 behind the total.
int load_transition_get(uint64_t n, LoadTransition *out);

// The host pause loop and the session reset: decimation counters and the FMV-skip state to 0.
void frame_speed_reset_presentation(void);
// Tests only: every state of this module to its start (settings included).
void frame_speed_reset_for_test(void);
