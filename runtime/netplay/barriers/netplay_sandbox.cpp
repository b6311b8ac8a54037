// The session sandboxes: a guest plays on cards and save states in a "netplay" folder under its
// save-state base, so that the host's mirrored cards and files never touch the player's own; a
// host with guest memory cards plays the guest's card as card 2 from a file of its own there.
// Shutdown puts the player's paths back. Main thread.
#include <cstdio>
#include <cstring>
#include <string>

#include "memcard.h"
#include "netplay_barriers_internal.h"
#include "psx_netplay.h"
#include "psx_traps.h"
#include "savestate.h"

namespace {

const char kGuestCard2[] = "guest_card2.mcd";

// The save-state base without trailing separators; empty without one.
void state_base(char out[512]) {
    const char *base = savestate_root_dir();
    if (!base || !*base) base = savestate_dir();
    std::snprintf(out, 512, "%s", base ? base : "");
    size_t n = std::strlen(out);
    while (n > 1 && (out[n - 1] == '/' || out[n - 1] == '\\')) out[--n] = 0;
}

// The sandbox folder: "<base>/netplay", or "saves/netplay" under the writable state folder.
std::string sandbox_dir(const char *base) {
    if (*base) return std::string(base) + "/netplay";
    return psx_state_dir() + "/saves/netplay";
}

const char *card_path(int slot) {
    const char *path = nullptr;
    memcard_debug_info(slot, &path, nullptr, nullptr, nullptr);
    return path ? path : "";
}

}  // namespace

void np_enter_guest_sandbox(void) {
    NetplaySandbox &sb = np_sandbox();
    if (sb.guest_sandbox) return;
    state_base(sb.saved_state_root);
    for (int slot = 0; slot < 2; ++slot)
        std::snprintf(sb.saved_card_path[slot], sizeof sb.saved_card_path[slot], "%s", card_path(slot));
    const std::string dir = sandbox_dir(sb.saved_state_root);
    savestate_configure(dir.c_str(), sb.saved_bios, sb.saved_entry, nullptr, 0);
    memcard_flush_all();
    memcard_rebind_dir(dir.c_str());
    for (int slot = 0; slot < 2; ++slot)
        if (!*card_path(slot)) memcard_rebind_path(slot, (dir + "/card" + std::to_string(slot + 1) + ".mcd").c_str());
    sb.guest_sandbox = 1;
    np_bar_line("psxzorvek: netplay guest sandbox -> %s", dir.c_str());
}

void np_enter_host_card_sandbox(void) {
    NetplayBarrier &b = np_barrier();
    NetplaySandbox &sb = np_sandbox();
    if (b.host_card_sandbox) return;
    const char *current = card_path(1);
    b.card2_had_path = *current != 0;
    std::snprintf(sb.saved_card_path[1], sizeof sb.saved_card_path[1], "%s", current);
    memcard_flush(1);
    char base[512];
    state_base(base);
    const std::string path = sandbox_dir(base) + "/" + kGuestCard2;
    memcard_rebind_path(1, path.c_str());
    b.host_card_sandbox = 1;
    np_bar_line("psxzorvek: netplay host slot-2 -> guest card (%s)", path.c_str());
}

void np_sandbox_restore(void) {
    NetplaySandbox &sb = np_sandbox();
    NetplayBarrier &b = np_barrier();
    if (sb.guest_sandbox) {
        memcard_flush_all();
        for (int slot = 0; slot < 2; ++slot)
            memcard_rebind_path(slot, sb.saved_card_path[slot][0] ? sb.saved_card_path[slot] : nullptr);
        memcard_reload_bound();
        if (sb.saved_state_root[0]) {
            const char *token = savestate_bios_token();
            savestate_configure(sb.saved_state_root, sb.saved_bios, sb.saved_entry, token && *token ? token : nullptr,
                                savestate_openbios_wordsum());
        }
        sb.guest_sandbox = 0;
    }
    if (b.host_card_sandbox) {
        memcard_flush(1);
        memcard_rebind_path(1, b.card2_had_path ? sb.saved_card_path[1] : nullptr);
        memcard_reload_bound();
        b.host_card_sandbox = 0;
    }
}

extern "C" void psx_netplay_bind_guest_saves(void) {
    if (!np_session_handle()) return;
    NetplaySandbox &sb = np_sandbox();
    savestate_get_integrity(&sb.saved_bios, &sb.saved_entry);
    if (!psx_netplay_is_host()) np_enter_guest_sandbox();
    else if (psx_netplay_is_host() && np_barrier().guest_memcard) np_enter_host_card_sandbox();
}
