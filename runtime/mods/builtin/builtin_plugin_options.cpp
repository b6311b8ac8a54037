// The option helpers of the built-in plug-ins.
#include "builtin_plugin_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "psx_mod_plugin_api.h"

void builtin_option(const char *package, const char *feature, const char *option, char *out, size_t size) {
    std::memset(out, 0, size);
    psx_mod_option_value(package, feature, option, out, size);
}

void builtin_current_option(const char *option, char *out, size_t size) {
    std::memset(out, 0, size);
    psx_mod_current_option_value(option, out, (int)size);
}

bool builtin_is_true(const char *text) { return text && std::strcmp(text, "true") == 0; }

bool builtin_positive_number(const char *text, unsigned *out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end != 0 || errno == ERANGE || v <= 0 || v > (long)UINT_MAX) return false;
    *out = (unsigned)v;
    return true;
}
