// Audio, rewind and game-switch choices, page names and the netplay start refusals.
#include <cstring>

#include "launcher_choices.h"
#include "launcher_model_internal.h"

namespace {

// Steps, clamps and labels the launcher's settings, names its pages and turns relay error codes
// into messages for the player. The functions that change something edit only the model in memory,
// and those for rewind, languages and the HD pack switch do nothing unless the host offers the
// feature. Labels built from numbers live in a static buffer that the next call of the same
// function overwrites. Turning the launcher skip on takes two calls, a request and then a
// confirmation.
const char *const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};
// The cycle order of the rewind interval. The length 6 is repeated in
// launcher_model_cycle_rewind_interval and must change with it.
const int opts[6] = {1, 4, 8, 12, 15, 30};

// One message for a code and flag. The table is searched from the top and the first match wins, so
// a row for any flag would hide later rows with the same code.
struct RelayText {
    const char *code;
    int flag;  // -1 any
    const char *text;
};

const RelayText kRelayTexts[] = {
    {"ice_not_connected", -1,
     "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
     "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
    {"host_relay_unproven", -1,
     "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
     "connected, then press Play again."},
    {"host_relay_spectators", -1,
     "A match carried by the host can't include spectators. Remove them and press Play again."},
    {"relay_unavailable", 1,
     "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected "
     "and remove any spectators."},
    {"relay_unavailable", 0,
     "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
     "forwarding/UPnP and remove any spectators."},
};

bool rewind_offered(const LauncherModel *m) { return m && m->host.rewind_offered; }

}  // namespace

int launcher_model_cycle_freq(LauncherModel *m) {
    if (!m) return 32000;
    int &r = m->settings.audio_rate;
    // 32000, 44100, 48000, 32040 and back to 32000; an unlisted rate also goes to 32000.
    r = r == 32000 ? 44100 : r == 44100 ? 48000 : r == 48000 ? 32040 : 32000;
    return r;
}

const char *launcher_model_freq_label(const LauncherModel *m) {
    static char buf[24];
    std::snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.audio_rate : 0);
    return buf;
}

int launcher_model_volume_delta(LauncherModel *m, int delta) {
    if (!m) return 0;
    // The sum is clamped, not the step: 95 with a delta of 10 gives 100.
    m->settings.volume = lm_clamp(m->settings.volume + delta, 0, 100);
    return m->settings.volume;
}

void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
    if (m) lm_copy(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char *launcher_model_audio_device_label(const LauncherModel *m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_toggle_spu_hq(LauncherModel *m) {
    if (m) m->settings.spu_hq = !m->settings.spu_hq;
}

void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
    if (rewind_offered(m)) m->settings.rewind = !m->settings.rewind;
}

void launcher_model_cycle_rewind_depth(LauncherModel *m) {
    if (!rewind_offered(m)) return;
    int &d = m->settings.rewind_depth;
    // An unlisted depth goes to 100, the step after the 50 that the label shows for a depth that
    // is not valid.
    d = d == 50 ? 100 : d == 100 ? 150 : d == 150 ? 200 : d == 200 ? 50 : 100;
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
    static char buf[16];
    const int d = m ? m->settings.rewind_depth : 0;
    std::snprintf(buf, sizeof buf, "%d", launcher_rewind_depth_valid(d) ? d : 50);
    return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m) {
    if (!rewind_offered(m)) return;
    int &v = m->settings.rewind_interval;
    for (int i = 0; i < 6; i++)
        if (opts[i] == v) {
            v = opts[(i + 1) % 6];
            return;
        }
    // An unlisted interval goes to 30, the step after the 15 that the label falls back to.
    v = 30;
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
    static char buf[16];
    const int v = m ? m->settings.rewind_interval : 0;
    std::snprintf(buf, sizeof buf, "%d", launcher_rewind_interval_valid(v) ? v : 15);
    return buf;
}

int launcher_model_toggle_skip_fmv(LauncherModel *m) {
    if (!m) return 0;
    m->settings.skip_fmv = !m->settings.skip_fmv;
    return m->settings.skip_fmv;
}

int launcher_model_toggle_turbo_loads(LauncherModel *m) {
    if (!m) return 0;
    m->settings.turbo_loads = !m->settings.turbo_loads;
    return m->settings.turbo_loads;
}

void launcher_model_cycle_language(LauncherModel *m) {
    if (!m || m->host.language_count <= 0) return;
    // The clamp comes before the step, so a stale index still lands in the list: with 4 languages,
    // 9 becomes 3 and wraps to 0, while -2 becomes 0 and steps to 1.
    m->settings.language = (lm_clamp(m->settings.language, 0, m->host.language_count - 1) + 1) % m->host.language_count;
}

const char *launcher_model_language_label(const LauncherModel *m) {
    if (!m || !m->host.languages || m->host.language_count <= 0) return "";
    const char *name = m->host.languages[lm_clamp(m->settings.language, 0, m->host.language_count - 1)];
    return name ? name : "";
}

int launcher_model_cycle_deadzone_pct(LauncherModel *m) {
    if (!m) return 0;
    // Rounds down to a multiple of 5 and then steps: 12 gives 10, then 15. From 50 the step
    // reaches 55, which wraps to 0.
    int dz = lm_clamp(m->settings.deadzone_pct[0], 0, 50) / 5 * 5 + 5;
    if (dz > 50) dz = 0;
    // Both entries are kept equal; the label reads only the first.
    m->settings.deadzone_pct[0] = m->settings.deadzone_pct[1] = dz;
    return dz;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d%%", lm_clamp(m ? m->settings.deadzone_pct[0] : 0, 0, 50));
    return buf;
}

void launcher_model_toggle_hdpack(LauncherModel *m) {
    if (m && m->host.hdpack_offered) m->settings.hdpack = !m->settings.hdpack;
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *dir) {
    if (m) lm_copy(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, dir);
}

int launcher_model_request_skip_toggle(LauncherModel *m) {
    if (!m) return 0;
    const int old = m->settings.skip_launcher;
    // Turning the skip off acts at once, while turning it on only marks the question as pending.
    // The value returned is the one before the call, so 0 means a confirmation is now awaited.
    if (old) m->settings.skip_launcher = 0;
    else m->skip_confirm_pending = 1;
    return old;
}

void launcher_model_skip_confirm(LauncherModel *m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_pending = 0;
}

void launcher_model_skip_cancel(LauncherModel *m) {
    if (m) m->skip_confirm_pending = 0;
}

// The bound must match the length of kViewNames; being unsigned, a negative page turns into a
// large number and also gives "?".
const char *launcher_view_name(unsigned page) { return page < 8 ? kViewNames[page] : "?"; }

const char *launcher_model_relay_error_text(const char *code, int flag) {
    if (!code || !*code) return nullptr;
    for (const RelayText &t : kRelayTexts)
        if (std::strcmp(t.code, code) == 0 && (t.flag < 0 || t.flag == (flag != 0))) return t.text;
    return nullptr;
}
