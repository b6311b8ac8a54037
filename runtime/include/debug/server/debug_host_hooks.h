// What the debug server, the run report and the freeze heartbeat ask of the host, which stands
// above them: its diagnostics as JSON fragments, input posted as a player's would be, the pause
// stack, the presentation's counters, the message image and shots, the disc menu, the load
// acceleration and the disc tray. The host
// fills the table when it installs. Without it a fragment is missing (its command fails), input, pauses and shots are
// refused, the pause depth is 0, the counters read 0 and the disc menu is not in the program.
// The counters may be read from the heartbeat's thread.
#pragma once
#include <cstddef>
#include <cstdint>

// The host's runtime disc menu and its disc tray (the runtime_menu command).
struct DebugDiscMenuHooks {
    int (*open)(void);   // 1 when it opened
    void (*close)(void);
    int (*select)(int disc);   // 1 when accepted
    int (*insert)(void);       // 1 when the disc went in and the menu closed
    void (*input)(int code, int repeat);
    int (*is_open)(void);
    int (*selected)(void);
    int (*mounted)(void);            // the tray's mounted disc, 0 without a roster
    uint64_t (*tray_events)(void);   // tray actions ever logged
    int (*tray_last_result)(void);   // the newest action's result, 0 when none
};

// One tray action as the host's tray logged it, and one load transition of its log.
struct DebugTrayEvent {
    uint64_t seq, cycle;
    int32_t origin, requested, from, to, result, rewind_dropped;
};
struct DebugLoadTransition {
    uint32_t frame, ms;
    uint16_t load_run;
    uint8_t data_read, loading, turbo;
};

// The host's load acceleration with its audio sink, the load-transition log and the disc tray
// (the load and tray commands). Both switches are host settings: a set of 0 or 1 applies it,
// any other value only reads; each answers the switch in force.
struct DebugLoadHooks {
    int (*turbo_loads)(int set);
    uint64_t (*turbo_frames)(void);   // frames run in load turbo
    int (*audio_sink)(int set);
    int (*audio_sink_active)(void);
    uint64_t (*audio_sink_frames)(void);   // audio frames the sink discarded
    uint64_t (*transition_total)(void);
    int (*transition_get)(uint64_t n, DebugLoadTransition *out);   // 1 while it is held
    int (*tray_cycle)(int disc, int origin);   // 0 done, else the tray's refusal
    int (*tray_event)(uint64_t n, DebugTrayEvent *out);   // 1 while action n is among the last held
    const char *(*tray_origin_name)(int code);
    const char *(*tray_result_name)(int code);
};

// One record of the host's present ring, in its order: frame, display width, output height,
// presented width, native-wide offset, path kind (0 blank, 1 native 4:3, 2 wide, 3 canonical),
// wide fallback, widescreen game mode and 4:3 flag, frames since a widescreen tag, GTE vertices,
// overlays, 2D background.
struct DebugPresentRecord {
    uint32_t frame;
    uint16_t geometry[4];
    uint8_t kind;
    uint8_t values[3];
    int32_t age;
    uint16_t counters[2];
    uint8_t flag;
};

struct DebugHostHooks {
    // JSON members without braces (the stack profile a whole object) written into buf, never
    // past it; the length the formatted print reports.
    int (*display_timing_json)(char *buf, int size);
    int (*menu_host_json)(char *buf, size_t size);
    int (*stack_profile_json)(char *buf, int size);
    int (*dynres_status_json)(char *buf, int size);
    // Pins a dynamic-resolution level (0 releases): the level in force, negative while off.
    int (*dynres_force)(int level);
    // Posted into the host's event queue; 1 when posted.
    int (*push_key)(const char *name, int down);
    int (*push_button)(const char *name, int down);
    int (*push_mouse)(float x, float y, int wheel);
    int (*pause_push)(const char *reason);   // 1 pushed
    void (*pause_pop)(void);
    int (*pause_depth)(void);
    unsigned (*present_slow_count)(void);
    int (*present_vsync_disabled)(void);
    // The on-screen message image (0xAARRGGBB pixels, rows back to back): 1 with the image, 0
    // when none shows.
    int (*osd_image)(const uint32_t **pixels, int *w, int *h);
    // A screenshot of the next present into a name inside the shots folder: 1 when staged, 0
    // when this run cannot take one (headless, or a back end without read-back).
    int (*present_shot_request)(const char *name);
    int (*present_shot_request_pair)(const char *name, const char *then);   // the next two presents
    uint32_t (*present_shot_seq)(void);   // shots completed so far
    // Presents recorded so far, and record n: 1 while it is among the last ones held.
    uint64_t (*present_ring_total)(void);
    int (*present_ring_get)(uint64_t n, DebugPresentRecord *out);
    // A fixed display aspect num:den, or with adaptive set an adaptive one: 1, or 0 when refused.
    int (*display_aspect)(unsigned num, unsigned den, int adaptive);
    // Resizes the game window: 1, or 0 without a window or with a side outside 64..16384.
    int (*window_size)(int w, int h);
    // An external controller source feeds the player (0 = player 1).
    bool (*controller_source_present)(uint32_t player);
    // video_info: the resolution record (preset, reference lines, requested scale, high-DPI
    // window, window and drawable sizes) and the dynamic-resolution summary (switch, level, floor).
    void (*video_info)(int resolution[8], int dynres[3]);
    // ws_nw: the native-wide switch.
    void (*ws_set_native_wide)(int on);
    int (*ws_native_wide)(void);
    // fmv_state: auto-skip, skip table, skip movie id, no-XA-hold and the configuration path
    // ("(null)" when there is none).
    void (*fmv_config)(uint32_t *auto_skip, uint32_t *skip_total, uint32_t *movie_id, uint32_t *no_xa_hold,
                       const char **path);
    int (*present_shot_ok)(void);   // the last present shot was written
    // audio_stats: the output's fill, target, underruns, overflow drops, correction, legacy
    // push mode and rate; its result says whether an output runs.
    int (*audio_out_stats)(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overruns,
                           double *correction, int *legacy, int *rate);
    // video_set: the internal resolution and supersampling (thousandths) replaced where given
    // (null: kept) in the host's current video settings and applied live; the restart bits
    // (settings that need a restart), the requested record's two values into *requested_ir and
    // *requested_ss. Then what is in force: resolution, supersampling, whether live changes are
    // possible, whether the last live change failed (a restart is then pending).
    int (*video_apply_resolution)(const int *internal_res, const int *ss_milli, int *requested_ir, int *requested_ss);
    void (*video_resolution_applied)(int *ir, int *ss, int *live_capable, int *live_failed);
    // scanline: the scanline switch and strength (0..1) set, and read back (strength into *strength).
    int (*set_scanlines)(int on, float strength);
    int (*scanlines)(float *strength);
    DebugDiscMenuHooks disc_menu;
    DebugLoadHooks load;
};

// Copies the table; null empties it.
void debug_server_set_host_hooks(const DebugHostHooks *hooks);
const DebugHostHooks &debug_host_hooks(void);
