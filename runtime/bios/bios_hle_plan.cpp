/*
 * Combines what was requested with what the BIOS image offers, reporting a wanted but impossible
 * feature separately from one nobody asked for.
 */
#include "bios_hle_plan.h"

#include <cstdlib>

extern "C" {

PsxBiosHlePlan *psx_bios_hle_plan(PsxBiosHlePlan *out, const PsxBiosHlePlanInput *in) {
    bool requested = in->call_hle_requested != 0;
    bool anchor = in->has_deliver_anchor != 0;
    bool shell = in->has_shell_entry != 0;
    // fast_boot wins over keep_intro, but neither route counts without a known game entry.
    bool boot_wanted = in->game_entry_known && ((requested && !in->keep_intro) || in->fast_boot);
    out->call_hle = requested && anchor;
    out->call_hle_unavailable = requested && !anchor;
    out->boot_skip = boot_wanted && shell;
    out->boot_skip_unavailable = boot_wanted && !shell;
    return out;
}

// Set but empty means off, as does any value starting with 0, such as "01".
int psx_bios_hle_env_switch(const char *name, int def) {
    const char *v = getenv(name);
    if (!v) return def;
    return v[0] != 0 && v[0] != '0';
}

}  // extern "C"
