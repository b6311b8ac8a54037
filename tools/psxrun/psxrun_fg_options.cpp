// psxrun's frame-generation options.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_log.h"
#include "psxrun_frame_gen.h"
#include "psxrun_options.h"

namespace {

// Accepts a number only if it takes up the whole text and lies in lo..hi; on failure *out is left
// untouched.
bool parse_int(const char *text, int lo, int hi, int *out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    // strtol reports overflow through errno but never clears it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // The range is checked while the value is still a long, before narrowing to int could change
    // it.
    if (errno || *end || n < lo || n > hi) return false;
    *out = (int)n;
    return true;
}

}  // namespace

// Returns -1 for an option that isn't handled here, so the caller can tell that from a bad value.
// *used says how many following arguments were consumed: 0 for the two flags, 1 once a value is
// taken.
int psxrun_fg_parse_option(const std::string &a, const char *v, PsxRunFrameGen *fg, int *used, char *err,
                           size_t err_size) {
    *used = 0;
    if (a == "--fg-force" || a == "--fg-lockstep") {
        (a == "--fg-force" ? fg->force : fg->lockstep) = true;
        return 1;
    }
    // Names are filtered before the value is checked, so an unrelated option isn't reported as
    // missing one. It also means the last branch below can only be --window.
    if (a != "--frame-gen" && a != "--refresh" && a != "--present-burst" && a != "--window") return -1;
    if (!v) return psx_fail(err, err_size, "%s needs a value", a.c_str());
    *used = 1;
    const std::string s = v;
    if (a == "--frame-gen") {
        if (s != "replay" && s != "reprojection")
            return psx_fail(err, err_size, "--frame-gen: want replay or reprojection: %s", v);
        // Stores 0 for replay and 1 for reprojection; the option check reads a negative method as
        // not given.
        fg->method = s == "reprojection";
    } else if (a == "--refresh") {
        char *end = nullptr;
        errno = 0;
        const double hz = std::strtod(v, &end);
        // NaN compares false with both limits, so the finite test is what rejects it. Empty text
        // parses as 0 and falls below 24.
        if (errno || *end || !std::isfinite(hz) || hz < 24 || hz > 1000)
            return psx_fail(err, err_size, "--refresh: want a refresh rate of 24..1000 Hz: %s", v);
        fg->refresh_hz = hz;
    } else if (a == "--present-burst") {
        // Splitting at the last colon lets the prefix contain colons: "a:b:30" gives "a:b" and 30.
        // An empty prefix is refused because the option check takes it to mean no burst.
        const size_t colon = s.rfind(':');
        int n = 0;
        if (colon == std::string::npos || colon == 0 || !parse_int(v + colon + 1, 1, 240, &n))
            return psx_fail(err, err_size, "--present-burst: want PREFIX:N (N 1..240): %s", v);
        fg->burst_prefix = s.substr(0, colon);
        fg->burst_len = n;
    } else {
        const size_t x = s.find('x');
        int w = 0, h = 0;
        // Both sizes go into locals first, so a bad height doesn't leave a new width behind.
        if (x == std::string::npos || !parse_int(s.substr(0, x).c_str(), 1, 8192, &w) ||
            !parse_int(v + x + 1, 1, 8192, &h))
            return psx_fail(err, err_size, "--window: want WxH (1..8192 each): %s", v);
        fg->window_w = w;
        fg->window_h = h;
    }
    return 1;
}

// Meant for after the last option is parsed, since these rules compare options that may come in
// either order.
int psxrun_fg_check_options(const PsxRunOptions &o, char *err, size_t err_size) {
    const PsxRunFrameGen &fg = o.fg;
    if (fg.method >= 0 && !o.render_thread) return psx_fail(err, err_size, "--frame-gen needs --render-thread N");
    if (fg.method < 0 && (fg.force || fg.lockstep))
        return psx_fail(err, err_size, "--fg-force and --fg-lockstep need --frame-gen");
    if ((fg.window_w || !fg.burst_prefix.empty()) && !o.opengl)
        return psx_fail(err, err_size, "--window and --present-burst need --renderer opengl");
    if (!fg.burst_prefix.empty() && !fg.window_w) return psx_fail(err, err_size, "--present-burst needs --window WxH");
    // Both would present every VBlank into windows of their own.
    if (o.opengl && o.pass_span.on && (fg.method >= 0 || fg.window_w))
        return psx_fail(err, err_size, "--pass-span with --renderer opengl shows its own blended frames: not with --frame-gen or --window");
    return 1;
}
