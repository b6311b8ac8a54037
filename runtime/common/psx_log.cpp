/*
 * Formats messages into fixed buffers and writes them as prefixed lines, with errors and warnings
 * going to stderr through the same path. Overlong messages are cut, not refused.
 */
#include "psx_log.h"

#include <cstring>

static void psx_log_vline(FILE *stream, const char *prefix, const char *fmt, va_list ap) {
    char text[2048];
    vsnprintf(text, sizeof text, fmt, ap);
    size_t len = strlen(text);
    // Added only when missing, so callers may end their text with a newline or not.
    const char *nl = (len > 0 && text[len - 1] == '\n') ? "" : "\n";
    // One fprintf per line keeps lines whole when several threads log.
    fprintf(stream ? stream : stderr, "%s: %s%s", prefix, text, nl);
}

void psx_log_line(FILE *stream, const char *prefix, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    psx_log_vline(stream, prefix, fmt, ap);
    va_end(ap);
}

static void log_runtime(const char *level, const char *fmt, va_list ap) {
    char text[2048];
    vsnprintf(text, sizeof text, fmt, ap);
    psx_log_line(stderr, "psxzorvek", "%s%s", level, text);
}

void psx_log_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_runtime("ERROR: ", fmt, ap);
    va_end(ap);
}

void psx_log_warn(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_runtime("WARNING: ", fmt, ap);
    va_end(ap);
}

// Always returns 0, so a caller can fill err and fail in one return statement.
int psx_fail(char *err, size_t err_size, const char *fmt, ...) {
    if (err && err_size > 0) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(err, err_size, fmt, ap);
        va_end(ap);
    }
    return 0;
}

// With burst 3 and every 10, calls 0 to 2 pass, then 12, 22 and so on; every 0 silences all after
// the burst.
int psx_log_limit_pass(PsxLogLimit *limit, uint64_t burst, uint64_t every) {
    uint64_t n = limit->seen++;
    if (n < burst) return 1;
    return every != 0 && (n - burst) % every == every - 1;
}
