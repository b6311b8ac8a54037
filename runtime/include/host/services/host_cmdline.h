// Command lines: quoting arguments so that the usual argument splitter (backslashes before a
// double quote are doubled) gives them back unchanged, and restarting this program with the
// argument vector it was started with.
#pragma once
#include <cstddef>

// Quotes one argument into out (at most size - 1 characters and a terminator; out may be null
// to measure); returns the length of the quoted form.
size_t psx_win_cmdline_quote(const char *arg, char *out, size_t size);
// All arguments quoted and separated by single spaces, newly allocated (free it); "" for
// argc <= 0; null when allocation fails.
char *psx_win_cmdline_join(int argc, char **argv);
// Starts /proc/self/exe with this process's own argument vector (/proc/self/cmdline, else
// argc/argv), every descriptor above standard error closed in the child, then ends this
// process with status 0. Returns only when the start failed (errno tells why).
void psx_relaunch_self(int argc, char **argv);
