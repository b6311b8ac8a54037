// What the built-in plug-ins share: their option texts read into zeroed buffers, the two value
// rules they apply, and the host's setters (null entries do nothing).
#pragma once
#include <cstddef>

#include "psx_mod_host_hooks.h"

// The option's effective text into out (size bytes, zeroed first; empty when missing).
void builtin_option(const char *package, const char *feature, const char *option, char *out, size_t size);
// The calling plug-in feature's option the same way.
void builtin_current_option(const char *option, char *out, size_t size);
bool builtin_is_true(const char *text);
// A positive whole decimal number (the whole text), into *out.
bool builtin_positive_number(const char *text, unsigned *out);
