// The capture history's set-up: the game tag, the session tag, the addendum's place beside the
// store and the folder of immutable copies.
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "overlay_capture_history.h"
#include "overlay_capture_internal.h"

// Keeps one history state in a function-local static and fills it when the history is configured.
// Reset and configure both take the commit lock and start from a fresh OverlayCaptureHistory, so
// sequence, last_signature and written begin again each time. The addendum path is worked out from
// the store path as it stands at that call, so the store path has to be set first.
OverlayCaptureHistory &capture_history(void) {
    static OverlayCaptureHistory s_history;
    return s_history;
}

void overlay_capture_history_reset(void) {
    std::lock_guard<std::mutex> hold(capture_state().commit);
    capture_history() = OverlayCaptureHistory{};
}

extern "C" void overlay_capture_configure_history(int on, const char *immutable_dir, const char *game_id) {
    std::lock_guard<std::mutex> hold(capture_state().commit);
    OverlayCaptureHistory &h = capture_history();
    h = OverlayCaptureHistory{};
    h.enabled = on ? 1 : 0;
    if (game_id && *game_id) {
        size_t n = 0;
        for (; game_id[n] && n < sizeof h.game - 1; n++) {
            const unsigned char c = (unsigned char)game_id[n];
            // isalnum needs a value in unsigned char range, hence the cast. Other bytes become
            // '_', so "AB 01" is kept as "AB_01".
            h.game[n] = std::isalnum(c) || c == '-' || c == '_' ? (char)c : '_';
        }
        h.game[n] = 0;
    } else {
        std::strcpy(h.game, "UNKNOWN");
    }
    if (immutable_dir && *immutable_dir) std::snprintf(h.immutable_dir, sizeof h.immutable_dir, "%s", immutable_dir);
    const char *store = capture_state().path;
    const char *slash = std::strrchr(store, '/');
    // A store of "caps/a.json" gives 4 and an addendum in "caps/"; "/a.json" gives 0 and an
    // addendum in the root folder.
    const int dir_len = slash ? (int)(slash - store) : 0;
    if (slash) std::snprintf(h.addendum, sizeof h.addendum, "%.*s/overlay_captures.addendum.jsonl", dir_len, store);
    else std::snprintf(h.addendum, sizeof h.addendum, "./overlay_captures.addendum.jsonl");
    char stamp[32] = "";
    const time_t now = time(nullptr);
    struct tm tm;
    if (gmtime_r(&now, &tm)) strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::snprintf(h.session, sizeof h.session, "%s-p%d", stamp, (int)getpid());
    if (on)
        std::printf("psxzorvek: durable overlay capture history enabled (%s%s%s)\n", h.addendum,
                    h.immutable_dir[0] ? "; immutable dir=" : "", h.immutable_dir);
}
