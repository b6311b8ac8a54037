// Log lines and error buffers shared by every module.
//
// Every line starts with a component prefix and a colon ("psxzorvek: ", "cdrom: ", ...).
// Runtime errors continue with "ERROR: ", warnings with "WARNING: ".
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__GNUC__)
#define PSX_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define PSX_PRINTF(fmt_index, first_arg)
#endif

// One line "<prefix>: <message>\n" to stream (standard error when null). Adds the newline
// unless the message already ends with one.
void psx_log_line(FILE *stream, const char *prefix, const char *fmt, ...) PSX_PRINTF(3, 4);

// "psxzorvek: ERROR: ...", "psxzorvek: WARNING: ..." and "psxzorvek: ..." on standard error.
void psx_log_error(const char *fmt, ...) PSX_PRINTF(1, 2);
void psx_log_warn(const char *fmt, ...) PSX_PRINTF(1, 2);

// Formats into the caller's error buffer (when given) and returns 0, so that a failing
// module function can end with `return psx_fail(err, err_size, "...", ...);`.
int psx_fail(char *err, size_t err_size, const char *fmt, ...) PSX_PRINTF(3, 4);

// Rate limit for repeated faults: the first `burst` events pass, then one in every
// `every`. Returns 1 when this event should be logged. The counter is the caller's.
struct PsxLogLimit {
    uint64_t seen;
};
int psx_log_limit_pass(PsxLogLimit *limit, uint64_t burst, uint64_t every);
