// The compile back end: the configured value, PSX_OVERLAY_BACKEND over it, and the automatic
// choice (gcc when a gcc toolchain is there, else tcc).
#include <cstdlib>
#include <cstring>

#include "overlay_startup.h"

namespace {

// Result of the latest overlay_backend_resolve; it stays 0 until the first call.
int s_active = 0;

// The match is exact and case-sensitive. Null, "auto" and unknown text such as "GCC" all become
// AUTO, without a message.
int configured_code(const char *want) {
    if (!want) return OVERLAY_BACKEND_AUTO;
    if (std::strcmp(want, "gcc") == 0) return OVERLAY_BACKEND_GCC;
    if (std::strcmp(want, "tcc") == 0) return OVERLAY_BACKEND_TCC;
    if (std::strcmp(want, "auto-no-gcc") == 0) return OVERLAY_BACKEND_AUTO_NO_GCC;
    return OVERLAY_BACKEND_AUTO;
}

// Returns only GCC or TCC, folding both automatic codes into one of them. With want "gcc", the
// environment at "auto" and gcc_toolchain 0, the result is TCC.
int decide(const char *want, int gcc_toolchain) {
    const int automatic = gcc_toolchain ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    // An empty or unrecognised value falls through to the configured one, while "auto" counts as a
    // choice and overrides a configured "gcc".
    if (const char *env = std::getenv("PSX_OVERLAY_BACKEND"); env && *env) {
        if (std::strcmp(env, "gcc") == 0) return OVERLAY_BACKEND_GCC;
        if (std::strcmp(env, "tcc") == 0 || std::strcmp(env, "auto-no-gcc") == 0) return OVERLAY_BACKEND_TCC;
        if (std::strcmp(env, "auto") == 0) return automatic;
    }
    switch (configured_code(want)) {
    case OVERLAY_BACKEND_GCC: return OVERLAY_BACKEND_GCC;
    case OVERLAY_BACKEND_TCC:
    case OVERLAY_BACKEND_AUTO_NO_GCC: return OVERLAY_BACKEND_TCC;
    default: return automatic;
    }
}

}  // namespace

extern "C" {

int overlay_backend_resolve(const char *want, int gcc_toolchain) {
    s_active = decide(want, gcc_toolchain);
    return s_active;
}

// Any code without a case of its own reads as "auto".
const char *overlay_backend_name(int backend) {
    switch (backend) {
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    case OVERLAY_BACKEND_GCC: return "gcc";
    default: return "auto";
    }
}

int overlay_backend_active(void) { return s_active; }

}  // extern "C"
