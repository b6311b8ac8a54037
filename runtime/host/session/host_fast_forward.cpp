#include "host_fast_forward.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bios_hle.h"
#include "cdrom.h"
#include "fntrace.h"
#include "frame_pacing.h"
#include "gpu.h"
#include "host_settings.h"
#include "host_osd.h"
#include "host_time.h"
#include "mdec.h"
#include "psx_env.h"
#include "psx_host_audio.h"
#include "psx_memory.h"
#include "sio.h"

int g_manual_turbo_latched;
int g_turbo_load_release_frames = 6;
double g_turbo_load_wall_multiplier = 0;

namespace {

uint64_t g_turbo_loads_frames;  // frames run in load turbo
int g_turbo_audio_sink_active;

constexpr int kLoadLogSize = 512;
constexpr uint32_t kLoadRunMax = 0xFFFFF;

struct SpeedState {
    int primary_was, toggle_was;
    int ff_held, ff_was_held;
    int turbo_skip, turbo_present_skip, fmv_present_skip, d24_present_skip;
    uint32_t load_run;
    int release_run;
    int turbo;
    int fmv_skipping;
    uint32_t fmv_last_count;
    int fmv_hold;
    int fast_frame;
    int prev_read, prev_loading, prev_turbo;
    int bad_skip_address_logged;
    uint64_t catchup_last_pulls;
    int catching_up;
};
SpeedState s_speed;
LoadTransition s_load_log[kLoadLogSize];
uint64_t s_load_transition_total;
int s_net_fmv_div = -1;

void load_transition_note(const FrameSpeedInput *in, int loading, uint64_t frame) {
    if (in->data_read == s_speed.prev_read && loading == s_speed.prev_loading && s_speed.turbo == s_speed.prev_turbo)
        return;
    LoadTransition &t = s_load_log[s_load_transition_total % kLoadLogSize];
    t.frame = (uint32_t)frame;
    t.ms = (uint32_t)psx_host_mono_ms();
    t.load_run = (uint16_t)(s_speed.load_run > 0xFFFF ? 0xFFFF : s_speed.load_run);
    t.data_read = (uint8_t)(in->data_read != 0);
    t.loading = (uint8_t)loading;
    t.turbo = (uint8_t)s_speed.turbo;
    s_load_transition_total++;
    s_speed.prev_read = in->data_read;
    s_speed.prev_loading = loading;
    s_speed.prev_turbo = s_speed.turbo;
}

void load_turbo_update(const FrameSpeedInput *in, uint64_t frame) {
    const int loading = in->game_started && in->cd_loading ? 1 : 0;
    int load_turbo = 0;
    if (!host_settings().turbo_loads_enabled || in->netplay || in->resimulating) {
        s_speed.load_run = 0;
        s_speed.release_run = 0;
    } else if (loading) {
        if (s_speed.load_run > kLoadRunMax) {
            load_turbo = 1;
        } else if (++s_speed.load_run > 3) {
            load_turbo = 1;
        } else {
            load_turbo = s_speed.release_run >= 1;
        }
        if (load_turbo) s_speed.release_run = g_turbo_load_release_frames;
    } else {
        s_speed.load_run = 0;
        if (s_speed.release_run >= 1) {
            s_speed.release_run--;
            load_turbo = 1;
        }
    }
    s_speed.turbo = in->boot_turbo || load_turbo;
    load_transition_note(in, loading, frame);
}

// The game reads its movie-end table from main RAM only; any other address writes nothing.
void fmv_skip_write(void) {
    const HostSettings &set = host_settings();
    const uint32_t id_phys = set.fmv_skip_movie_id & 0x1FFFFFFF;
    if (!g_psx_ram || id_phys >= g_psx_ram_size) {
        if (!s_speed.bad_skip_address_logged++)
            std::printf("psxzorvek: FMV skip: movie number address 0x%08X is not in main RAM; nothing written\n",
                        set.fmv_skip_movie_id);
        return;
    }
    const uint32_t at = (set.fmv_skip_total_table & 0x1FFFFFFF) + 2u * g_psx_ram[id_phys];
    if (at + 2 > g_psx_ram_size) {
        if (!s_speed.bad_skip_address_logged++)
            std::printf("psxzorvek: FMV skip: table entry 0x%08X is not in main RAM; nothing written\n", at);
        return;
    }
    g_psx_ram[at] = (uint8_t)(set.fmv_skip_end_total & 0xFF);
    g_psx_ram[at + 1] = (uint8_t)((set.fmv_skip_end_total >> 8) & 0xFF);
    memory_note_direct_write(at, 2);
}

void fmv_auto_skip_update(const FrameSpeedInput *in) {
    const HostSettings &set = host_settings();
    s_speed.fmv_skipping = 0;
    if (!set.auto_skip_fmv || in->netplay || in->resimulating) return;
    const int xa = in->xa_active != 0;
    int skip = 0;
    if (in->mdec_decodes != s_speed.fmv_last_count) {
        s_speed.fmv_last_count = in->mdec_decodes;
        if (xa) {
            s_speed.fmv_hold = 4;
            skip = 1;
        } else if (set.fmv_skip_no_xa) {
            s_speed.fmv_hold = set.fmv_skip_no_xa_hold;
            skip = s_speed.fmv_hold > 0;
        } else if (s_speed.fmv_hold > 0) {
            s_speed.fmv_hold--;
        }
    } else if (s_speed.fmv_hold > 0) {
        s_speed.fmv_hold--;
        skip = s_speed.fmv_hold > 0 && (xa || set.fmv_skip_no_xa);
    }
    if (!skip) return;
    s_speed.fmv_skipping = 1;
    if (set.fmv_skip_total_table) fmv_skip_write();
    else sio_set_pad_state_slot(0, 0xFFF7);  // Start held on pad 1
}

int fast_forward_held(const FrameSpeedInput *in) {
    const HostSettings &set = host_settings();
    if (g_manual_turbo_latched) return 1;
    if (in->ff_key) return set.fast_forward_toggle_mode ? 0 : 1;
    return set.fast_forward_toggle_mode ? 0 : in->ff_pad != 0;
}

int net_fmv_divider(void) {
    if (s_net_fmv_div < 0) {
        const int64_t d = psx_env_int("PSX_NET_FMV_PRESENT_DIV", 2, 1, 8);
        s_net_fmv_div = (int)d;
    }
    return s_net_fmv_div;
}

// One present in 30 for a counter of its own.
int one_in_thirty(int *counter) {
    *counter = (*counter + 1) % 30;
    return *counter ? FRAME_SKIP : FRAME_PRESENT;
}

}  // namespace

