// What the mod runtime asks of the layers above it (the host), filled by the host's install
// step; a null entry does nothing. Main thread.
#pragma once
#include "mod_runtime_netplay.h"

struct PsxModHostHooks {
    // The HUD drawing callback a plug-in set, taken away at every activation.
    void (*clear_hud_draw)(void);
    // The current room's match capabilities (mod_runtime_netplay.h); null: no room.
    const struct PsxLobbyMatchCaps *(*lobby_match_caps)(void);
};

// Copies the table (null: every entry null).
void psx_mod_set_host_hooks(const PsxModHostHooks *hooks);
