// The match start: the input delay and prediction from the players' latency, the Play action of a
// lobby member, and the hand-off of an agreed match to the game (its mods committed first).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_gates.h"
#include "launcher_game_file.h"
#include "launcher_i18n.h"
#include "launcher_mod_commit.h"
#include "launcher_netplay.h"
#include "launcher_pages.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }

double monotonic_seconds(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// A failed mod commit of a pending launch is tried again after a second, or at once when what it
// commits changed: the game file, the provider's selection token or the launch record.
struct LaunchRetry {
    // The fields below count only while this is set.
    bool failed = false;
    double at = 0.0;
    // A copy, so the comparison in np_try_launch is by text and does not depend on the model's
    // pointer.
    std::string rom;
    void *token = nullptr;
    ZorvekLauncherCNetplayLaunch record{};
};
LaunchRetry s_retry;
double (*s_now)(void) = monotonic_seconds;

constexpr double kCommitRetrySeconds = 1.0;

}  // namespace

// Without rollback the delay grows by one for each started 33 ms above a base of 3: 100 ms gives
// 132 / 33 + 3 = 7, and the cap of 20 is reached at 529 ms. With rollback the steps are fixed,
// from 4 to 10. A latency of 0 lands on 4 in both modes.
int np_auto_input_delay(bool rollback, int rtt) {
    if (!rollback) return rtt <= 0 ? 4 : std::min(20, (rtt + 32) / 33 + 3);
    if (rtt < 50) return 4;
    if (rtt < 80) return 5;
    if (rtt < 120) return 7;
    if (rtt < 160) return 8;
    if (rtt < 200) return 9;
    return 10;
}

// An input delay of 7 gives 11, and from 12 upward the result stays at 16.
int np_auto_prediction(int input_delay) { return input_delay < 2 ? 6 : std::min(16, input_delay + 4); }

// Gives 0 when no remote member can be read, and a negative latency cannot lower the result.
int np_lobby_max_peer_rtt_ms(ZorvekLauncherCNetplayCallbacks *cb) {
    if (!cb || !cb->member_count || !cb->member_get) return 0;
    int best = 0;
    const int n = cb->member_count(cb->user);
    for (int i = 0; i < n; ++i) {
        ZorvekLauncherCNetplayMember mb{};
        if (!cb->member_get(cb->user, i, &mb) || mb.is_local) continue;
        best = std::max(best, mb.latency_ms);
    }
    return best;
}

// The order matters: the prediction is derived from the input delay just chosen, and the settings
// and ready state reach the table before the start is requested. Values set by hand are not
// recomputed.
void np_lobby_start(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb) {
    if (!m || !m->np_available || !cb) return;
    if (cb->rollback_set) cb->rollback_set(cb->user, m->np_rollback);
    const int rtt = np_lobby_max_peer_rtt_ms(cb);
    if (!m->np_input_delay_manual && cb->input_delay_set) {
        m->np_input_delay = np_auto_input_delay(m->np_rollback != 0, rtt);
        cb->input_delay_set(cb->user, m->np_input_delay);
    }
    if (m->np_rollback && !m->np_prediction_manual && cb->input_prediction_set) {
        m->np_prediction = np_auto_prediction(m->np_input_delay);
        cb->input_prediction_set(cb->user, m->np_prediction);
    }
    if (cb->set_ready) cb->set_ready(cb->user, cb->lobby_mods_missing ? cb->lobby_mods_missing(cb->user) == 0 : 1);
    if (!cb->request_start || cb->request_start(cb->user, &m->settings) != 0) {
        std::snprintf(m->np_status, sizeof m->np_status, "%s",
                      tr("Could not start lobby (need at least two players, or server rejected start)."));
        return;
    }
    m->np_status[0] = 0;
    // The match may be agreed already; otherwise a later draw of the rooms page picks it up.
    if (cb->launch_pending && cb->launch_pending(cb->user)) np_try_launch(m);
    else std::snprintf(m->np_status, sizeof m->np_status, "%s", tr("Starting match\xE2\x80\xA6"));
}

void np_try_launch(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || !cb->fill_launch) return;
    ZorvekLauncherCNetplayLaunch launch{};
    if (!cb->fill_launch(cb->user, &launch) || launch.valid == 0) return;
    if (!launcher_model_can_launch(m)) {
        const char *noun = lui_media_noun(m);
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(m->np_status, sizeof m->np_status, tr("Cannot start: select your %s first."), noun);
        // The pending launch is dropped, or the same refusal would come back on the next frame.
        if (cb->clear_launch_pending) cb->clear_launch_pending(cb->user);
        return;
    }
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (p && p->commit_netplay) {
        const char *rom = launcher_model_rom_path(m);
        void *token = p->prepare_token ? p->prepare_token(p->user) : nullptr;
        // The rooms page calls this on every draw while a launch is pending, so without the check
        // a failing commit would run once per frame.
        if (s_retry.failed && s_now() - s_retry.at < kCommitRetrySeconds && s_retry.rom == rom &&
            s_retry.token == token && std::memcmp(&s_retry.record, &launch, sizeof launch) == 0)
            return;  // the error of the last try stays on the page
        // On failure the launch stays pending, which is what makes the later retry possible.
        if (!p->commit_netplay(p->user, rom)) {
            mod_note_error(m);
            const char *e = p->error ? p->error(p->user) : nullptr;
            std::snprintf(m->np_status, sizeof m->np_status, tr("Cannot start: %s"),
                          e && e[0] ? e : tr("this lobby's mods could not be applied on this machine."));
            s_retry.failed = true;
            s_retry.at = s_now();
            s_retry.rom = rom;
            s_retry.token = token;
            s_retry.record = launch;
            return;
        }
    }
    // Past this point the launch goes ahead: an earlier failure is forgotten, and the record is
    // stored before result is set.
    s_retry = LaunchRetry{};
    m->settings.netplay_launch = launch;
    if (cb->clear_launch_pending) cb->clear_launch_pending(cb->user);
    m->result = 1;
}

// Null restores the monotonic clock.
void np_set_clock(double (*now)(void)) { s_now = now ? now : monotonic_seconds; }

void np_retry_reset(void) { s_retry = LaunchRetry{}; }
