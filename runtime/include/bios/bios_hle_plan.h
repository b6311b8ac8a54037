// Which BIOS shortcuts a session uses, from the settings and what the active image offers.
#pragma once
#include <cstdint>

struct PsxBiosHlePlanInput {
    int32_t call_hle_requested;   // bios_hle, or PSX_BIOS_HLE when set
    int32_t keep_intro;           // bios_hle_keep_intro, or PSX_BIOS_HLE_KEEP_INTRO when set
    int32_t fast_boot;
    int32_t has_deliver_anchor;   // active image's deliver_event_ret is nonzero
    int32_t has_shell_entry;      // active image's shell_entry_phys is nonzero
    int32_t game_entry_known;
};

struct PsxBiosHlePlan {
    int32_t call_hle;
    int32_t boot_skip;
    int32_t call_hle_unavailable;    // requested, but the image has no DeliverEvent anchor
    int32_t boot_skip_unavailable;   // wanted, but the image has no shell entry
};

extern "C" {
PsxBiosHlePlan *psx_bios_hle_plan(PsxBiosHlePlan *out, const PsxBiosHlePlanInput *in);
// A plan switch from the environment (PSX_BIOS_HLE, PSX_BIOS_HLE_KEEP_INTRO): def when the
// variable is unset; off when its value is empty or starts with "0"; on otherwise. Not cached.
int psx_bios_hle_env_switch(const char *name, int def);
}
