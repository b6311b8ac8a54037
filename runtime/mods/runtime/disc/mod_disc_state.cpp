// The disc members of the mod runtime's state, their lifecycle (initialisation, plan
// installation, activation), the paths the mods see and the host's disc services.
#include <system_error>

#include "fntrace.h"
#include "mod_disc_state.h"
#include "mod_runtime_disc.h"
#include "mod_runtime_internal.h"
#include "psx_netplay_facts.h"

namespace PSXZorvekV4 {
namespace {

// Keeps the single disc state of the process and indexes a plan's disc writes and overlays by
// sector, so that a sector read finds its entries without scanning the plan. Building the index
// also drops what was appended and the disc-change provider, so plug-ins must add theirs after it.
// The path functions choose between the measured disc, the derived one and the host's answer. The
// host's callbacks are optional and are kept outside the state, so a reset leaves them in place.
const char *(*g_mounted_disc_path)(void) = nullptr;
int (*g_mounted_disc_index)(void) = nullptr;
PsxModDiscRequestProvider g_disc_request_provider = nullptr;
// Set and cleared together with the provider, whose calls run under this plug-in; not owned.
const ModResolution::Plugin *g_disc_request_owner = nullptr;

// Both ends are included. The UINT32_MAX bound keeps the cast key from wrapping to low sectors.
// Entries arrive in plan order, so each sector's list is ascending.
void index_range(ModDiscState::SectorIndex &index, uint64_t first, uint64_t last, uint64_t entry) {
    for (uint64_t lba = first; lba <= last && lba <= UINT32_MAX; lba++) index[(uint32_t)lba].push_back(entry);
}

}  // namespace

ModDiscState &mod_disc_state() {
    static ModDiscState s;
    return s;
}

std::filesystem::path &mod_runtime_effective_disc_path() {
    static std::filesystem::path path;
    return path;
}

// Kept for the plan installation, which measures the player's disc before it commits a plan.
void mod_runtime_set_measured_disc_path(const std::filesystem::path &disc) { mod_disc_state().measured_disc_path = disc; }

// The extents point into replaced_file_data and the ranges redirect records to the extents, so
// they have to go together.
void mod_disc_clear_appended() {
    ModDiscState &s = mod_disc_state();
    s.disc_extents.clear();
    s.replaced_file_ranges.clear();
    s.replaced_file_data.clear();
    s.cdda_tracks.clear();
    s.extent_base_lba = 0;
}

// Kept for the runtime's initialisation and its clearing of mods for netplay.
void mod_disc_reset() {
    ModDiscState &s = mod_disc_state();
    mod_disc_clear_appended();
    s.disc_patches_enabled = false;
    s.disc_plan_rejected = false;
}

void mod_disc_set_activating_for_tests(bool on) { mod_disc_state().activating = on; }

void mod_disc_forget_request_provider() {
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
}

// The indexes hold positions in plan.writes and plan.overlays, not copies, so they must be rebuilt
// whenever the plan changes.
void mod_disc_index_build(const ModResolution &plan) {
    ModDiscState &s = mod_disc_state();
    mod_disc_clear_appended();
    mod_disc_forget_request_provider();
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    for (uint64_t i = 0; i < plan.writes.size(); i++) {
        const ModResolution::Write &w = plan.writes[i];
        // A write is filed under the sector of its first byte: user address 34816 goes to LBA 17.
        if (w.target == ModPatchTarget::disc_raw) index_range(s.raw_write_index, w.address / 2352, w.address / 2352, i);
        if (w.target == ModPatchTarget::disc_user) index_range(s.user_write_index, w.address / 2048, w.address / 2048, i);
    }
    for (uint64_t i = 0; i < plan.overlays.size(); i++) {
        const ModResolution::Overlay &o = plan.overlays[i];
        // With an empty payload the last-byte calculation below would fall before the overlay's
        // start, or wrap at offset 0.
        if (o.payload.empty()) continue;
        const uint64_t size = o.target == ModPatchTarget::disc_raw ? 2352 : 2048;
        ModDiscState::SectorIndex &index =
            o.target == ModPatchTarget::disc_raw ? s.raw_overlay_index : s.user_overlay_index;
        // An overlay may span sectors: 3000 user bytes at offset 4000 end at byte 6999 and are
        // filed under LBAs 1 to 3. The test keeps out other targets, for which the choice above
        // falls to the user index.
        if (o.target == ModPatchTarget::disc_raw || o.target == ModPatchTarget::disc_user)
            index_range(index, o.offset / size, (o.offset + o.payload.size() - 1) / size, i);
    }
}

std::filesystem::path mounted_disc_path() {
    const ModDiscState &s = mod_disc_state();
    const std::filesystem::path &effective = mod_runtime_effective_disc_path();
    // The host's answer is final: an empty one means no disc, without falling back to the measured
    // path.
    if (g_mounted_disc_path) {
        const char *answer = g_mounted_disc_path();
        if (!answer || !*answer) return {};
        const std::filesystem::path mounted = answer;
        std::error_code ec;
        // The derived disc stands in only for the disc it was measured from; another mounted disc
        // is returned as it is. The comparison is by file identity, so two spellings of one path
        // match, and an error counts as no match.
        if (!effective.empty() && std::filesystem::equivalent(mounted, s.measured_disc_path, ec) && !ec)
            return effective;
        return mounted;
    }
    return effective.empty() ? s.measured_disc_path : effective;
}

// Does not ask the host, so a replacement is measured against the plan's disc whichever one is
// mounted.
std::filesystem::path mod_disc_source_path() {
    const std::filesystem::path &effective = mod_runtime_effective_disc_path();
    return effective.empty() ? mod_disc_state().measured_disc_path : effective;
}

// The package and feature must match too, so equal ids in different plug-ins do not collide. The
// bytes are borrowed from the plan.
const std::vector<uint8_t> *mod_disc_plugin_resource(const std::string &id) {
    const ModResolution::Plugin *plugin = mod_runtime_call_context().plugin;
    if (!plugin || id.empty()) return nullptr;
    for (const ModResolution::Resource &r : mod_runtime_plan().resources)
        if (r.bytes && r.id == id && r.package == plugin->package && r.feature == plugin->feature) return r.bytes.get();
    return nullptr;
}

}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