double psx_fast_forward_preference(double value) {
    if (!(value >= 1)) return 1.0;
    const double v = value < 5 ? value : 5;
    return std::trunc(v * 10 + 0.5) / 10;
}

double manual_fast_forward_multiplier(void) {
    const std::string env = psx_env_text("PSX_FAST_FORWARD_SPEED", "");
    if (!env.empty()) {
        if (env == "max" || env == "MAX" || env == "0") return -1;
        char *end = nullptr;
        const double v = std::strtod(env.c_str(), &end);
        if (end && !*end && std::isfinite(v) && v >= 1 && v <= 16) return std::trunc(v * 10 + 0.5) / 10;
    }
    double p = host_settings().fast_forward_preference;
    if (!std::isfinite(p)) p = 4.0;
    else if (p < 1) p = 1.0;
    else if (p > 5) p = 5;
    return std::trunc(p * 10 + 0.5) / 10;
}

void fast_forward_toggle_flip(void) {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    if (!g_manual_turbo_latched) {
        host_osd_push("Fast forward: off", 900);
        return;
    }
    const double v = manual_fast_forward_multiplier();
    char text[64];
    if (v < 0) std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    else std::snprintf(text, sizeof text, "Fast forward: %.1fx (locked)", v);
    host_osd_push(text, 900);
}

void frame_speed_gather(FrameSpeedInput *in) {
    *in = FrameSpeedInput{};
    in->game_started = fntrace_is_game_started();
    in->cd_loading = cdrom_load_in_progress() || cdrom_savestate_cd_wait_active();
    in->data_read = cdrom_data_read_active();
    in->boot_turbo = psx_bios_hle_boot_turbo_active();
    in->mdec_decodes = mdec_get_decode_count();
    in->xa_active = cdrom_xa_stream_active();
    in->mdec_recent8 = mdec_recently_active(8);
    in->audio_ready = psx_host_audio_catchup_read(&in->audio_pulls, &in->audio_fill_ms, &in->audio_target_ms);
}

void frame_speed_gather_pacer(FrameSpeedInput *in, uint64_t deadline, double period_ms, int wall_pace) {
    in->now = psx_host_counter();
    in->pacer_deadline = deadline;
    in->pacer_period = period_ms > 0 ? (uint64_t)(period_ms / 1000.0 * (double)psx_host_counter_frequency()) : 0;
    in->wall_pace = wall_pace;
}

int audio_catchup_sink(const FrameSpeedInput *in, int sink_was_active, int *sink, int *discard) {
    if (!in->audio_ready) {
        s_speed.catchup_last_pulls = 0;
        s_speed.catching_up = 0;
        return 0;
    }
    if (!*discard && sink_was_active) *discard = !s_speed.catching_up;
    if (psx_audio_sync_enabled() && !in->netplay && in->wall_pace) {
        const uint64_t period = in->pacer_period, deadline = in->pacer_deadline;
        if (in->audio_pulls > s_speed.catchup_last_pulls && deadline && period && in->now >= deadline + period)
            s_speed.catching_up = 1;
        if (in->audio_pulls < s_speed.catchup_last_pulls || !deadline || *discard || !period || in->now < deadline)
            s_speed.catching_up = 0;
        if (s_speed.catching_up && in->audio_target_ms > 0 && in->audio_fill_ms >= in->audio_target_ms) *sink = 1;
    } else {
        s_speed.catching_up = 0;
    }
    s_speed.catchup_last_pulls = in->audio_pulls;
    return s_speed.catching_up;
}

