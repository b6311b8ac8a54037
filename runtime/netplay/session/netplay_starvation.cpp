// Delay-sync starvation: when the peers' inputs stop arriving in time the session waits until the
// input buffer holds D ticks again instead of stuttering on every tick. The counts are read at
// every poll. Main thread.
#include <cstdio>
#include <cstdlib>

#include "netplay_session_internal.h"
#include "psx_netplay_diag.h"

namespace {

NetplayStarvation g_starv;

// The first simulated ticks never latch: the link is still settling.
const uint32_t kFirstLatchTick = 60;

// A non-empty value wholly made of a decimal number 0..64; else def.
int small_count(const char *name, int def) {
    const char *v = std::getenv(name);
    if (!v || !*v) return def;
    int n = 0;
    for (const char *p = v; *p; ++p) {
        if (*p < '0' || *p > '9') return def;
        n = n * 10 + (*p - '0');
        if (n > 64) return def;
    }
    return n;
}

void clear_counts(NetplayStarvation *s) {
    s->latched = s->enter_count = s->exit_count = s->just_cleared = 0;
}

}  // namespace

NetplayStarvation &np_starvation(void) { return g_starv; }

int np_delay_sync_poll(NetplayStarvation *s, uint32_t sim, int lead, int delay, int (*admit)(void *), void *user) {
    const int enter = small_count("PSX_NET_STARVATION_ENTER_FRAMES", 4);
    const int exit = small_count("PSX_NET_STARVATION_EXIT_FRAMES", 3);
    if (sim < kFirstLatchTick) {
        clear_counts(s);
        return admit(user);
    }
    if (s->latched) {
        const int head_room = small_count("PSX_NET_STARVATION_EXIT_HR_LEAD", 0);
        if (lead < delay + head_room) {
            s->exit_count = 0;
            return 0;
        }
        if ((int)++s->exit_count < exit) return 0;
        s->latched = s->exit_count = s->latch_logged = 0;
        s->just_cleared = 1;
    }
    if (!admit(user)) {
        s->just_cleared = 0;
        if ((int)++s->enter_count < enter) return 0;
        s->latched = 1;
        s->enter_count = 0;
        if (!s->latch_logged && np_delay_sync_diag_enabled())
            std::fprintf(stderr, "psxzorvek: delay_sync_starvation latched sim=%u lead=%d D=%d (enter=%d)\n", sim, lead,
                         delay, enter);
        s->latch_logged = 1;
        return 0;
    }
    s->enter_count = 0;
    if (s->just_cleared) {
        s->just_cleared = 0;
        s->burst = (uint32_t)small_count("PSX_NET_STARVATION_RECOVERY_BURST", 0);
        if (np_delay_sync_diag_enabled() && s->burst)
            std::fprintf(stderr, "psxzorvek: delay_sync_starvation cleared sim=%u lead=%d D=%d — recovery burst %d\n",
                         sim, lead, delay, (int)s->burst);
        else if (np_delay_sync_diag_enabled())
            std::fprintf(stderr,
                         "psxzorvek: delay_sync_starvation cleared sim=%u lead=%d D=%d — resume 1:1 (rebuild input "
                         "buffer)\n",
                         sim, lead, delay);
    }
    return 1;
}