// Gates mod_runtime_patch_disc_sector alone; read_effective_user_sector applies the plan without
// it, so lookups see the patches earlier.
void mod_runtime_enable_disc_patches(void) { mod_disc_state().disc_patches_enabled = true; }

void mod_runtime_set_mounted_disc_resolver(const char *(*mounted_path)(void), int (*mounted_number)(void)) {
    g_mounted_disc_path = mounted_path;
    g_mounted_disc_index = mounted_number;
}

// Kept for the plug-in services table, which hands the disc services to plug-in modules.
int psx_mod_mounted_disc(void) { return g_mounted_disc_index ? g_mounted_disc_index() : 0; }

// Kept for the plug-in services table, which hands the disc services to plug-in modules.
void psx_mod_set_disc_request_provider(PsxModDiscRequestProvider provider) {
    // Null clears the provider at any time, ahead of the conditions for setting one.
    if (!provider) {
        mod_disc_forget_request_provider();
        return;
    }
    const ModResolution::Plugin *plugin = mod_runtime_call_context().plugin;
    // Outside activation or during netplay the call is ignored and an earlier provider stays.
    if (!mod_runtime_plan_active() || !mod_disc_state().activating || !plugin || mod_runtime_netplay_view() ||
        psx_netplay_active())
        return;
    g_disc_request_provider = provider;
    g_disc_request_owner = plugin;
}

int mod_runtime_disc_request(int32_t *disc_number) {
    if (!disc_number) return 0;
    *disc_number = 0;
    // Checked at each request, since netplay may have begun after the provider was set.
    if (!g_disc_request_provider || !mod_runtime_plan_active() || mod_runtime_netplay_view() || psx_netplay_active() ||
        !fntrace_is_game_started())
        return 0;
    // A named object, so it lasts until the provider has returned.
    ModPluginCall call(g_disc_request_owner, nullptr);
    return g_disc_request_provider(disc_number);
}