void frame_speed_keys(const FrameSpeedInput *in) {
    const int primary = in->ff_key || in->ff_pad;
    const int primary_edge = primary && !s_speed.primary_was;
    const int toggle_edge = in->ff_toggle_pad && !s_speed.toggle_was;
    bool flipped = false;
    if (host_settings().fast_forward_toggle_mode && primary_edge && !in->ff_toggle_pad) {
        fast_forward_toggle_flip();
        flipped = true;
    }
    if (toggle_edge && !flipped) fast_forward_toggle_flip();
    s_speed.primary_was = primary;
    s_speed.toggle_was = in->ff_toggle_pad;
}

void frame_speed_update(const FrameSpeedInput *in, uint64_t frame) {
    load_turbo_update(in, frame);
    fmv_auto_skip_update(in);
    s_speed.ff_held = fast_forward_held(in);
    if (!in->resimulating) {
        int sink = 0, discard = 0;
        if (psx_audio_sync_enabled() && (in->boot_turbo || (s_speed.ff_held && manual_fast_forward_multiplier() != 1.0))) {
            sink = discard = 1;
        } else {
            sink = s_speed.turbo && host_settings().turbo_audio_sink_enabled;
            discard = sink || s_speed.fmv_skipping;
        }
        audio_catchup_sink(in, g_turbo_audio_sink_active, &sink, &discard);
        g_turbo_audio_sink_active = sink && !s_speed.fmv_skipping;
        psx_host_audio_vblank((uint32_t)frame, s_speed.fmv_skipping, sink);
    }
    s_speed.fast_frame = s_speed.turbo || s_speed.fmv_skipping;
}

int frame_speed_present_step(uint64_t *pacer, double period_ms, int *paced) {
    *paced = 0;
    if (s_speed.ff_held) {
        const double v = manual_fast_forward_multiplier();
        s_speed.fast_frame = 1;
        if (!s_speed.ff_was_held && !g_manual_turbo_latched) {
            char text[64];
            if (v < 0) std::snprintf(text, sizeof text, "Fast forward: max");
            else std::snprintf(text, sizeof text, "Fast forward: %.1fx", v);
            host_osd_push(text, 900);
        }
        s_speed.ff_was_held = 1;
        *paced = 1;
        int n = 4;
        if (v >= 0) {
            n = (int)std::ceil(v);
            if (v >= 1 && period_ms > 0) frame_pacer_wait(pacer, period_ms / v);
        }
        s_speed.turbo_skip = (s_speed.turbo_skip + 1) % n;
        if (s_speed.turbo_skip) return FRAME_SKIP;
    } else {
        s_speed.turbo_skip = 0;
        s_speed.ff_was_held = 0;
    }
    if (s_speed.turbo) {
        g_turbo_loads_frames++;
        if (g_turbo_load_wall_multiplier > 1 && period_ms > 0) {
            frame_pacer_wait(pacer, period_ms / g_turbo_load_wall_multiplier);
            *paced = 1;
        }
        if (one_in_thirty(&s_speed.turbo_present_skip) == FRAME_SKIP) return FRAME_SKIP;
    }
    if (s_speed.fmv_skipping && one_in_thirty(&s_speed.fmv_present_skip) == FRAME_SKIP) return FRAME_SKIP;
    return FRAME_PRESENT;
}

// Netplay's 24-bit movie divider: one present in d, the netplay pacing still runs.
int frame_speed_netplay_movie_step(const FrameSpeedInput *in) {
    if (!in->netplay || !in->depth24 || !in->mdec_recent8) {
        s_speed.d24_present_skip = 0;
        return FRAME_PRESENT;
    }
    const int d = net_fmv_divider();
    if (d < 2) return FRAME_PRESENT;
    if (s_speed.d24_present_skip > 0) {
        s_speed.d24_present_skip--;
        return FRAME_DROP;
    }
    s_speed.d24_present_skip = d - 1;
    return FRAME_PRESENT;
}

int psx_presentation_fast_forward(void) { return s_speed.fast_frame; }
int frame_speed_turbo(void) { return s_speed.turbo; }
int frame_speed_fmv_skipping(void) { return s_speed.fmv_skipping; }
int frame_speed_ff_held(void) { return s_speed.ff_held; }
uint64_t frame_speed_turbo_frames(void) { return g_turbo_loads_frames; }
int frame_speed_audio_sink_active(void) { return g_turbo_audio_sink_active; }

uint64_t load_transition_total(void) { return s_load_transition_total; }

int load_transition_get(uint64_t n, LoadTransition *out) {
    if (!out || n >= s_load_transition_total || s_load_transition_total - n > kLoadLogSize) return 0;
    *out = s_load_log[n % kLoadLogSize];
    return 1;
}

void frame_speed_reset_presentation(void) {
    s_speed.turbo_skip = s_speed.turbo_present_skip = s_speed.fmv_present_skip = s_speed.d24_present_skip = 0;
    s_speed.fmv_last_count = 0;
    s_speed.fmv_hold = 0;
}

void frame_speed_reset_for_test(void) {
    s_speed = SpeedState{};
    s_load_transition_total = 0;
    s_net_fmv_div = -1;
    g_manual_turbo_latched = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_loads_frames = 0;
    g_turbo_audio_sink_active = 0;
}
