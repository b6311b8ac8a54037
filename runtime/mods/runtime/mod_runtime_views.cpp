// The mod runtime's switches and read-only views for the session and the netplay code: the
// host's progress hook, content negotiation, the netplay lobby view and own-view mode, and the
// mods root. Main thread.
#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "mod_runtime_session.h"
#include "psx_mod_runtime.h"

namespace {
void (*g_progress_hook)(void) = nullptr;
bool s_netplay_content_negotiation = false;
bool s_netplay_lobby_view = false;
}  // namespace

void mod_runtime_set_progress_hook(void (*hook)(void)) { g_progress_hook = hook; }
void mod_runtime_progress_tick(void) {
    if (g_progress_hook) g_progress_hook();
}

void mod_runtime_set_netplay_content_negotiation(int on) { s_netplay_content_negotiation = on != 0; }

namespace PSXZorvekV4 {

// Kept for the netplay commit, which clears mods without a title profile when it is off.
bool mod_runtime_netplay_content_negotiation() { return s_netplay_content_negotiation; }
// Kept for the launcher's mod catalogue, which lists only the profile's loading features for a
// netplay lobby.
void mod_runtime_set_netplay_lobby_view(bool on) { s_netplay_lobby_view = on; }
bool mod_runtime_netplay_lobby_view() { return s_netplay_lobby_view; }

bool mod_runtime_netplay_view_active() {
    return mod_runtime_netplay_view() && mod_runtime_plan_active() && !mod_runtime_plan().plugins.empty();
}

// Kept for the netplay barrier, which waits for own-view input plug-ins.
bool mod_runtime_netplay_input_active() {
    if (!mod_runtime_netplay_view() || !mod_runtime_plan_active()) return false;
    for (const ModResolution::Plugin &p : mod_runtime_plan().plugins)
        if (p.netplay_input) return true;
    return false;
}

// Kept for the launcher's mod provider, which shows the mods root.
const std::filesystem::path &mod_runtime_root() { return mod_catalogue().store.root; }

const std::string &mod_runtime_last_error() { return mod_catalogue().error; }

}  // namespace PSXZorvekV4
