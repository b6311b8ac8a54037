// Session begin: every setting a mod may have taken over goes back to the player's own value,
// per-session mod state starts fresh, and the session's audio target and pad modes are settled.
// Runs after every mods commit, for the first session and each rematch; main thread.
#pragma once

// The player's own values of what mods may change, captured once per process.
struct HostModOwnedBaseline {
    int captured;
    int vsync;
    int frame_interpolation;
    int interpolation_rate;
    int auto_skip_fmv;
    double guest_frame_period_ms;
    double host_frame_period_ms;
};

// A mod's load acceleration for the session: -1 where it chose nothing. Plug-ins choose it
// while they are activated; the session begin then hands it to load turbo.
struct HostModLoadAcceleration {
    int wall_multiplier;  // 0 uncapped, 1 or more a pace multiplier
    int release_frames;
};

// What mods chose for the session, beside the player's baseline; the mods' setters fill it.
struct HostModSession {
    HostModOwnedBaseline owned_baseline;
    HostModLoadAcceleration load_acceleration = {-1, -1};
    // A mod's frame-interpolation blend mode and source (0 each session until a mod sets them).
    int interpolation_blend, interpolation_source;
};
extern HostModSession g_mod_session;

struct HostSessionBeginRecord {
    double audio_sync_target_ms;  // out: the resampling ring's target fill
    double audio_buffer_ms;       // in: the audio buffer setting
    int pad_mode[2];              // in/out: players 1 and 2 (1 analog, 2 digital)
    const char *language;         // in: the player's language for the text translation (null: none)
};

// True when the session may start; false after one line on standard error.
bool begin_game_session(HostSessionBeginRecord *record, bool netplay);
// Sessions begun in this process (1 in the first).
int host_session_begin_count(void);

// Tests only: no baseline captured, no session begun.
void host_session_begin_reset_for_test(void);
